// Seeking and pausing the audio stream (authoring): the heard position is
// re-based at the seek and grows from there, holds still while paused, and a
// stream stopped at the show's end plays again after a seek. Dummy driver.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/audio_stream.h"
#include "tests/support/mp3_fixture.h"

namespace {

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

TEST(AudioSeek, PositionIsRebasedHeldWhilePausedAndStopEndsWithASeek) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    const std::vector<uint8_t> mp3 = testsupport::makeToneMp3(44100 * 8);  // 8 s
    std::string error, note;
    platform::AudioStream* stream = platform::openAudioStream(mp3.data(), mp3.size(), error);
    ASSERT_NE(stream, nullptr) << error;
    ASSERT_TRUE(platform::playAudioStream(stream, error, note)) << error;
    sleepMs(100);

    platform::seekAudioStream(stream, 5000);
    EXPECT_GE(platform::audioStreamPositionMs(stream), 5000u);
    sleepMs(150);
    const uint32_t moved = platform::audioStreamPositionMs(stream);
    EXPECT_GT(moved, 5050u);
    EXPECT_LT(moved, 5600u);

    platform::seekAudioStream(stream, 1000);  // back: re-based, not held at the old maximum
    EXPECT_LT(platform::audioStreamPositionMs(stream), 1300u);

    platform::pauseAudioStream(stream, true);
    const uint32_t held = platform::audioStreamPositionMs(stream);
    sleepMs(120);
    EXPECT_EQ(platform::audioStreamPositionMs(stream), held);
    platform::pauseAudioStream(stream, false);
    sleepMs(150);
    EXPECT_GT(platform::audioStreamPositionMs(stream), held + 50);

    platform::stopAudioStream(stream);
    const uint32_t stopped = platform::audioStreamPositionMs(stream);
    sleepMs(60);
    EXPECT_EQ(platform::audioStreamPositionMs(stream), stopped);
    platform::seekAudioStream(stream, 2000);
    sleepMs(150);
    EXPECT_GT(platform::audioStreamPositionMs(stream), 2050u);

    platform::closeAudioStream(stream);
    platform::shutdownAudio();
    unsetenv("SDL_AUDIODRIVER");
}

}  // namespace
