// The audio stream: exact decoded length, a heard position that follows what
// the device consumed and never goes back, the fallback to the dummy driver,
// stop, volume, and bytes that are not MPEG audio. Real-time cases run on SDL's
// dummy or disk driver, which consume audio at the device's pace.
#include "platform/audio_stream.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/mp3_fixture.h"
#include "tests/support/test_files.h"

namespace {

using Clock = std::chrono::steady_clock;

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Sound output on the named driver for one test; shut down afterwards.
class AudioOn : public ::testing::Test {
protected:
    void useDriver(const char* driver) {
        platform::shutdownAudio();
        setenv("SDL_AUDIODRIVER", driver, 1);
    }
    void TearDown() override {
        platform::closeAudioStream(stream);
        platform::shutdownAudio();
        platform::setAudioFallbackDriver("dummy");
        unsetenv("SDL_AUDIODRIVER");
        unsetenv("SDL_DISKAUDIOFILE");
    }
    // Opens and plays `mp3`, which must stay alive as long as the stream.
    void play(const std::vector<uint8_t>& mp3) {
        std::string error, note;
        stream = platform::openAudioStream(mp3.data(), mp3.size(), error);
        ASSERT_NE(stream, nullptr) << error;
        ASSERT_TRUE(platform::playAudioStream(stream, error, note)) << error;
    }
    platform::AudioStream* stream = nullptr;
};

}  // namespace

TEST(AudioStreamOpen, ExactLengthFromTheEncoderTag) {
    struct Case {
        int frames, rate, channels;
        bool tag;
    } cases[] = {
        {44100, 44100, 2, true},  // one second, stereo
        {30000, 22050, 1, true},  // mono, another rate, not a whole number of MPEG frames
        {44100, 44100, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frames << " frames at " << c.rate << " Hz, tag " << c.tag);
        const std::vector<uint8_t> mp3 = testsupport::makeToneMp3(c.frames, c.rate, c.channels, c.tag);
        std::string error;
        platform::AudioStream* s = platform::openAudioStream(mp3.data(), mp3.size(), error);
        ASSERT_NE(s, nullptr) << error;
        const platform::AudioStreamInfo info = platform::audioStreamInfo(s);
        EXPECT_EQ(info.rate, c.rate);
        EXPECT_EQ(info.channels, c.channels);
        if (c.tag) {
            EXPECT_EQ(info.lengthFrames, static_cast<uint64_t>(c.frames));
        } else {
            // Without the tag the decoder cannot know the encoder's delay and padding.
            EXPECT_GE(info.lengthFrames, static_cast<uint64_t>(c.frames));
            EXPECT_LT(info.lengthFrames, static_cast<uint64_t>(c.frames) + 3 * 1152);
        }
        EXPECT_EQ(platform::audioStreamPositionMs(s), 0u);  // not playing yet
        platform::closeAudioStream(s);
    }
}

TEST(AudioStreamOpen, RefusesBytesThatAreNotMpegAudio) {
    std::vector<uint8_t> random(64 * 1024);
    std::mt19937 gen(7);
    for (auto& b : random) b = static_cast<uint8_t>(gen());
    const std::string text(20000, 'x');
    const std::vector<uint8_t> zeros(8192, 0);
    std::vector<uint8_t> truncated = testsupport::makeToneMp3(4410);
    truncated.resize(3);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"random bytes", random},
        {"text", std::vector<uint8_t>(text.begin(), text.end())},
        {"zeros", zeros},
        {"three bytes of an MP3", truncated},
        {"nothing", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        platform::AudioStream* s = platform::openAudioStream(c.bytes.data(), c.bytes.size(), error);
        EXPECT_EQ(s, nullptr);
        EXPECT_FALSE(error.empty());
        platform::closeAudioStream(s);
    }
}

