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
// is inline here, for the decoding loops to take in whole; the sums and the
// adaptation, once per 32 bytes of a channel, are in audio_predictor.cpp.
#pragma once

#include <cstdint>

namespace archive {

inline constexpr uint32_t kMaxAudioChannels = 4;
inline constexpr uint32_t kAudioAdaptBytes = 32;  // a channel adapts after every 32 of its bytes

struct AudioChannel {
    int32_t weights[5];  // w1..w5, kept between -17 and 16
    int32_t delta1;      // the channel's previous byte-to-byte change
    int32_t lastDelta;   // the change the last byte made (-128..127)
    uint32_t byteCount;  // bytes on this channel since the stream began
    int32_t lastValue;   // last value before truncation to a byte

    // One slot per byte of the current round, the bytes since the last
    // adaptation (byteCount % 32 of them): what the byte's error sums are
    // made of, its symbol as a signed byte (the error e is 8 times that) and
    // the delta1, delta2 and channelDelta it was predicted with. The sums
    // are taken when the channel adapts, all 32 bytes at once. delta2 (the
    // change of the change) keeps two more slots in front, the last two of
    // the previous round: a byte's delta3 and delta4 are the delta2 of the
    // two bytes before it, so this is also where prediction finds them.
    // Every value fits 16 bits: changes are signed bytes, delta2 the
    // difference of two, e at most 1024 in size.
    int8_t symbols[kAudioAdaptBytes];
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

// The sums of a whole round (all 32 slots) as finishAudioRound takes them: 8
// bytes at a time in 16-bit lanes, or with `wide` 16 at a time where the
// processor has AVX2 (false where it has not). finishAudioRound takes the
// wide way where it can; tests check both against each other.
bool audioRoundSums(const AudioChannel& channel, bool wide, uint32_t sums[11]);

// ---- the per-byte step ----------------------------------------------------------
// All arithmetic is 32-bit two's complement, wrapping.

// One byte of channel c, given the predictor's shared change (updated): the
// decoder passes the symbol and gets the byte, an encoder passes the byte and
// gets its symbol; the state moves the same way in both.
template <bool Encode>
inline uint32_t stepAudioChannel(AudioChannel& c, int32_t& channelDelta, uint32_t input) {
    // The byte's place in the round, and its changes: delta1 the last change,
    // delta2 the change of that, delta3 and delta4 the two delta2s before.
    uint32_t slot = c.byteCount % kAudioAdaptBytes;
    c.byteCount += 1;
    int32_t delta1 = c.lastDelta;
    int32_t delta2 = int32_t(uint32_t(delta1) - uint32_t(c.delta1));
    int32_t delta3 = c.delta2s[slot + 1];
    int32_t delta4 = c.delta2s[slot];
    c.delta1 = delta1;

    uint32_t p = 8 * uint32_t(c.lastValue);
    p += uint32_t(c.weights[0]) * uint32_t(delta1);
    p += uint32_t(c.weights[1]) * uint32_t(delta2);
    p += uint32_t(c.weights[2]) * uint32_t(delta3);
    p += uint32_t(c.weights[3]) * uint32_t(delta4);
    p += uint32_t(c.weights[4]) * uint32_t(channelDelta);
    uint32_t shifted = uint32_t(int32_t(p) >> 3);  // arithmetic shift keeps the sign
    uint32_t prediction = shifted & 0xFF;

    uint32_t symbol = Encode ? (prediction - input) & 0xFF : input & 0xFF;
    int32_t value = int32_t(prediction) - int32_t(symbol);
    c.symbols[slot] = int8_t(uint8_t(symbol));
    c.delta1s[slot] = int16_t(delta1);
    c.delta2s[slot + 2] = int16_t(delta2);
    c.channelDeltas[slot] = int16_t(channelDelta);

    // The change as a signed byte: only low bits count, so it is taken from
    // the prediction before truncation, one step sooner (the next byte of
    // any channel waits for it through channelDelta).
    int32_t d = int8_t(uint8_t(shifted - (symbol + uint32_t(c.lastValue))));
    c.lastDelta = d;
    channelDelta = d;
    c.lastValue = value;
    if (slot == kAudioAdaptBytes - 1) finishAudioRound(c);
    return Encode ? symbol : uint32_t(value) & 0xFF;
}

// Symbol 0..255 on channel 0..3 -> the output byte; advances that channel.
inline uint8_t decodeAudioByte(AudioPredictor& predictor, uint32_t channel, uint32_t symbol) {
    AudioChannel& c = predictor.channels[channel % kMaxAudioChannels];
    return uint8_t(stepAudioChannel<false>(c, predictor.channelDelta, symbol));
}

// Byte on channel 0..3 -> the symbol that decodes to it; advances that channel
// exactly as decodeAudioByte would for that symbol.
inline uint32_t encodeAudioByte(AudioPredictor& predictor, uint32_t channel, uint8_t byte) {
    AudioChannel& c = predictor.channels[channel % kMaxAudioChannels];
    return stepAudioChannel<true>(c, predictor.channelDelta, byte);
}

}  // namespace archive
