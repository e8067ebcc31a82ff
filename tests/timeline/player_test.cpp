// The timeline player driven by a scripted clock over recording effect types:
// the order and arguments of prepare, applyCommands and draw in a frame, the
// one-entry advance, overlapping spans, and the ways the show ends.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/settings.h"
#include "tests/support/gl_test_context.h"
#include "tests/timeline/recording_effects.h"
#include "timeline/frame_clock.h"
#include "timeline/player.h"
#include "timeline/registry.h"
#include "effects/shared_state.h"
#include "timeline/show_clock.h"

namespace {

using recording::Call;
using recording::setEntry;
using timeline::Timeline;

// The clock the player reads in these tests. frameAt sets it before each frame.
uint32_t clockMs = 0;
uint32_t scriptedClock() { return clockMs; }
int swaps = 0;
void countSwap() { ++swaps; }

// Each test gets a fresh Timeline, an empty call log, quit cleared, and player and shared effect
// state reset. The prepare and overlap expectations then never depend on an earlier test.
class Player : public ::testing::Test {
protected:
    void SetUp() override {
        // The result is ignored on purpose so that the player tests also run without GL.
        testsupport::useHeadlessGl(16, 16);  // the player clears; without GL that is a no-op
        timeline_ = std::make_unique<Timeline>();
        recording::clear();
        swaps = 0;
        core::quitRequested = 0;
        timeline::resetPlayer();
        effects::resetSharedState();
        // Replaces the real clock and buffer swap. TearDown puts both back by passing nullptr.
        timeline::setClockSourceForTest(scriptedClock);
        timeline::setFrameSwap(countSwap);
    }
    void TearDown() override {
        timeline::setClockSourceForTest(nullptr);
        timeline::setFrameSwap(nullptr);
        timeline::resetPlayer();
        core::quitRequested = 0;
    }
    // The one-time start: entry 0 current.
    void start() { timeline::currentEntry = &timeline_->entries[0]; }
    // Runs exactly one frame at time t and returns only that frame's calls, because the log is
    // cleared first. It also checks that every frame swaps exactly once, including frames that
    // draw nothing.
    std::vector<Call> frameAt(uint32_t t) {
        recording::clear();
        clockMs = t;
        const int before = swaps;
        timeline::playTimelineFrame();
        EXPECT_EQ(swaps, before + 1) << "every frame ends with exactly one swap";
        return recording::calls;
    }
    // The index of the current entry, found by pointer difference. Past the last entry it is the
    // index of the terminating slot.
    int currentIndex() const { return static_cast<int>(timeline::currentEntry - &timeline_->entries[0]); }

