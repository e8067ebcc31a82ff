// Authoring on a scripted clock: a seek reaches exactly the state a run from 0
// reaches by then; pause holds the clock and seeking moves it; the keys and
// --loop drive both; the overlay stays out of files.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "app/authoring/authoring.h"
#include "app/authoring/overlay.h"
#include "core/settings.h"
#include "core/show_options.h"
#include "effects/object/object_effect.h"
#include "effects/object/scene_state.h"
#include "effects/overlay/flare_fx.h"
#include "effects/shared_state.h"
#include "platform/display.h"
#include "platform/gl.h"
#include "timeline/frame_clock.h"
#include "timeline/player.h"
#include "timeline/registry.h"
#include "timeline/script_parser.h"
#include "timeline/seek.h"
#include "timeline/show_clock.h"
#include "tests/support/gl_test_context.h"
#include "tests/support/test_files.h"

namespace {

// An Object scene that turns, trembles and spins under FlareFX pulses.
const char* kScript =
    "INI_01\n"
    "FXTIME Object 0 20000\n"
    "FXCOMMAND Object 500 1000 TREMBLE 1\n"
    "FXCOMMAND Object 1000 1000 ROT_XY 30 90\n"
    "FXCOMMAND Object 6000 1000 CREDIT_MODE 1\n"
    "FXTIME FlareFX 0 20000\n"
    "FXCOMMAND FlareFX 2000 1000 0 0 0\n"
    "END_01\n";

// Every piece of global show state a seek has to reproduce: the Object scene, the shared angles,
// the flare state, the tremble random sequence and which timeline entry is current.
struct ShowState {
    object::ObjectSceneState scene;
    effects::SceneAngles angles;
    overlay::FlareFxState flare;
    uint32_t nextRandom;
    const effects::EffectInstance* current;
};

// The aggregate copies the globals by value; nextRandom is filled by a separate call once the copy
// is made.
ShowState captureState() {
    ShowState s{object::objectSceneState, effects::sceneAngles, overlay::flareFxState(), 0, timeline::currentEntry};
    s.nextRandom = object::nextTrembleRandom();
    return s;
}

class Authoring : public ::testing::Test {
protected:
    void SetUp() override {
        // The GL context comes first and the settings then use the same 64x48 size, so the effects
        // draw into a target of the size they are told.
        ASSERT_TRUE(testsupport::useHeadlessGl(64, 48));
        core::resetAppSettings();
        core::appSettings.screenWidth = 64;
        core::appSettings.screenHeight = 48;
        core::runOptions.verbosity = 0;
        core::showOptions = core::ShowOptions{};
        app::resetAuthoring();
        timeline::resetTimeline(timeline::globalTimeline);
        // With no frame swap and no object file loader, frames are drawn without being shown and
        // the effects run without their loads, which is why TearDown drains GL errors.
        timeline::setFrameSwap(nullptr);
        timeline::objectFileLoader = nullptr;
        const std::string path = folder_.file("show.dat");
        testsupport::writeFileText(path, kScript);
        ASSERT_TRUE(timeline::parseTimelineScript(timeline::globalTimeline, path.c_str()));
        timeline::rewindShow(timeline::globalTimeline);
        core::firstPassDone = 1;
        core::quitRequested = 0;
    }
    void TearDown() override {
        // The effects drew without their loads (no textures, lists or grid):
        // their GL errors stay here, not in the next test.
        while (glGetError() != GL_NO_ERROR) {
        }
        timeline::resetPlayer();
        // The player is reset and the clock returns to Wall, so a Fixed clock from one test does
        // not reach the next.
        timeline::startShowClock(timeline::ClockMode::Wall);
        core::firstPassDone = 0;
        core::quitRequested = 0;
    }
    testsupport::TempFolder folder_;
};

TEST_F(Authoring, ASeekReachesTheStateOfARunFromZero) {
    for (uint32_t target : {700u, 2500u, 7333u}) {
        SCOPED_TRACE(target);
        // Every frame drawn, at 60 fps, up to the target.
        timeline::rewindShow(timeline::globalTimeline);
        // At 60 fps frame k is at floor(k*1000/60) ms. For 7333, frame 439 is at 7316 and frame
        // 440 at 7333, so 440 frames (0 to 439) are drawn before the target is reached.
        const uint64_t frames = timeline::firstFrameAtOrAfter(target, 60);
        for (uint64_t k = 0; k < frames; ++k) timeline::drawTimelineFrameUnshown(static_cast<uint32_t>(timeline::frameTimeMs(k, 60)));
        const ShowState drawn = captureState();

        // Dirty the state, then seek.
        timeline::drawTimelineFrameUnshown(15000);
        // The seek has to report the same frame count the run drew, and then leave the same state.
        EXPECT_EQ(timeline::seekShow(timeline::globalTimeline, target, 60), frames);
        const ShowState sought = captureState();

        // The scene is compared byte for byte, so every field has to match, not only the ones
        // checked by name.
        EXPECT_EQ(std::memcmp(&drawn.scene, &sought.scene, sizeof drawn.scene), 0);
        EXPECT_EQ(drawn.angles.x, sought.angles.x);
        EXPECT_EQ(drawn.angles.y, sought.angles.y);
        EXPECT_EQ(drawn.angles.z, sought.angles.z);
        EXPECT_EQ(drawn.flare.burstStart, sought.flare.burstStart);
        EXPECT_EQ(drawn.flare.spriteScale, sought.flare.spriteScale);
        EXPECT_EQ(drawn.flare.riseEnabled, sought.flare.riseEnabled);
        // Equal values mean the seek drew as many tremble random numbers as the run did.
        EXPECT_EQ(drawn.nextRandom, sought.nextRandom);
        // Pointer identity: both reach the very same timeline entry.
        EXPECT_EQ(drawn.current, sought.current);
    }
    // The turn, the tremble, the pulse and the drift switch all took part.
    EXPECT_TRUE(object::objectSceneState.tremble);
    EXPECT_TRUE(object::objectSceneState.creditMode);
    EXPECT_FALSE(overlay::flareFxState().riseEnabled);
}

TEST_F(Authoring, PauseHoldsTheClockAndSeekingMovesIt) {
    // At a Fixed 30 fps, 1000 ms falls exactly on frame 30. 1001 ms rounds up to frame 31, whose
    // time is floor(31*1000/30) = 1033.
    timeline::startShowClock(timeline::ClockMode::Fixed, 30);
    timeline::seekShowClock(1000);
    EXPECT_EQ(timeline::showFrameNumber(), 30u);
    timeline::seekShowClock(1001);
    EXPECT_EQ(timeline::showFrameNumber(), 31u);
    EXPECT_EQ(timeline::showTimeMs(), 1033u);

    timeline::startShowClock(timeline::ClockMode::Wall);
    timeline::seekShowClock(5000);
    const uint32_t moved = timeline::showTimeMs();
    // The Wall clock keeps running after the seek, so the test allows it 500 ms of slack.
    EXPECT_GE(moved, 5000u);
    EXPECT_LT(moved, 5500u);
    timeline::pauseShowClock(true);
    const uint32_t held = timeline::showTimeMs();
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(timeline::showTimeMs(), held);
    // While paused the clock gives back the sought time exactly.
    timeline::seekShowClock(2000);  // a seek while paused stays paused, at the new time
    EXPECT_EQ(timeline::showTimeMs(), 2000u);
    timeline::pauseShowClock(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    // After 60 ms of running from 2000 the clock must be at least 2050, which leaves 10 ms for
    // timer coarseness.
    EXPECT_GE(timeline::showTimeMs(), 2050u);
}

TEST_F(Authoring, KeysSeekPauseAndShowTheOverlay) {
    timeline::startShowClock(timeline::ClockMode::Wall);
    app::seekShowTo(5000);
    // The Wall clock keeps running between a key and the check, so a time up to 400 ms past the
    // expected one still counts.
    const auto near = [](uint32_t expected) {
        const uint32_t t = timeline::showTimeMs();
        return t >= expected && t < expected + 400;
    };
    // Right adds 1000 ms and shift+Right adds 10000 (6000 to 16000). PageUp goes back 10000, Left
    // goes back 1000 and Home goes to 0.
    EXPECT_TRUE(app::handleAuthoringKey(platform::kRightKey, false));
    EXPECT_TRUE(near(6000)) << timeline::showTimeMs();
    EXPECT_TRUE(app::handleAuthoringKey(platform::kRightKey, true));
    EXPECT_TRUE(near(16000)) << timeline::showTimeMs();
    EXPECT_TRUE(app::handleAuthoringKey(platform::kPageUpKey, false));
    EXPECT_TRUE(near(6000)) << timeline::showTimeMs();
    EXPECT_TRUE(app::handleAuthoringKey(platform::kLeftKey, false));
    EXPECT_TRUE(near(5000)) << timeline::showTimeMs();
    EXPECT_TRUE(app::handleAuthoringKey(platform::kHomeKey, false));
    EXPECT_TRUE(near(0)) << timeline::showTimeMs();

    EXPECT_TRUE(app::handleAuthoringKey(platform::kSpaceKey, false));
    EXPECT_TRUE(timeline::showClockPaused());
    EXPECT_TRUE(app::handleAuthoringKey(platform::kSpaceKey, false));
    EXPECT_FALSE(timeline::showClockPaused());

    EXPECT_FALSE(app::overlayVisible());
    EXPECT_TRUE(app::handleAuthoringKey(platform::kF1Key, false));
    EXPECT_TRUE(app::overlayVisible());
    EXPECT_TRUE(app::handleAuthoringKey(platform::kLetterHKey, false));
    EXPECT_FALSE(app::overlayVisible());
    // A key that is not bound is reported as not handled, so the caller can pass it on.
    EXPECT_FALSE(app::handleAuthoringKey('x', false));

    // The fixed clock of --frames and --record ignores the keys: no overlay in files.
    timeline::startShowClock(timeline::ClockMode::Fixed, 30);
    EXPECT_FALSE(app::handleAuthoringKey(platform::kF1Key, false));
    EXPECT_FALSE(app::overlayVisible());
}

TEST_F(Authoring, APausedFrameIsTheFrameOfThePausedClockAndStepsByOneFrame) {
    timeline::startShowClock(timeline::ClockMode::Wall);
    app::seekShowTo(5000);
    // Period steps frames only while paused; on a running clock it returns false.
    EXPECT_FALSE(app::handleAuthoringKey(platform::kPeriodKey, false)) << "frame steps only while paused";

    // Pausing draws the frame at the paused time once (with "paused" in the
    // overlay), then holds it.
    ASSERT_TRUE(app::handleAuthoringKey(platform::kSpaceKey, false));
    // A false return means a frame was drawn: the first call after pausing draws the paused frame,
    // and later calls only hold it.
    EXPECT_FALSE(app::paintPausedShow());
    EXPECT_TRUE(app::paintPausedShow());

    app::seekShowTo(6000);  // frame 360 at 60 fps
    const struct {
        int32_t key;
        bool shift;
        uint32_t expectedMs;
    } steps[] = {
        {platform::kPeriodKey, false, 6016}, {platform::kPeriodKey, false, 6033}, {platform::kCommaKey, false, 6016},
        {platform::kCommaKey, false, 6000},  {platform::kCommaKey, false, 5983},  {platform::kRightKey, false, 6983},
        {platform::kLeftKey, false, 5983},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.expectedMs);
        EXPECT_TRUE(app::handleAuthoringKey(step.key, step.shift));
        // The clock is paused, so the time is exact, with no slack.
        EXPECT_EQ(timeline::showTimeMs(), step.expectedMs);
        EXPECT_FALSE(app::paintPausedShow()) << "the frame at the new time is drawn";
    }
}

TEST_F(Authoring, LoopGoesBackToTheStartAtTheEnd) {
    core::showOptions.loop = true;
    core::showOptions.startMs = 1000;
    core::showOptions.endMs = 3000;
    core::showOptions.endGiven = true;
    timeline::startShowClock(timeline::ClockMode::Wall);
    app::seekShowTo(2500);
    app::checkShowEnd();
    // At 2500 the end of 3000 has not been reached, so the clock is left alone.
    EXPECT_LT(timeline::showTimeMs(), 3000u);
    timeline::seekShowClock(3000);
    app::checkShowEnd();
    // Reaching the end with loop on sends the clock back to the start, 1000. The 400 ms of slack
    // covers the Wall clock running afterwards.
    EXPECT_LT(timeline::showTimeMs(), 1400u);
    EXPECT_GE(timeline::showTimeMs(), 1000u);
    EXPECT_EQ(core::quitRequested, 0);

    // Without --loop, --end ends the show.
    core::showOptions.loop = false;
    timeline::seekShowClock(3000);
    app::checkShowEnd();
    // With loop off the same end time raises quitRequested instead.
    EXPECT_EQ(core::quitRequested, 1);
}

TEST_F(Authoring, TheOverlayDrawsItsLineAndLeavesTheGlStateAsFound) {
    const std::string text = app::overlayText(12345, "Object", 2345, 59.84, true, 3);
    // 12345 ms shows as 12.345 s, the entry offset as +2345 ms, and the frame rate rounded to one
    // decimal (59.84 to 59.8).
    EXPECT_EQ(text, "12.345 s  Object +2345 ms  59.8 fps  paused  3 findings");
    // At every width the show allows the line wraps between its parts and
    // loses none of them (the frame rate included).
    for (uint32_t width : {320u, 640u, 1024u}) {
        SCOPED_TRACE(width);
        const std::vector<std::string> lines = app::overlayLines(text, width);
        std::string joined;
        for (const std::string& line : lines) joined += (joined.empty() ? "" : "  ") + line;
        // Joining the lines with two spaces gives back the text exactly, so the line breaks only
        // at its double-space separators and drops nothing.
        EXPECT_EQ(joined, text);
        EXPECT_GE(lines.size(), 2u);
        // F1 lists the keys too, within the lines the overlay has room for.
        const size_t keyLines = app::overlayLines(app::overlayKeyHelp(), width).size();
        // The status lines and the key help lines together have to fit within 8 lines.
        EXPECT_LE(lines.size() + keyLines, 8u);
    }

    timeline::startShowClock(timeline::ClockMode::Wall);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    // The GL state is set to unusual values on purpose: depth test on, a multiplicative blend
    // function and the projection matrix mode. The checks at the end prove the overlay puts each
    // one back.
    glEnable(GL_DEPTH_TEST);
    glBlendFunc(GL_DST_COLOR, GL_ZERO);
    glMatrixMode(GL_PROJECTION);
    // The overlay starts hidden after resetAuthoring, so nothing should light on row 5.
    app::drawOverlayIfVisible();  // off: draws nothing
    int lit = 0;
    for (uint32_t x = 0; x < 64; ++x) lit += testsupport::pixelAt(x, 5).r > 40;
    EXPECT_EQ(lit, 0);

    // The count continues from 0, which the check above has already confirmed.
    app::toggleOverlay();
    app::drawOverlayIfVisible();
    for (uint32_t y = 0; y < 20; ++y)
        for (uint32_t x = 0; x < 64; ++x) lit += testsupport::pixelAt(x, y).r > 40;
    EXPECT_GT(lit, 10) << "the line shows in the top left corner";
    // The lower middle of the frame stays at the cleared black.
    EXPECT_EQ(testsupport::pixelAt(32, 40).r, 0) << "and nowhere else";

    GLint mode = 0, source = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    glGetIntegerv(GL_BLEND_SRC, &source);
    EXPECT_EQ(mode, GL_PROJECTION);
    EXPECT_EQ(source, GL_DST_COLOR);
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    // Blending was off before the draw, so it must be off again afterwards, whatever the overlay
    // turned on.
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

}  // namespace
