// The music's once-only start and close, its memory held until the stream is
// closed, and every way it can fail to be heard: each fails with one line on
// stderr and a null stream, and the program goes on. Sound plays on SDL's
// dummy driver, which consumes audio in real time without a sound card.
#include "timeline/music.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/diagnostics.h"
#include "core/settings.h"
#include "platform/audio_stream.h"
#include "tests/support/gl_test_context.h"
#include "tests/support/mp3_fixture.h"
#include "tests/support/test_files.h"
#include "timeline/player.h"
#include "timeline/registry.h"
#include "timeline/show_clock.h"

namespace {

// A block as fetchArchiveFile returns it: plain allocation, released with std::free.
uint8_t* fetchedBlock(const std::vector<uint8_t>& bytes) {
    // Allocates at least one byte so that even an empty input gives a real pointer that std::free
    // can take. The copy is skipped when empty because data() may then be null.
    auto* block = static_cast<uint8_t*>(std::malloc(bytes.size() ? bytes.size() : 1));
    if (!bytes.empty()) std::memcpy(block, bytes.data(), bytes.size());
    return block;
}

// Counts newline characters only. One warning line ending in '\n' counts as 1, and text without a
// trailing newline counts as 0, so the tests' "one line" checks also require the newline.
int lineCount(const std::string& text) {
    int lines = 0;
    for (char c : text) lines += c == '\n';
    return lines;
}

// Each test starts and ends with settings and music state reset. The once-only counters
// (musicStarted, musicClosed) and the start guard therefore begin fresh in every test.
class Music : public ::testing::Test {
protected:
    void SetUp() override {
        core::resetAppSettings();
        timeline::resetMusic();
        // Overwrites any SDL_AUDIODRIVER from the environment, so every test plays on SDL's dummy
        // driver unless the test itself changes it.
        setenv("SDL_AUDIODRIVER", "dummy", 1);
    }
    void TearDown() override {
        timeline::resetMusic();
        // Restores the fallback driver name, which the failure test sets to a driver that does not
        // exist. Otherwise a later test could find no output at all.
        platform::setAudioFallbackDriver("dummy");
        unsetenv("SDL_AUDIODRIVER");
        core::resetAppSettings();
    }
};

}  // namespace

TEST_F(Music, PlaysOnceFromMemoryAndReleasesTheBlockOnlyAtClose) {
    const std::vector<uint8_t> mp3 = testsupport::makeToneMp3(2 * 44100);
    // The block is handed over to the music module and the test never frees it. musicData() going
    // back to null at close is the evidence that it was released then and not earlier.
    uint8_t* block = fetchedBlock(mp3);
    // A successful start must write nothing to stderr. The capture is read back right after the
    // call.
    testing::internal::CaptureStderr();
    timeline::MusicStream* stream =
        timeline::startMusicFromMemory(block, static_cast<uint32_t>(mp3.size()), "data\\music.mp3");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(timeline::musicStarted, 1);
    EXPECT_EQ(timeline::musicData(), block);  // the stream plays from this block
    EXPECT_EQ(timeline::musicSize(), mp3.size());

    // On the dummy driver the position advances in real time. After 250 ms the bounds 100 and 1000
    // allow for scheduling jitter and driver buffering without accepting a clock that stands still
    // or runs wild.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    const uint32_t t = timeline::musicStreamTimeMs(stream);
    EXPECT_GT(t, 100u);
    EXPECT_LT(t, 1000u);

    // A second start does nothing and leaves the first stream playing.
    EXPECT_EQ(timeline::startMusic(), nullptr);
    // Passing a fresh block and a different name changes nothing. The once-only guard rejects any
    // second start, whatever its input.
    EXPECT_EQ(timeline::startMusicFromMemory(fetchedBlock(mp3), static_cast<uint32_t>(mp3.size()), "again"),
              nullptr);
    // The position has not gone back, so the first stream was neither restarted nor replaced by
    // the rejected starts.
    EXPECT_GE(timeline::musicStreamTimeMs(stream), t);

    // Closing counts once, and clears both the data pointer and the size that the stream was
    // playing from.
    timeline::closeMusic(stream);
    EXPECT_EQ(timeline::musicClosed, 1);
    EXPECT_EQ(timeline::musicData(), nullptr);
    EXPECT_EQ(timeline::musicSize(), 0u);
    EXPECT_EQ(timeline::musicStreamTimeMs(stream), 0u);  // closed: no position, no crash
    // The second close, a stop after the close, and a start after the close must each be harmless
    // on a closed stream.
    timeline::closeMusic(stream);                        // the second close does nothing
    timeline::musicStreamStop(stream);
    EXPECT_EQ(timeline::startMusic(), nullptr);  // nothing starts after the close
}