    std::unique_ptr<Timeline> timeline_;
};

// At 1500 ms, entry 0 (0 to 5000) is current: it prepares, gets the global time in apply, and
// draws at local 1500 − 0. Entry 1 (1000 to 2000) overlaps and draws at local 1500 − 1000 = 500.
// Entry 2 (3000 to 4000) is out of range. The RTT source is the current entry's draw at 1500.
TEST_F(Player, FirstFrameDrawsCurrentThenOverlappingEntries) {
    setEntry<0>(timeline_->entries[0], 0, 5000);
    setEntry<1>(timeline_->entries[1], 1000, 2000);
    setEntry<2>(timeline_->entries[2], 3000, 4000);
    start();
    const std::vector<Call> expected = {{0, "prepare", 0}, {0, "apply", 1500}, {0, "draw", 1500},
                                        {1, "prepare", 0}, {1, "apply", 1500}, {1, "draw", 500}};
    EXPECT_EQ(frameAt(1500), expected);
    EXPECT_EQ(effects::rttSourceDraw, timeline_->entries[0].draw);
    EXPECT_EQ(effects::rttSourceTime, 1500u);
    EXPECT_EQ(core::quitRequested, 0);
}

// At 1000 ms the overlap's start is excluded, so only the current entry runs. At 2000 ms its end
// is included, giving local 2000 − 1000 = 1000. Entry 0 does not prepare at 2000 because it
// already prepared at 1000 and no overlap came between.
TEST_F(Player, OverlapSpanExcludesStartIncludesEnd) {
    setEntry<0>(timeline_->entries[0], 0, 5000);
    setEntry<1>(timeline_->entries[1], 1000, 2000);
    start();
    const std::vector<Call> currentOnly = {{0, "prepare", 0}, {0, "apply", 1000}, {0, "draw", 1000}};
    EXPECT_EQ(frameAt(1000), currentOnly);
    const std::vector<Call> withOverlap = {{0, "apply", 2000}, {0, "draw", 2000},
                                           {1, "prepare", 0},  {1, "apply", 2000}, {1, "draw", 1000}};
    EXPECT_EQ(frameAt(2000), withOverlap);
    // After the overlap the current entry prepares again and draws alone.
    EXPECT_EQ(frameAt(2001), (std::vector<Call>{{0, "prepare", 0}, {0, "apply", 2001}, {0, "draw", 2001}}));
}

// Prepare runs on the first frame (500) and not on the next (600). After the overlap frame at
// 1500, the current entry prepares once again at 2500 and then no more at 2600.
TEST_F(Player, CurrentEntryPreparesAgainOnlyAfterAnOverlap) {
    setEntry<0>(timeline_->entries[0], 0, 9000);
    setEntry<1>(timeline_->entries[1], 1000, 2000);
    start();
    frameAt(500);
    EXPECT_EQ(frameAt(600), (std::vector<Call>{{0, "apply", 600}, {0, "draw", 600}}));
    frameAt(1500);
    EXPECT_EQ(frameAt(2500), (std::vector<Call>{{0, "prepare", 0}, {0, "apply", 2500}, {0, "draw", 2500}}));
    EXPECT_EQ(frameAt(2600), (std::vector<Call>{{0, "apply", 2600}, {0, "draw", 2600}}));
}

// At 5000 ms entry 0's end is reached, so the player advances to entry 1. Entry 1 prepares with
// sceneAngles zeroed (the recorded sum is 0, not 60) and draws at local 5000 − 5000 = 0.
TEST_F(Player, AdvanceAtEndZeroesSceneAnglesAndPrepares) {
    setEntry<0>(timeline_->entries[0], 0, 5000);
    setEntry<1>(timeline_->entries[1], 5000, 8000);
    start();
    frameAt(4999);
    EXPECT_EQ(currentIndex(), 0);
    effects::sceneAngles = {10.0f, 20.0f, 30.0f};
    EXPECT_EQ(frameAt(5000), (std::vector<Call>{{1, "prepare", 0}, {1, "apply", 5000}, {1, "draw", 0}}));
    EXPECT_EQ(currentIndex(), 1);
    EXPECT_EQ(recording::anglesAtPrepare.back(), 0.0f);
}

// The frame at 4000 overlapped entry 2 (1000 to 6000). At 5000 the advance to entry 1 prepares it
// once for the advance and once for the overlap before. Entry 2 still overlaps and draws at local
// 5000 − 1000 = 4000.
TEST_F(Player, AdvanceAfterAnOverlapFramePreparesTwice) {
    setEntry<0>(timeline_->entries[0], 0, 5000);
    setEntry<1>(timeline_->entries[1], 5000, 8000);
    setEntry<2>(timeline_->entries[2], 1000, 6000);
    start();
    frameAt(4000);
    const std::vector<Call> expected = {{1, "prepare", 0}, {1, "prepare", 0}, {1, "apply", 5000}, {1, "draw", 0},
                                        {2, "prepare", 0}, {2, "apply", 5000}, {2, "draw", 4000}};
    EXPECT_EQ(frameAt(5000), expected);
}

// At 1000 ms all three ends have passed, but each frame moves only one entry on. Entry k then
// draws at local 1000 − 100k: 900, then 800. The third frame reaches the terminator, draws nothing
// and ends the show.
TEST_F(Player, PassedEntriesEachBecomeCurrentForOneFrame) {
    setEntry<0>(timeline_->entries[0], 0, 100);
    setEntry<1>(timeline_->entries[1], 100, 200);
    setEntry<2>(timeline_->entries[2], 200, 300);
    start();
    frameAt(50);
    for (int k = 1; k <= 2; ++k) {
        const std::vector<Call> calls = frameAt(1000);
        EXPECT_EQ(currentIndex(), k);
        ASSERT_EQ(calls.size(), 3u);
        EXPECT_EQ(calls[2], (Call{k, "draw", 1000u - 100u * k}));
        EXPECT_EQ(core::quitRequested, 0);
    }
    EXPECT_TRUE(frameAt(1000).empty());  // past the last entry: nothing drawn, the show ends
    EXPECT_EQ(core::quitRequested, 1);
}

// The current entry is drawn even though its start lies ahead. Its local time is computed in
// unsigned 32-bit arithmetic and wraps.
TEST_F(Player, CurrentEntryBeforeItsStartGetsAWrappedLocalTime) {
    setEntry<0>(timeline_->entries[0], 1000, 2000);
    start();
    const std::vector<Call> calls = frameAt(800);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[2], (Call{0, "draw", 4294967096u}));  // 800 - 1000 modulo 2^32
}

