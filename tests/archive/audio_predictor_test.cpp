// The audio predictor: its worked cases, the per-channel adaptation and its
// asymmetric weight bounds, and the encoder stepping exactly like the decoder.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "archive/audio_predictor.h"

namespace {

using archive::AudioPredictor;

TEST(AudioPredictor, FromZeroStateASymbolGivesItsNegation) {
    for (uint32_t s : {0u, 1u, 5u, 128u, 255u}) {
        AudioPredictor p{};
        EXPECT_EQ(archive::decodeAudioByte(p, 0, s), uint8_t((0 - s) & 0xFF)) << s;
    }
}

TEST(AudioPredictor, WithZeroWeightsEachByteIsThePreviousMinusTheSymbol) {
    // The first 31 bytes of a channel: no adaptation yet, weights stay 0.
    AudioPredictor p{};
    uint8_t previous = 0;
    for (uint32_t i = 0; i < 31; ++i) {
        uint32_t s = (i * 11 + 3) & 0xFF;
        uint8_t b = archive::decodeAudioByte(p, 0, s);
        EXPECT_EQ(b, uint8_t(previous - s)) << i;
        previous = b;
    }
}

TEST(AudioPredictor, AdaptsAfterEvery32BytesOfAChannelNotOfTheStream) {
    // Symbol 8 every time: e = 64 and the change is -8 each byte, so candidate
    // 2 (e + delta1 -> 56, smaller than |e| = 64 once delta1 is -8) wins and w1
    // goes up. Two alternating channels: after 32 stream bytes (16 each) no
    // weight has moved; after 64 (32 each) both have.
    AudioPredictor p{};
    for (int i = 0; i < 32; ++i) archive::decodeAudioByte(p, i & 1, 8);
    EXPECT_EQ(p.channels[0].weights[0], 0);
    EXPECT_EQ(p.channels[1].weights[0], 0);
    EXPECT_EQ(p.channels[0].errorSums[0], 16u * 64u);
    for (int i = 0; i < 32; ++i) archive::decodeAudioByte(p, i & 1, 8);
    EXPECT_EQ(p.channels[0].byteCount, 32u);
    EXPECT_NE(p.channels[0].weights[0] + p.channels[0].weights[1] + p.channels[0].weights[4], 0);
    EXPECT_EQ(p.channels[0].errorSums[0], 0u) << "sums restart after the adaptation";
}

TEST(AudioPredictor, EqualSumsChangeNoWeight) {
    // Symbol 0 forever from zero state: every delta and error is 0.
    AudioPredictor p{};
    for (int i = 0; i < 64; ++i) EXPECT_EQ(archive::decodeAudioByte(p, 0, 0), 0);
    for (int w : p.channels[0].weights) EXPECT_EQ(w, 0);
}

// One adaptation on channel 0 with the given winner and starting weight w1.
int adaptW1(int startWeight, uint32_t winner) {
    AudioPredictor p{};
    p.channels[0].weights[0] = startWeight;
    p.channels[0].byteCount = 31;  // the next byte is the 32nd
    for (uint32_t i = 0; i < 11; ++i) p.channels[0].errorSums[i] = (i == winner) ? 0 : 1000000;
    archive::decodeAudioByte(p, 0, 0);  // adds 0 to every sum: all deltas are 0
    return p.channels[0].weights[0];
}

TEST(AudioPredictor, WeightBoundsAreMinus17And16) {
    struct {
        int start;
        uint32_t winner;
        int expected;
    } cases[] = {
        {0, 1, -1}, {0, 2, 1}, {-16, 1, -17}, {-17, 1, -17}, {15, 2, 16}, {16, 2, 16}, {-17, 2, -16}, {5, 0, 5},
    };
    for (auto c : cases) EXPECT_EQ(adaptW1(c.start, c.winner), c.expected) << c.start << " winner " << c.winner;
}

TEST(AudioPredictor, ChannelDeltaLinksTheChannels) {
    // Channel 0 makes a change of -10; channel 1's first prediction then uses it
    // with w5 = 1: p = (8*0 + 1 * -10) >> 3 = -2 -> 254 as a byte.
    AudioPredictor p{};
    p.channels[1].weights[4] = 1;
    EXPECT_EQ(archive::decodeAudioByte(p, 0, 10), 246);
    EXPECT_EQ(p.channelDelta, -10);
    EXPECT_EQ(archive::decodeAudioByte(p, 1, 0), 254);
}

TEST(AudioPredictor, EncoderStepsExactlyLikeTheDecoder) {
    std::mt19937 random(99);
    AudioPredictor encoder{}, decoder{};
    int value = 128;
    for (int i = 0; i < 5000; ++i) {
        uint32_t channel = uint32_t(i % 3);
        value += int(random() % 21) - 10;  // a wandering signal, wrapping as bytes do
        uint8_t byte = uint8_t(value);
        uint32_t symbol = archive::encodeAudioByte(encoder, channel, byte);
        ASSERT_LT(symbol, 256u);
        ASSERT_EQ(archive::decodeAudioByte(decoder, channel, symbol), byte) << i;
    }
    EXPECT_EQ(std::memcmp(&encoder, &decoder, sizeof encoder), 0);
}

}  // namespace
