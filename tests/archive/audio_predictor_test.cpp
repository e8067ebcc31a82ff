// The audio predictor: its worked cases, the per-channel adaptation and its
// asymmetric weight bounds, the decoder against the byte-at-a-time rule, and
// the encoder stepping exactly like the decoder.
#include <gtest/gtest.h>

#include <cstdlib>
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
    uint32_t sums[11];
    for (int i = 0; i < 32; ++i) archive::decodeAudioByte(p, i & 1, 8);
    EXPECT_EQ(p.channels[0].weights[0], 0);
    EXPECT_EQ(p.channels[1].weights[0], 0);
    archive::audioErrorSums(p.channels[0], sums);
    EXPECT_EQ(sums[0], 16u * 64u);
    for (int i = 0; i < 32; ++i) archive::decodeAudioByte(p, i & 1, 8);
    EXPECT_EQ(p.channels[0].byteCount, 32u);
    EXPECT_NE(p.channels[0].weights[0] + p.channels[0].weights[1] + p.channels[0].weights[4], 0);
    archive::audioErrorSums(p.channels[0], sums);
    EXPECT_EQ(sums[0], 0u) << "sums restart after the adaptation";
}

TEST(AudioPredictor, EqualSumsChangeNoWeight) {
    // Symbol 0 forever from zero state: every delta and error is 0.
    AudioPredictor p{};
    for (int i = 0; i < 64; ++i) EXPECT_EQ(archive::decodeAudioByte(p, 0, 0), 0);
    for (int w : p.channels[0].weights) EXPECT_EQ(w, 0);
}