// The frame at 209000 ms makes all three calls, and the frame at 209001 makes none and requests
// quit, even though the entry runs to 300000.
TEST_F(Player, StopsPast209000Ms) {
    setEntry<0>(timeline_->entries[0], 0, 300000);
    start();
    EXPECT_EQ(frameAt(209000).size(), 3u);
    EXPECT_EQ(core::quitRequested, 0);
    EXPECT_TRUE(frameAt(209001).empty());
    EXPECT_EQ(core::quitRequested, 1);
}

// At 1000 ms the only entry ends, and the player moves to the terminating slot at index 1 and
// quits without drawing. An empty timeline's slot 0 is already the terminator, so its first frame
// quits and currentEntry does not move.
TEST_F(Player, EndOfTimelineAndEmptyTimelineEndTheShowWithoutDrawing) {
    setEntry<0>(timeline_->entries[0], 0, 1000);
    start();
    frameAt(10);
    EXPECT_TRUE(frameAt(1000).empty());
    EXPECT_EQ(core::quitRequested, 1);
    // A frame after the end stays on the terminating entry.
    EXPECT_TRUE(frameAt(2000).empty());
    EXPECT_EQ(currentIndex(), 1);

    auto empty = std::make_unique<Timeline>();
    core::quitRequested = 0;
    timeline::resetPlayer();
    timeline::currentEntry = &empty->entries[0];
    EXPECT_TRUE(frameAt(0).empty());
    EXPECT_EQ(core::quitRequested, 1);
    EXPECT_EQ(timeline::currentEntry, &empty->entries[0]);
}

// With quit already requested, the frame makes no effect calls. frameAt still checks that it
// swapped once.
TEST_F(Player, DrawsNothingOnceQuitIsRequested) {
    setEntry<0>(timeline_->entries[0], 0, 5000);
    start();
    core::quitRequested = 1;  // e.g. by Escape
    EXPECT_TRUE(frameAt(100).empty());
}

// Frame n of the fixed clock is at n·1000/fps ms, rounded down. At 30 fps that gives 0, 33, 66,
// 100, 133, and at 7 fps seven frames reach exactly 1000. Only countShowFrame advances the clock.
TEST(ShowClock, FixedClockGivesWholeMillisecondsPerFrame) {
    timeline::startShowClock(timeline::ClockMode::Fixed, 30);
    const uint32_t expected[] = {0, 33, 66, 100, 133};
    for (uint32_t ms : expected) {
        EXPECT_EQ(timeline::showTimeMs(), ms);
        EXPECT_EQ(timeline::showTimeMs(), ms) << "reading the clock does not advance it";
        timeline::countShowFrame();
    }
    timeline::startShowClock(timeline::ClockMode::Fixed, 7);
    for (int i = 0; i < 7; ++i) timeline::countShowFrame();
    EXPECT_EQ(timeline::showTimeMs(), 1000u);
    EXPECT_EQ(timeline::showFrameNumber(), 7u);
}

// A wall clock read right after its start must show less than a second.
TEST(ShowClock, WallClockStartsAtZero) {
    timeline::startShowClock(timeline::ClockMode::Wall);
    EXPECT_LT(timeline::showTimeMs(), 1000u);
}

}  // namespace

