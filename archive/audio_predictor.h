// The multimedia (audio) predictor of the RAR 2.x method. Up to four channels
// are interleaved byte by byte; each byte is predicted from its channel's
// recent changes with five adaptive weights, and the coded symbol is the
// difference between prediction and byte. Every 32 bytes of a channel one
// weight moves towards the candidate correction that would have erred least
// over those 32 bytes (eleven candidates, each an error sum).
//
// The decoder and an encoder step the same state the same way: decodeAudioByte
// turns a symbol into a byte, encodeAudioByte a byte into its symbol; both end
// with identical state, so one implementation serves both. The per-byte step
// is inline here so that decoding loops keep the state in registers; the sums
// and the adaptation, once per 32 bytes, are in audio_predictor.cpp.
#pragma once

#include <cstdint>

namespace archive {

inline constexpr uint32_t kMaxAudioChannels = 4;
inline constexpr uint32_t kAudioAdaptBytes = 32;  // a channel adapts after every 32 of its bytes

struct AudioChannel {
    int32_t weights[5];      // w1..w5, kept between -17 and 16
    int32_t delta1;          // the channel's previous byte-to-byte change
    int32_t delta2;          // the change of that change
    int32_t delta3, delta4;  // the two values delta2 had before
    int32_t lastDelta;       // the change the last byte made (-128..127)
    uint32_t byteCount;      // bytes on this channel since the stream began
    int32_t lastValue;       // last value before truncation to a byte

    // What the error sums are made of, one slot per byte since the last
    // adaptation (byteCount % 32 of them): the byte's error e = 8 x the symbol
    // as a signed byte, and the delta1, delta2 and channelDelta it was
    // predicted with. A byte's delta3 and delta4 are the delta2 of the two
    // bytes before it, so delta2 keeps two more slots in front: the last two
    // of the previous round. The sums are taken when the channel adapts, all
    // 32 bytes at once. Every value fits 16 bits: changes are signed bytes,
    // delta2 the difference of two, e at most 1024 in size.
    int16_t errors[kAudioAdaptBytes];
    int16_t delta1s[kAudioAdaptBytes];
    int16_t delta2s[kAudioAdaptBytes + 2];
    int16_t channelDeltas[kAudioAdaptBytes];
};

struct AudioPredictor {
    AudioChannel channels[kMaxAudioChannels];
    int32_t channelDelta;  // the change made by the last byte of any channel
};

// Zero state: the start of every new stream.
void resetAudioPredictor(AudioPredictor& predictor);

// The eleven running error sums of the channel's bytes since its last
// adaptation (all 0 right after one): sum 0 adds |e|, then in pairs |e - x|
// and |e + x| for x = delta1, delta2, delta3, delta4, channelDelta.
void audioErrorSums(const AudioChannel& channel, uint32_t sums[11]);

// The adaptation rule: the smallest of the sums wins (ties go to the lower
// number; sum 0 changes nothing); winner 2k+1 lowers weight k if it is -16
// or more, winner 2k+2 raises it if it is below 16 (so -17..16).
void adaptAudioWeights(AudioChannel& channel, const uint32_t sums[11]);

// Takes the sums of the round just completed, adapts, and starts a new round.
void finishAudioRound(AudioChannel& channel);

// ---- the per-byte step ----------------------------------------------------------
// All arithmetic is 32-bit two's complement, wrapping.

// Counts the byte, shifts the channel's change history and returns the
// prediction 0..255.
inline uint32_t predictAudioByte(AudioChannel& c, int32_t channelDelta) {
    c.byteCount += 1;
    c.delta4 = c.delta3;
    c.delta3 = c.delta2;
    c.delta2 = int32_t(uint32_t(c.lastDelta) - uint32_t(c.delta1));
    c.delta1 = c.lastDelta;
    uint32_t p = 8 * uint32_t(c.lastValue);
    p += uint32_t(c.weights[0]) * uint32_t(c.delta1);
    p += uint32_t(c.weights[1]) * uint32_t(c.delta2);
    p += uint32_t(c.weights[2]) * uint32_t(c.delta3);
    p += uint32_t(c.weights[3]) * uint32_t(c.delta4);
    p += uint32_t(c.weights[4]) * uint32_t(channelDelta);
    return uint32_t(int32_t(p) >> 3) & 0xFF;  // arithmetic shift keeps the sign
}

// Records the byte the symbol made (value = prediction - symbol) and, at the
// channel's 32nd byte, adapts.
inline void recordAudioByte(AudioChannel& c, int32_t& channelDelta, uint32_t symbol, int32_t value) {
    uint32_t slot = (c.byteCount - 1) % kAudioAdaptBytes;
    c.errors[slot] = int16_t(int8_t(uint8_t(symbol)) * 8);
    c.delta1s[slot] = int16_t(c.delta1);
    c.delta2s[slot + 2] = int16_t(c.delta2);
    c.channelDeltas[slot] = int16_t(channelDelta);

    int32_t d = int8_t(uint8_t(uint32_t(value) - uint32_t(c.lastValue)));
    c.lastDelta = d;
    channelDelta = d;
    c.lastValue = value;
    if (c.byteCount % kAudioAdaptBytes == 0) finishAudioRound(c);
}

// Symbol 0..255 on one channel record, with the predictor's shared change.
inline uint8_t decodeAudioChannelByte(AudioChannel& c, int32_t& channelDelta, uint32_t symbol) {
    uint32_t p = predictAudioByte(c, channelDelta);
    int32_t value = int32_t(p) - int32_t(symbol & 0xFF);
    recordAudioByte(c, channelDelta, symbol & 0xFF, value);
    return uint8_t(value);
}

// Symbol 0..255 on channel 0..3 -> the output byte; advances that channel.
inline uint8_t decodeAudioByte(AudioPredictor& predictor, uint32_t channel, uint32_t symbol) {
    return decodeAudioChannelByte(predictor.channels[channel % kMaxAudioChannels], predictor.channelDelta, symbol);
}

// Byte on channel 0..3 -> the symbol that decodes to it; advances that channel
// exactly as decodeAudioByte would for that symbol.
inline uint32_t encodeAudioByte(AudioPredictor& predictor, uint32_t channel, uint8_t byte) {
    AudioChannel& c = predictor.channels[channel % kMaxAudioChannels];
    uint32_t p = predictAudioByte(c, predictor.channelDelta);
    uint32_t symbol = (p - byte) & 0xFF;
    recordAudioByte(c, predictor.channelDelta, symbol, int32_t(p) - int32_t(symbol));
    return symbol;
}

}  // namespace archive
