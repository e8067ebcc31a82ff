// The effect table lookups, adding entries, and the once-per-type load and
// unload walks with their loading-bar steps and pumped messages.
#include <gtest/gtest.h>

#include <memory>

#include "core/progress.h"
#include "tests/timeline/recording_effects.h"
#include "timeline/effect_table.h"
#include "timeline/registry.h"

namespace {

using recording::Call;
using timeline::Timeline;

// Counts messages pumped during loading. The load tests expect one pump per effect type loaded.
int pumped = 0;
void countPump() { ++pumped; }

class Registry : public ::testing::Test {
protected:
    void SetUp() override {
        timeline_ = std::make_unique<Timeline>();
        recording::clear();
        pumped = 0;
        // Starts the bar at its known initial value, so each test can measure the steps added.
        core::loadProgress = core::kInitialLoadProgress;
        core::setPumpHandler(countPump);
    }
    // Removes the counting handler so that no later test pumps into this file's counter.
    void TearDown() override { core::setPumpHandler(nullptr); }
    std::unique_ptr<Timeline> timeline_;
};

// The names must be listed in effectTypes row order, because row i must resolve to
// &effectTypes[i]. Wrong case, a bare prefix, a trailing space, an empty name and an extra letter
// all miss. Adding any of them reports UnknownType and fills no entry.
TEST_F(Registry, LookupIsExactAndCaseSensitive) {
    const char* names[] = {"Null", "Flash",  "FadeFromWhite", "FadeToWhite", "FadeFromBlack",
                           "FadeToBlack", "Object", "FlareFX", "TextWriter", "RTT"};
    for (size_t row = 0; row < std::size(names); ++row) {
        EXPECT_EQ(timeline::findEffectType(names[row]), &timeline::effectTypes[row]) << names[row];
    }
    for (const char* name : {"Fade", "object", "RTT ", "", "FlareFXX", "null"}) {
        EXPECT_EQ(timeline::findEffectType(name), nullptr) << '"' << name << '"';
        EXPECT_EQ(timeline::addEffectInstance(*timeline_, name, 0, 1), timeline::AddResult::UnknownType);
    }
    EXPECT_EQ(timeline_->instanceCount, 0);
}

// Every row must have a draw, and no two rows may share one. Each pair is checked once, with b >
// a.
TEST_F(Registry, NoTwoRowsShareADraw) {
    const size_t rows = std::size(timeline::effectTypes);
    for (size_t a = 0; a < rows; ++a) {
        ASSERT_NE(timeline::effectTypes[a].draw, nullptr);
        for (size_t b = a + 1; b < rows; ++b) {
            EXPECT_NE(timeline::effectTypes[a].draw, timeline::effectTypes[b].draw) << a << " and " << b;
        }
    }
}

// The first kMaxTimelineEntries adds succeed, and the next reports TimelineFull. The count of 255
// shows that the limit is 255. The last entry, 254, ends at 254 + 10 = 264, and slot 255 stays
// empty as the terminator.
TEST_F(Registry, AddFillsTheNextEntryUntilOneSlotIsLeft) {
    for (int i = 0; i < timeline::kMaxTimelineEntries; ++i) {
        ASSERT_EQ(timeline::addEffectInstance(*timeline_, "Flash", i, i + 10), timeline::AddResult::Added);
    }
    EXPECT_EQ(timeline::addEffectInstance(*timeline_, "Flash", 0, 1), timeline::AddResult::TimelineFull);
    EXPECT_EQ(timeline_->instanceCount, 255);
    EXPECT_STREQ(timeline_->entries[254].name, "Flash");
    EXPECT_EQ(timeline_->entries[254].end, 264u);
    EXPECT_EQ(timeline_->entries[255].draw, nullptr);
}

// Types first appear in the order 0, 6, 1, 9. Each loads once in that order, with one pump and one
// bar step of 0.05 per type.
TEST_F(Registry, EachTypeLoadsOnceInFirstEntryOrder) {
    // Types 0, 6, 1, 9 first appear in that order; 6 and 1 come back later.
    recording::setEntry<0>(timeline_->entries[0], 0, 1);
    recording::setEntry<6>(timeline_->entries[1], 0, 1);
    recording::setEntry<6>(timeline_->entries[2], 0, 1);
    recording::setEntry<1>(timeline_->entries[3], 0, 1);
    recording::setEntry<9>(timeline_->entries[4], 0, 1);
    recording::setEntry<6>(timeline_->entries[5], 0, 1);
    recording::setEntry<1>(timeline_->entries[6], 0, 1);

    timeline::loadAllEffects(*timeline_);
    const std::vector<Call> loads = {{0, "load", 0}, {6, "load", 0}, {1, "load", 0}, {9, "load", 0}};
    EXPECT_EQ(recording::calls, loads);
    EXPECT_EQ(pumped, 4);
    // The expected value is built by four float additions of 0.05, so it can be compared exactly
    // with the bar's own accumulation. The EXPECT_NEAR that follows checks that the four steps
    // come to 0.2.
    float expected = core::kInitialLoadProgress;
    for (int i = 0; i < 4; ++i) expected += 0.05f;
    EXPECT_EQ(core::loadProgress, expected);
    EXPECT_NEAR(core::loadProgress - core::kInitialLoadProgress, 0.2f, 1e-6f);

    recording::clear();
    // Unloading walks the types in the same first-appearance order, once each, without pumping or
    // moving the bar.
    timeline::unloadAllEffects(*timeline_);
    const std::vector<Call> unloads = {{0, "unload", 0}, {6, "unload", 0}, {1, "unload", 0}, {9, "unload", 0}};
    EXPECT_EQ(recording::calls, unloads);
    EXPECT_EQ(pumped, 4);  // unloading pumps nothing and moves no bar
    EXPECT_EQ(core::loadProgress, expected);
}

TEST_F(Registry, EmptyTimelineLoadsNothing) {
    timeline::loadAllEffects(*timeline_);
    timeline::unloadAllEffects(*timeline_);
    EXPECT_TRUE(recording::calls.empty());
    EXPECT_EQ(pumped, 0);
    EXPECT_EQ(core::loadProgress, core::kInitialLoadProgress);
}

// The four entries use three distinct types, so there are three pumps, even though those rows have
// no load of their own.
TEST_F(Registry, RealRowsWithNoLoadStillMoveTheBar) {
    // Null and the fades load nothing, yet each type used is one bar step.
    for (const char* name : {"Null", "FadeToBlack", "Null", "Flash"}) timeline::addEffectInstance(*timeline_, name, 0, 1);
    timeline::loadAllEffects(*timeline_);
    EXPECT_EQ(pumped, 3);
}

}  // namespace
