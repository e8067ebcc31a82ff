// The audio predictor: prediction, error sums and weight adaptation per byte.
// All arithmetic is 32-bit two's complement.
#include "archive/audio_predictor.h"

#include <cstring>

namespace archive {

namespace {

inline uint32_t absolute(int32_t x) { return x < 0 ? 0u - uint32_t(x) : uint32_t(x); }

// Wrapping 32-bit arithmetic without signed overflow.
inline int32_t wrapAdd(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
inline int32_t wrapSub(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }
inline int32_t wrapMul(int32_t a, int32_t b) { return int32_t(uint32_t(a) * uint32_t(b)); }

// Counts the byte, shifts the channel's change history and returns the
// prediction 0..255.
uint32_t predictAudioByte(AudioPredictor& predictor, AudioChannel& c) {
    c.byteCount += 1;
    c.delta4 = c.delta3;
    c.delta3 = c.delta2;
    c.delta2 = wrapSub(c.lastDelta, c.delta1);
    c.delta1 = c.lastDelta;
    int32_t p = wrapMul(8, c.lastValue);
    p = wrapAdd(p, wrapMul(c.weights[0], c.delta1));
    p = wrapAdd(p, wrapMul(c.weights[1], c.delta2));
    p = wrapAdd(p, wrapMul(c.weights[2], c.delta3));
    p = wrapAdd(p, wrapMul(c.weights[3], c.delta4));
    p = wrapAdd(p, wrapMul(c.weights[4], predictor.channelDelta));
    return uint32_t(p >> 3) & 0xFF;  // arithmetic shift keeps the sign
}

// Records the byte the symbol made and, every 32 bytes of the channel, nudges
// one weight towards the best candidate.
void updateAudioChannel(AudioPredictor& predictor, AudioChannel& c, uint32_t symbol, int32_t value) {
    int32_t e = (int32_t(symbol) - (symbol >= 128 ? 256 : 0)) * 8;
    uint32_t* sums = c.errorSums;
    sums[0] += absolute(e);
    sums[1] += absolute(wrapSub(e, c.delta1));
    sums[2] += absolute(wrapAdd(e, c.delta1));
    sums[3] += absolute(wrapSub(e, c.delta2));
    sums[4] += absolute(wrapAdd(e, c.delta2));
    sums[5] += absolute(wrapSub(e, c.delta3));
    sums[6] += absolute(wrapAdd(e, c.delta3));
    sums[7] += absolute(wrapSub(e, c.delta4));
    sums[8] += absolute(wrapAdd(e, c.delta4));
    sums[9] += absolute(wrapSub(e, predictor.channelDelta));
    sums[10] += absolute(wrapAdd(e, predictor.channelDelta));

    int32_t d = int32_t(int8_t(uint8_t(wrapSub(value, c.lastValue))));
    c.lastDelta = d;
    predictor.channelDelta = d;
    c.lastValue = value;

    if ((c.byteCount & 0x1F) != 0) return;
    // Ties go to the lower candidate; candidate 0 changes nothing.
    uint32_t winner = 0;
    for (uint32_t i = 1; i < 11; ++i)
        if (sums[i] < sums[winner]) winner = i;
    std::memset(c.errorSums, 0, sizeof c.errorSums);
    if (winner == 0) return;
    int32_t& w = c.weights[(winner - 1) / 2];
    if (winner & 1) {
        if (w >= -16) w -= 1;  // -16 may still go to -17
    } else {
        if (w < 16) w += 1;
    }
}

}  // namespace

void resetAudioPredictor(AudioPredictor& predictor) { std::memset(&predictor, 0, sizeof predictor); }

uint8_t decodeAudioByte(AudioPredictor& predictor, uint32_t channel, uint32_t symbol) {
    AudioChannel& c = predictor.channels[channel & (kMaxAudioChannels - 1)];
    uint32_t p = predictAudioByte(predictor, c);
    int32_t value = int32_t(p) - int32_t(symbol & 0xFF);
    updateAudioChannel(predictor, c, symbol & 0xFF, value);
    return uint8_t(value);
}

uint32_t encodeAudioByte(AudioPredictor& predictor, uint32_t channel, uint8_t byte) {
    AudioChannel& c = predictor.channels[channel & (kMaxAudioChannels - 1)];
    uint32_t p = predictAudioByte(predictor, c);
    uint32_t symbol = (p - byte) & 0xFF;
    int32_t value = int32_t(p) - int32_t(symbol);
    updateAudioChannel(predictor, c, symbol, value);
    return symbol;
}

}  // namespace archive