TEST_F(AudioOn, HeardPositionFollowsConsumedFramesAndNeverGoesBack) {
    useDriver("dummy");
    const std::vector<uint8_t> mp3 = testsupport::makeToneMp3(3 * 44100);
    play(mp3);
    EXPECT_STREQ(platform::audioDriverName(), "dummy");
    const Clock::time_point start = Clock::now();
    const int bufferMs = platform::audioStreamInfo(stream).deviceFrames * 1000 / 44100;
    uint32_t last = 0;
    int reads = 0;
    while (msSince(start) < 1500) {
        const uint32_t heard = platform::audioStreamPositionMs(stream);
        const platform::AudioStreamInfo info = platform::audioStreamInfo(stream);
        const double consumedMs = info.framesConsumed * 1000.0 / 44100.0;
        ASSERT_GE(heard, last) << "after " << reads << " reads";
        // Heard lies in the buffer the device is playing: after everything
        // before it, never past its end. (A callback may slip in between the
        // two reads, hence the extra buffer of slack below.)
        ASSERT_LE(heard, consumedMs + 1.0);
        if (info.framesConsumed > 0) {
            ASSERT_GE(heard + 2.0 * bufferMs + 3.0, consumedMs);
        }
        last = heard;
        ++reads;
        sleepMs(1);
    }
    // The dummy device consumes in real time, paced by sleeping: it can fall
    // behind on a busy machine (it never catches up), but never run ahead.
    const double wall = msSince(start);
    EXPECT_GT(last, 0.7 * wall);
    EXPECT_LT(last, wall + 30.0);
}

TEST_F(AudioOn, DeliversExactlyTheMusicThenSilenceAndKeepsCounting) {
    useDriver("dummy");
    const std::vector<uint8_t> mp3 = testsupport::makeToneMp3(13230);  // 300 ms
    play(mp3);
    const Clock::time_point start = Clock::now();
    while (!platform::audioStreamInfo(stream).musicEnded && msSince(start) < 3000) sleepMs(10);
    sleepMs(200);
    const platform::AudioStreamInfo info = platform::audioStreamInfo(stream);
    EXPECT_TRUE(info.musicEnded);
    EXPECT_EQ(info.framesDecoded, 13230u);
    EXPECT_GT(info.framesConsumed, 13230u);
    // The show's clock must not freeze when the music ends before the show.
    EXPECT_GT(platform::audioStreamPositionMs(stream), 350u);
}

TEST_F(AudioOn, DamagedFramesInTheMiddleDoNotStopTheClock) {
    useDriver("dummy");
    std::vector<uint8_t> mp3 = testsupport::makeToneMp3(13230);  // 300 ms
    std::mt19937 gen(3);
    for (size_t i = mp3.size() / 3; i < mp3.size() / 3 + 1500; ++i) mp3[i] = static_cast<uint8_t>(gen());
    play(mp3);
    const Clock::time_point start = Clock::now();
    while (!platform::audioStreamInfo(stream).musicEnded && msSince(start) < 3000) sleepMs(10);
    const platform::AudioStreamInfo info = platform::audioStreamInfo(stream);
    EXPECT_TRUE(info.musicEnded);
    EXPECT_GT(info.framesDecoded, 0u);
    EXPECT_LE(info.framesDecoded, 13230u + 1152u);
    const uint32_t t = platform::audioStreamPositionMs(stream);
    sleepMs(100);
    EXPECT_GT(platform::audioStreamPositionMs(stream), t);
}

TEST_F(AudioOn, StopFreezesThePosition) {
    useDriver("dummy");
    const std::vector<uint8_t> mp3 = testsupport::makeToneMp3(2 * 44100);
    play(mp3);
    sleepMs(200);
    platform::stopAudioStream(stream);
    const uint32_t atStop = platform::audioStreamPositionMs(stream);
    EXPECT_GT(atStop, 0u);
    sleepMs(50);  // a callback already running may still finish
    const uint64_t consumed = platform::audioStreamInfo(stream).framesConsumed;
    sleepMs(200);
    EXPECT_EQ(platform::audioStreamPositionMs(stream), atStop);
    EXPECT_EQ(platform::audioStreamInfo(stream).framesConsumed, consumed);
    platform::stopAudioStream(stream);  // a second stop changes nothing
    EXPECT_EQ(platform::audioStreamPositionMs(stream), atStop);
}