TEST(AudioPredictor, TheSmallestSumMovesOneWeightWithinMinus17To16) {
    // Sums of 1000 except the listed ones; the weight the winner moves starts
    // at `start`.
    struct {
        uint32_t winner;  // the sum set to 0 (11: none, all sums equal)
        uint32_t tie;     // a second sum set to 0 (11: none)
        int start;
        int weight;  // which weight is checked
        int expected;
    } cases[] = {
        {1, 11, 0, 0, -1},   {2, 11, 0, 0, 1},    {1, 11, -16, 0, -17}, {1, 11, -17, 0, -17},
        {2, 11, 15, 0, 16},  {2, 11, 16, 0, 16},  {2, 11, -17, 0, -16}, {0, 11, 5, 0, 5},
        {10, 11, 16, 4, 16}, {9, 11, -17, 4, -17}, {7, 11, 3, 3, 2},    {6, 11, 3, 2, 4},
        {11, 11, 7, 2, 7},   {4, 3, 0, 1, -1},    {10, 5, 0, 2, -1},    {3, 0, 9, 1, 9},
    };
    for (auto c : cases) {
        archive::AudioChannel channel{};
        for (int& w : channel.weights) w = c.start;
        uint32_t sums[11];
        for (uint32_t i = 0; i < 11; ++i) sums[i] = (i == c.winner || i == c.tie) ? 0 : 1000;
        archive::adaptAudioWeights(channel, sums);
        EXPECT_EQ(channel.weights[c.weight], c.expected) << "winner " << c.winner << " tie " << c.tie;
        for (int k = 0; k < 5; ++k) {
            if (k == c.weight) continue;
            EXPECT_EQ(channel.weights[k], c.start) << "winner " << c.winner << " weight " << k;
        }
    }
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

// The predictor as the format describes it, one byte at a time with eleven
// running sums: what the decoder, which takes the sums once per round, must
// match byte for byte.
struct ReferenceChannel {
    int32_t w[5], d1, d2, d3, d4, lastDelta;
    uint32_t sums[11], count;
    int32_t lastValue;
};
struct ReferencePredictor {
    ReferenceChannel channels[4];
    int32_t channelDelta;
};

uint8_t referenceDecode(ReferencePredictor& r, uint32_t channel, uint32_t s) {
    ReferenceChannel& c = r.channels[channel];
    c.count += 1;
    c.d4 = c.d3;
    c.d3 = c.d2;
    c.d2 = c.lastDelta - c.d1;
    c.d1 = c.lastDelta;
    int32_t p = 8 * c.lastValue + c.w[0] * c.d1 + c.w[1] * c.d2 + c.w[2] * c.d3 + c.w[3] * c.d4 +
                c.w[4] * r.channelDelta;
    p = (p >> 3) & 0xFF;
    int32_t value = p - int32_t(s);
    int32_t e = (int32_t(s) - (s >= 128 ? 256 : 0)) * 8;
    int32_t x[5] = {c.d1, c.d2, c.d3, c.d4, r.channelDelta};
    c.sums[0] += uint32_t(std::abs(e));
    for (int k = 0; k < 5; ++k) {
        c.sums[2 * k + 1] += uint32_t(std::abs(e - x[k]));
        c.sums[2 * k + 2] += uint32_t(std::abs(e + x[k]));
    }
    int32_t d = int8_t(uint8_t(value - c.lastValue));
    c.lastDelta = d;
    r.channelDelta = d;
    c.lastValue = value;
    if (c.count % 32 == 0) {
        uint32_t winner = 0;
        for (uint32_t i = 1; i < 11; ++i)
            if (c.sums[i] < c.sums[winner]) winner = i;
        std::memset(c.sums, 0, sizeof c.sums);
        if (winner != 0) {
            int32_t& w = c.w[(winner - 1) / 2];
            if (winner & 1) {
                if (w >= -16) w -= 1;
            } else if (w < 16) {
                w += 1;
            }
        }
    }
    return uint8_t(value);
}

TEST(AudioPredictor, MatchesTheBytewiseRuleOnLongStreams) {
    // Symbol sources: uniform noise, small differences (a smooth signal, the
    // common case), runs of one symbol (drive a weight to a bound) and a
    // square wave of extremes. The channel count changes between blocks as
    // new tables may change it; the current channel restarts at 0 when it is
    // past the new count. Bytes must match throughout; weights and the sums
    // so far at every block end; and over the whole run weights must have
    // reached both bounds.
    std::mt19937 random(2024);
    AudioPredictor p{};
    ReferencePredictor r{};
    uint32_t channel = 0;
    bool sawLowest = false, sawHighest = false;
    for (int block = 0; block < 400; ++block) {
        uint32_t channels = 1 + random() % 4;
        if (channel >= channels) channel = 0;
        uint32_t kind = random() % 4;
        uint32_t constant = random() & 0xFF;
        uint32_t length = 1 + random() % 700;
        for (uint32_t i = 0; i < length; ++i) {
            uint32_t s = kind == 0   ? random() & 0xFF
                         : kind == 1 ? (random() % 7 - 3) & 0xFF
                         : kind == 2 ? constant
                                     : ((i / 3) & 1 ? 127 : 128);
            ASSERT_EQ(archive::decodeAudioByte(p, channel, s), referenceDecode(r, channel, s))
                << "block " << block << " byte " << i;
            if (++channel >= channels) channel = 0;
        }
        for (uint32_t c = 0; c < 4; ++c) {
            uint32_t sums[11];
            archive::audioErrorSums(p.channels[c], sums);
            for (int k = 0; k < 11; ++k) ASSERT_EQ(sums[k], r.channels[c].sums[k]) << "block " << block;
            for (int k = 0; k < 5; ++k) {
                ASSERT_EQ(p.channels[c].weights[k], r.channels[c].w[k]) << "block " << block;
                sawLowest |= r.channels[c].w[k] == -17;
                sawHighest |= r.channels[c].w[k] == 16;
            }
            ASSERT_EQ(p.channels[c].byteCount, r.channels[c].count);
        }
    }
    EXPECT_TRUE(sawLowest);
    EXPECT_TRUE(sawHighest);
}

TEST(AudioPredictor, ARoundsSumsAreTheSameEightOrSixteenBytesAtATime) {
    // Whole rounds as recorded: random, and the extremes the format allows
    // (e = -1024 against changes of 255 add up to the largest sums).
    std::mt19937 random(7);
    for (int fill = 0; fill < 40; ++fill) {
        archive::AudioChannel c{};
        for (uint32_t i = 0; i < 34; ++i) {
            bool extreme = fill < 2;
            int d1 = extreme ? (fill ? 127 : -128) : int(random() % 256) - 128;
            int d2 = extreme ? (fill ? -255 : 255) : int(random() % 511) - 255;
            int cd = extreme ? (fill ? 127 : -128) : int(random() % 256) - 128;
            int s = extreme ? (fill ? 127 : -128) : int(random() % 256) - 128;
            c.delta2s[i] = int16_t(d2);
            if (i >= 32) continue;
            c.symbols[i] = int8_t(s);
            c.delta1s[i] = int16_t(d1);
            c.channelDeltas[i] = int16_t(cd);
        }
        uint32_t expected[11] = {};
        for (uint32_t i = 0; i < 32; ++i) {
            int e = c.symbols[i] * 8;
            int x[5] = {c.delta1s[i], c.delta2s[i + 2], c.delta2s[i + 1], c.delta2s[i], c.channelDeltas[i]};
            expected[0] += uint32_t(std::abs(e));
            for (int k = 0; k < 5; ++k) {
                expected[2 * k + 1] += uint32_t(std::abs(e - x[k]));
                expected[2 * k + 2] += uint32_t(std::abs(e + x[k]));
            }
        }
        uint32_t narrow[11], wide[11];
        ASSERT_TRUE(archive::audioRoundSums(c, false, narrow));
        for (int k = 0; k < 11; ++k) EXPECT_EQ(narrow[k], expected[k]) << "fill " << fill << " sum " << k;
        if (!archive::audioRoundSums(c, true, wide)) continue;  // no AVX2 here: one way only
        for (int k = 0; k < 11; ++k) EXPECT_EQ(wide[k], expected[k]) << "fill " << fill << " sum " << k;
    }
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