// Stopping freezes the position. Two reads 150 ms apart must be equal, and a second stop before
// the close must not disturb it.
TEST_F(Music, StopHoldsThePositionUntilClose) {
    const std::vector<uint8_t> mp3 = testsupport::makeToneMp3(44100);
    timeline::MusicStream* stream =
        timeline::startMusicFromMemory(fetchedBlock(mp3), static_cast<uint32_t>(mp3.size()), "m");
    ASSERT_NE(stream, nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    timeline::musicStreamStop(stream);
    const uint32_t atStop = timeline::musicStreamTimeMs(stream);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(timeline::musicStreamTimeMs(stream), atStop);
    timeline::musicStreamStop(stream);
    timeline::closeMusic(stream);
    EXPECT_EQ(timeline::musicData(), nullptr);
}

TEST_F(Music, EveryFailureIsOneLineAndANullStream) {
    // A deterministic byte pattern that the decoder is expected to reject. Its only role is to be
    // 32 KiB that is not valid MP3.
    std::vector<uint8_t> garbage(32 * 1024);
    for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<uint8_t>(i * 7 + (i >> 5));
    // A short valid tone. The "empty entry" case passes it with size 0, and the no-output case
    // passes it whole so that only the sound device can fail.
    const std::vector<uint8_t> mp3 = testsupport::makeToneMp3(4410);
    // startMusic fetches the music from the archive in the data folder. Pointing the data folder
    // here makes that fetch fail.
    const testsupport::TempFolder noArchive;  // a data folder without data.dat

    // A non-null musicFileName routes the case through startMusic. A null one routes it through
    // startMusicFromMemory with the given bytes.
    struct Case {
        const char* what;
        const char* musicFileName;     // startMusic: fetched from an archive that is not there
        const std::vector<uint8_t>* bytes;  // otherwise: these bytes
        bool noSoundAtAll;
        const char* expected;  // in the line
    } cases[] = {
        {"no MUSIC line", "", nullptr, false, "no MUSIC line"},
        {"entry missing", "data\\music.mp3", nullptr, false, "data\\music.mp3"},
        {"undecodable bytes", nullptr, &garbage, false, "cannot be decoded"},
        {"empty entry", nullptr, &mp3, false, "cannot be decoded"},
        {"no sound output at all", nullptr, &mp3, true, "wall clock"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this reset the once-only guard would make every case after the first a silent
        // no-op. Each case must count exactly one start and one close.
        timeline::resetMusic();
        // Both the primary and the fallback driver names are invalid, so no output can open. The
        // expected line then mentions the wall clock.
        if (c.noSoundAtAll) {
            setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
            platform::setAudioFallbackDriver("no-such-fallback");
        }
        const int warningsBefore = core::warningCount();
        testing::internal::CaptureStderr();
        timeline::MusicStream* stream = nullptr;
        if (c.musicFileName) {
            core::runOptions.dataDir = noArchive.path();
            std::strcpy(core::appSettings.musicFileName, c.musicFileName);
            stream = timeline::startMusic();
        } else {
            // The empty case is picked by its title. It passes a non-empty block with size 0, so
            // only the size marks it as empty.
            const bool empty = std::strcmp(c.what, "empty entry") == 0;
            const uint32_t size = empty ? 0u : static_cast<uint32_t>(c.bytes->size());
            stream = timeline::startMusicFromMemory(fetchedBlock(*c.bytes), size, "data\\music.mp3");
        }
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(stream, nullptr);
        EXPECT_EQ(timeline::musicStarted, 1);
        // Each failure must raise the warning count by exactly one and write exactly one stderr
        // line containing the case's expected text.
        EXPECT_EQ(core::warningCount(), warningsBefore + 1);
        EXPECT_EQ(lineCount(err), 1) << err;
        EXPECT_NE(err.find(c.expected), std::string::npos) << err;
        // Every stream function must accept the null stream a failed start returns. Close still
        // counts as the exit path.
        EXPECT_EQ(timeline::musicStreamTimeMs(stream), 0u);
        timeline::musicStreamStop(stream);
        timeline::closeMusic(stream);  // the exit path runs without a stream
        EXPECT_EQ(timeline::musicData(), nullptr);
        EXPECT_EQ(timeline::musicClosed, 1);
        // Restores the dummy driver before the next case and before TearDown, undoing the
        // no-output case's settings.
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        platform::setAudioFallbackDriver("dummy");
    }
}

// SDL's disk driver initialises but cannot create its output file in a missing folder. The start
// must fall back to the dummy driver, say so in one line, and still give a running position.
TEST_F(Music, ADriverWithoutADeviceFallsBackToTheDummyDriverAndTheClockRuns) {
    // The disk driver starts but cannot open a file in a missing folder.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", "/nonexistent-folder/out.raw", 1);
    const std::vector<uint8_t> mp3 = testsupport::makeToneMp3(44100);
    testing::internal::CaptureStderr();
    timeline::MusicStream* stream =
        timeline::startMusicFromMemory(fetchedBlock(mp3), static_cast<uint32_t>(mp3.size()), "m");
    const std::string err = testing::internal::GetCapturedStderr();
    // Cleared right after the start so the bad path cannot reach later tests. SDL_AUDIODRIVER
    // itself is cleared in TearDown.
    unsetenv("SDL_DISKAUDIOFILE");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(lineCount(err), 1) << err;
    EXPECT_NE(err.find("dummy"), std::string::npos) << err;
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    // After 150 ms on the fallback driver, a position above 50 ms shows that the clock runs.
    EXPECT_GT(timeline::musicStreamTimeMs(stream), 50u);
}

// Under mute, startMusic returns null without a warning or stderr output, yet still counts as the
// one start. An empty driver name shows no SDL audio output was opened.
TEST_F(Music, MuteOpensNothingAndSaysNothingByDefault) {
    core::runOptions.mute = true;
    std::strcpy(core::appSettings.musicFileName, "data\\music.mp3");
    const int warningsBefore = core::warningCount();
    testing::internal::CaptureStderr();
    EXPECT_EQ(timeline::startMusic(), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(core::warningCount(), warningsBefore);
    EXPECT_EQ(timeline::musicStarted, 1);
    EXPECT_STREQ(platform::audioDriverName(), "");  // no sound output was started
    timeline::closeMusic(nullptr);
}

namespace {

// A scripted clock and a swap counter, installed as hooks in place of the player's real time
// source and buffer swap.
uint32_t clockMs = 0;
uint32_t testClock() { return clockMs; }
int swaps = 0;
void countSwap() { ++swaps; }

}  // namespace

TEST_F(Music, ThePlayerStopsTheMusicPast209000Ms) {
    // playTimelineFrame clears and swaps a GL buffer, so the test is skipped where no headless
    // context can be made.
    if (!testsupport::useHeadlessGl(32, 32)) GTEST_SKIP() << "no headless GL";
    const std::vector<uint8_t> mp3 = testsupport::makeToneMp3(2 * 44100);
    // Stored in the global musicStream, which the test reads again to check that the frame past
    // the limit stopped playback.
    timeline::musicStream =
        timeline::startMusicFromMemory(fetchedBlock(mp3), static_cast<uint32_t>(mp3.size()), "m");
    ASSERT_NE(timeline::musicStream, nullptr);
    // One Null entry from 0 to 300000 keeps the timeline from ending on its own, so only the time
    // limit can end the show. Making entry 0 current is the player's one-time start.
    timeline::resetTimeline(timeline::globalTimeline);
    timeline::addEffectInstance(timeline::globalTimeline, "Null", 0, 300000);
    timeline::resetPlayer();
    timeline::currentEntry = &timeline::globalTimeline.entries[0];
    timeline::setClockSourceForTest(testClock);
    timeline::setFrameSwap(countSwap);
    swaps = 0;

    // 209000 itself is still played; the music keeps running.
    clockMs = 209000;
    // A frame at exactly 209000 ms is still played. It must not request quit, and the music's
    // position must keep growing across two reads 100 ms apart.
    timeline::playTimelineFrame();
    EXPECT_EQ(core::quitRequested, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const uint32_t before = timeline::musicStreamTimeMs(timeline::musicStream);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_GT(timeline::musicStreamTimeMs(timeline::musicStream), before);

    // One millisecond later the show ends. quitRequested is set, and the count of 2 swaps shows
    // that this frame still swapped once.
    clockMs = 209001;
    timeline::playTimelineFrame();
    EXPECT_EQ(core::quitRequested, 1);
    EXPECT_EQ(swaps, 2);
    // The position stays equal after 150 ms, so the player stopped the stream rather than merely
    // ending the show.
    const uint32_t atStop = timeline::musicStreamTimeMs(timeline::musicStream);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(timeline::musicStreamTimeMs(timeline::musicStream), atStop);

    // Removes both hooks and clears the player and timeline. It then closes and nulls the global
    // stream so later tests see no music.
    timeline::setClockSourceForTest(nullptr);
    timeline::setFrameSwap(nullptr);
    timeline::resetPlayer();
    timeline::resetTimeline(timeline::globalTimeline);
    timeline::closeMusic(timeline::musicStream);
    timeline::musicStream = nullptr;
}