TEST_F(AudioOn, TheDeviceGetsTheToneAtTheVolumeSet) {
    // The disk driver writes what the device is given to a file.
    const testsupport::TempFolder folder;
    const std::string path = folder.file("disk.raw");
    useDriver("disk");
    setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
    const std::vector<uint8_t> mp3 = testsupport::makeToneMp3(8820);  // 200 ms
    std::string error, note;
    stream = platform::openAudioStream(mp3.data(), mp3.size(), error);
    ASSERT_NE(stream, nullptr) << error;
    platform::setAudioStreamVolume(stream, 64);
    ASSERT_TRUE(platform::playAudioStream(stream, error, note)) << error;
    ASSERT_STREQ(platform::audioDriverName(), "disk")
        << "SDL's disk audio driver did not take the sound (" << note
        << "); Debian's libsdl2, which scripts/install-deps.sh installs, has it";
    const Clock::time_point start = Clock::now();
    while (!platform::audioStreamInfo(stream).musicEnded && msSince(start) < 3000) sleepMs(10);
    sleepMs(100);
    platform::closeAudioStream(stream);
    stream = nullptr;

    const std::vector<uint8_t> bytes = testsupport::readFileBytes(path);
    const auto* samples = reinterpret_cast<const int16_t*>(bytes.data());
    const size_t count = bytes.size() / 2;
    // SDL's device thread may write a buffer of silence or two while the
    // device is still paused, before the music starts. The tone begins at the
    // first sound or a sample or two before it (sin(0) is 0), so it is over by
    // kToneSamples after the first sound.
    size_t begin = 0;
    while (begin < count && samples[begin] == 0) ++begin;
    constexpr size_t kToneSamples = 2u * 8820u;
    ASSERT_GT(count, begin + kToneSamples);
    int peak = 0;
    for (size_t i = begin; i < begin + kToneSamples; ++i)
        peak = std::max(peak, std::abs(static_cast<int>(samples[i])));
    // The tone's amplitude is 8000; at 64/255 that is about 2000.
    EXPECT_NEAR(peak, 8000 * 64 / 255, 150);
    EXPECT_LT(begin, 2u * 44100u) << "the music starts within a second";
    for (size_t i = begin + kToneSamples; i < count; ++i)
        ASSERT_EQ(samples[i], 0) << "sample " << i << " after the end (the first sound at " << begin << ")";
}

TEST_F(AudioOn, FallsBackToTheDummyDriverWhenTheDefaultHasNoDevice) {
    // The disk driver cannot open a file in a folder that does not exist:
    // the driver starts, its device does not.
    useDriver("disk");
    setenv("SDL_DISKAUDIOFILE", "/nonexistent-folder/out.raw", 1);
    std::string error, note;
    ASSERT_TRUE(platform::initAudio(error)) << error;
    const std::vector<uint8_t> mp3 = testsupport::makeToneMp3(44100);
    stream = platform::openAudioStream(mp3.data(), mp3.size(), error);
    ASSERT_NE(stream, nullptr) << error;
    ASSERT_TRUE(platform::playAudioStream(stream, error, note)) << error;
    EXPECT_FALSE(note.empty());
    EXPECT_STREQ(platform::audioDriverName(), "dummy");
    sleepMs(150);
    EXPECT_GT(platform::audioStreamPositionMs(stream), 50u);  // the clock runs
}

TEST_F(AudioOn, FallsBackWhenTheNamedDriverCannotStart) {
    useDriver("no-such-driver");
    std::string error;
    ASSERT_TRUE(platform::initAudio(error)) << error;
    EXPECT_STREQ(platform::audioDriverName(), "dummy");
}

TEST_F(AudioOn, NoSoundOutputAtAllIsAnErrorWithAReason) {
    useDriver("no-such-driver");
    platform::setAudioFallbackDriver("no-such-fallback");
    std::string error;
    EXPECT_FALSE(platform::initAudio(error));
    EXPECT_NE(error.find("no-such-fallback"), std::string::npos) << error;

    // A stream still opens (decoding needs no device) but cannot play.
    const std::vector<uint8_t> mp3 = testsupport::makeToneMp3(4410);
    stream = platform::openAudioStream(mp3.data(), mp3.size(), error);
    ASSERT_NE(stream, nullptr) << error;
    std::string note;
    error.clear();
    EXPECT_FALSE(platform::playAudioStream(stream, error, note));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(platform::audioStreamPositionMs(stream), 0u);
}

