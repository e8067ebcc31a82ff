// The music's loudness for the timeline view: a level per 10 ms and the onsets
// where the level jumps, measured on tones with known starts, directly and
// through an MP3 round trip.
#include "timeline/music_loudness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/support/mp3_fixture.h"

namespace {

constexpr int kRate = 44100;

// Mono: a 440 Hz tone of the given amplitude from startMs for lengthMs.
void addTone(std::vector<int16_t>& pcm, int startMs, int lengthMs, double amplitude) {
    const size_t first = static_cast<size_t>(startMs) * kRate / 1000;
    const size_t count = static_cast<size_t>(lengthMs) * kRate / 1000;
    for (size_t i = 0; i < count && first + i < pcm.size(); ++i)
        pcm[first + i] = static_cast<int16_t>(amplitude * std::sin(2.0 * M_PI * 440.0 * static_cast<double>(i) / kRate));
}

std::vector<int16_t> silence(int ms) { return std::vector<int16_t>(static_cast<size_t>(ms) * kRate / 1000, 0); }

TEST(MusicLoudness, OnsetsAreTheJumpsNotSwellsOrWhispers) {
    std::vector<int16_t> pcm = silence(3000);
    addTone(pcm, 500, 200, 8000);
    addTone(pcm, 1200, 200, 16000);
    addTone(pcm, 1900, 300, 8000);
    addTone(pcm, 1950, 100, 16000);   // a louder hit inside a held note: 6 dB, no onset
    addTone(pcm, 2400, 100, 60);      // a whisper below the floor
    // A swell: the level grows steadily for half a second, never jumping.
    for (size_t i = 0; i < static_cast<size_t>(kRate / 2); ++i) {
        const size_t at = static_cast<size_t>(2500) * kRate / 1000 + i;
        if (at < pcm.size())
            pcm[at] = static_cast<int16_t>(16000.0 * static_cast<double>(i) / (kRate / 2) *
                                           std::sin(2.0 * M_PI * 440.0 * static_cast<double>(i) / kRate));
    }
    const timeline::MusicLoudness loudness = timeline::measureLoudness(pcm.data(), pcm.size(), 1, kRate);
    EXPECT_EQ(loudness.stepMs, 10u);
    EXPECT_EQ(loudness.level.size(), 300u);
    EXPECT_EQ(loudness.onsetsMs, (std::vector<uint32_t>{500, 1200, 1900}));
    // RMS of a sine is its amplitude over the square root of two.
    EXPECT_NEAR(loudness.level[130], 16000.0 / 32768.0 / std::sqrt(2.0), 0.01);
    EXPECT_EQ(loudness.level[100], 0.0f);
}

TEST(MusicLoudness, EmptyOrUnusableInputGivesNothing) {
    const std::vector<int16_t> none;
    EXPECT_TRUE(timeline::measureLoudness(none.data(), 0, 2, kRate).level.empty());
    const std::vector<int16_t> some = silence(100);
    EXPECT_TRUE(timeline::measureLoudness(some.data(), some.size(), 0, kRate).level.empty());
    EXPECT_TRUE(timeline::measureLoudness(some.data(), some.size(), 1, 0).level.empty());

    timeline::MusicLoudness out;
    std::string error;
    const std::vector<uint8_t> noise(4096, 0x5a);
    EXPECT_FALSE(timeline::measureMusicLoudness(noise.data(), noise.size(), out, error));
    EXPECT_FALSE(error.empty());
}

TEST(MusicLoudness, DecodedMpegKeepsItsOnsetsInPlace) {
    std::vector<int16_t> mono = silence(2000);
    addTone(mono, 300, 200, 12000);
    addTone(mono, 1000, 400, 12000);
    std::vector<int16_t> stereo;
    for (int16_t v : mono) stereo.insert(stereo.end(), {v, v});
    const std::vector<uint8_t> mp3 = testsupport::encodeMp3(stereo, kRate, 2);

    timeline::MusicLoudness out;
    std::string error;
    ASSERT_TRUE(timeline::measureMusicLoudness(mp3.data(), mp3.size(), out, error)) << error;
    EXPECT_EQ(out.level.size(), 200u);
    ASSERT_EQ(out.onsetsMs.size(), 2u);
    EXPECT_NEAR(out.onsetsMs[0], 300, 10);
    EXPECT_NEAR(out.onsetsMs[1], 1000, 10);
}

}  // namespace
