// The multimedia (audio) predictor of the RAR 2.x method. Up to four channels
// are interleaved byte by byte; each byte is predicted from its channel's
// recent changes with five adaptive weights, and the coded symbol is the
// difference between prediction and byte. Every 32 bytes of a channel one
// weight moves towards the candidate correction that would have erred least.
//
// The decoder and an encoder step the same state the same way: decodeAudioByte
// turns a symbol into a byte, encodeAudioByte a byte into its symbol; both end
// with identical state, so one implementation serves both.
#pragma once

#include <cstdint>

namespace archive {

inline constexpr uint32_t kMaxAudioChannels = 4;

struct AudioChannel {
    int32_t weights[5];      // w1..w5, kept between -17 and 16
    int32_t delta1;          // the channel's previous byte-to-byte change
    int32_t delta2;          // the change of that change
    int32_t delta3, delta4;  // the two values delta2 had before
    int32_t lastDelta;       // the change the last byte made (-128..127)
    uint32_t errorSums[11];  // running error sums of the eleven candidates
    uint32_t byteCount;      // bytes on this channel since the stream began
    int32_t lastValue;       // last value before truncation to a byte
};

struct AudioPredictor {
    AudioChannel channels[kMaxAudioChannels];
    int32_t channelDelta;  // the change made by the last byte of any channel
};

// Zero state: the start of every new stream.
void resetAudioPredictor(AudioPredictor& predictor);

// Symbol 0..255 on channel 0..3 -> the output byte; advances that channel.
uint8_t decodeAudioByte(AudioPredictor& predictor, uint32_t channel, uint32_t symbol);

// Byte on channel 0..3 -> the symbol that decodes to it; advances that channel
// exactly as decodeAudioByte would for that symbol.
uint32_t encodeAudioByte(AudioPredictor& predictor, uint32_t channel, uint8_t byte);

}  // namespace archive