namespace {

// The fixed clock's formula and its inverse, at literal values.
TEST(FrameClock, FrameTimesAndTheFirstFrameAtOrAfterATime) {
    // frameTimeMs rounds n·1000/fps down. For example 1045·1000/5 = 209000, and 1·1000/60 = 16.67
    // gives 16.
    struct Case {
        uint64_t frame;
        uint32_t fps;
        uint64_t ms;
    } times[] = {{0, 30, 0}, {1, 30, 33}, {2, 30, 66}, {3, 30, 100}, {1, 60, 16}, {7, 7, 1000}, {1045, 5, 209000}};
    for (const Case& c : times) EXPECT_EQ(timeline::frameTimeMs(c.frame, c.fps), c.ms) << c.frame << " at " << c.fps;
    // The inverse rounds ms·fps/1000 up. For example 33·30/1000 = 0.99 gives frame 1, 34 gives
    // 1.02 and so frame 2, and 209001·5/1000 = 1045.005 gives 1046.
    struct Inverse {
        uint64_t ms;
        uint32_t fps;
        uint64_t frame;
    } inverses[] = {{0, 30, 0}, {1, 30, 1}, {33, 30, 1}, {34, 30, 2}, {1000, 30, 30}, {1001, 30, 31}, {209001, 5, 1046}};
    for (const Inverse& c : inverses)
        EXPECT_EQ(timeline::firstFrameAtOrAfter(c.ms, c.fps), c.frame) << c.ms << " at " << c.fps;
}

// The show's end from the entries' ends alone: the first frame not drawn.
TEST(ShowEnd, FromTheEntriesEndsAlone) {
    // The last case at 5 fps: frame 1045 (209000 ms) leaves entry 0, which ended at 208990, and
    // draws entry 1 for its one frame although it ended at 208995. Frame 1046 (209200 ms) is past
    // the limit, so 1046 is the end.
    struct Case {
        std::vector<uint32_t> ends;
        uint32_t fps;
        uint64_t endFrame;
    } cases[] = {
        {{}, 30, 0},
        {{1000}, 30, 30},                  // frame 30 (1000 ms) leaves the only entry: the end
        {{1000, 1000, 1000}, 30, 32},      // entries ending together hand over one frame each
        {{500, 300}, 10, 6},               // the second is current for one frame after its end
        {{0}, 30, 0},                      // left on the first frame
        {{300000}, 5, 1046},               // nothing is drawn past 209000 ms
        {{208990, 208995, 209000}, 5, 1046},
    };
    // SCOPED_TRACE labels each failure with its case's entry count and frame rate, since the table
    // has no names.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ends.size() << " entries at " << c.fps << " fps");
        EXPECT_EQ(timeline::showEndFrame(c.ends, c.fps), c.endFrame);
    }
}

}  // namespace

// The computed end is where the drawing player stops, frame for frame.
TEST_F(Player, ShowEndIsTheFirstFrameThePlayerDoesNotDraw) {
    // All entries start at 0. The ends include zero, equal ends and ends that go down, so the
    // handover of one frame per entry is exercised.
    const std::vector<std::vector<uint32_t>> spans = {{1000}, {1000, 1000, 1000}, {500, 300, 900}, {40, 0, 20, 2000}};
    for (uint32_t fps : {5u, 30u, 60u}) {
        for (const std::vector<uint32_t>& ends : spans) {
            SCOPED_TRACE(testing::Message() << ends.size() << " entries at " << fps << " fps");
            auto show = std::make_unique<Timeline>();
            for (size_t i = 0; i < ends.size(); ++i) setEntry<0>(show->entries[i], 0, ends[i]);
            timeline::resetPlayer();
            core::quitRequested = 0;
            timeline::currentEntry = &show->entries[0];
            uint64_t drawn = 0;
            // Draws frames at the fixed clock's times until one draws nothing or quit is set.
            // `drawn` then holds the number of the first frame not drawn, which both showEndFrame
            // overloads must match.
            while (core::quitRequested == 0 && !frameAt(static_cast<uint32_t>(timeline::frameTimeMs(drawn, fps))).empty())
                ++drawn;
            EXPECT_EQ(timeline::showEndFrame(ends, fps), drawn);
            // The Timeline overload must agree with the list of ends taken from the same entries.
            EXPECT_EQ(timeline::showEndFrame(*show, fps), drawn);
        }
    }
}
