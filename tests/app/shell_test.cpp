// The window procedure's dispatch, the render-target table, the letterbox
// placement of the show in a window, and the --benchmark statistics.
#include <gtest/gtest.h>

#include "app/display_window.h"
#include "app/capture/frame_sink.h"
#include "app/frame_statistics.h"
#include "core/settings.h"
#include "platform/display.h"
#include "timeline/player.h"

namespace {

using platform::DisplayEvent;

// Builds a KeyDown event that carries only a key code; every other field keeps DisplayEvent's
// defaults.
DisplayEvent key(int32_t code) {
    DisplayEvent event;
    event.kind = DisplayEvent::KeyDown;
    event.keyCode = code;
    return event;
}

// Builds an event of the given kind with no key code, for the cases that are told apart by kind
// alone.
DisplayEvent ofKind(DisplayEvent::Kind kind) {
    DisplayEvent event;
    event.kind = kind;
    return event;
}

// Only the Escape key and a Close event set quitRequested; a plain letter, the code 27 + 256 and
// an event of kind Other leave it at 0.
TEST(WindowProc, EscapeAndCloseEndTheShowOtherEventsDoNot) {
    struct Case {
        DisplayEvent event;
        uint8_t quit;
    } cases[] = {
        {key(platform::kEscapeKey), 1}, {key('a'), 0},       {key(27 + 256), 0},
        {ofKind(DisplayEvent::Close), 1}, {ofKind(DisplayEvent::Other), 0},
    };
    for (const Case& c : cases) {
        // quitRequested is shared state, so it is cleared before each case and one case's quit
        // cannot carry into the next.
        core::quitRequested = 0;
        app::mainWindowProc(c.event);
        EXPECT_EQ(core::quitRequested, c.quit) << "kind " << c.event.kind << " key " << c.event.keyCode;
    }
    // Cleared again so that later tests start with no quit pending.
    core::quitRequested = 0;
}

// The default DisplayEvent is dispatched before any player has started. The printed statistics
// must then report that no show frames were counted, so the loading screen is not counted as a
// show frame.
TEST(WindowProc, PaintBeforeTheShowDrawsTheLoadingScreenAndCountsNoShowFrame) {
    app::resetFrameOutput();
    timeline::resetPlayer();
    app::startFrameStatistics();
    app::mainWindowProc(DisplayEvent{});
    // printFrameStatistics writes to stdout, so that output is captured in order to search it for
    // the summary text.
    testing::internal::CaptureStdout();
    app::printFrameStatistics();
    EXPECT_NE(testing::internal::GetCapturedStdout().find("no show frames"), std::string::npos);
    // The frame output and the statistics are shared, so they are reset here and other tests do
    // not see this run.
    app::resetFrameOutput();
    app::resetFrameStatistics();
}

// Only listed screen widths map to a fixed target. 1280 and 641 are not in the table, so the call
// returns false and leaves the size at 0 x 0.
TEST(RenderTarget, SizeFollowsTheScreenWidth) {
    struct Case {
        uint32_t screenWidth;
        bool listed;
        uint32_t width, height;
    } cases[] = {{320, true, 256, 128}, {400, true, 256, 256},   {512, true, 512, 256}, {640, true, 512, 256},
                 {800, true, 512, 512}, {1024, true, 1024, 512}, {1280, false, 0, 0},   {641, false, 0, 0}};
    for (const Case& c : cases) {
        // The size starts at zero so that an unlisted width is seen to leave it untouched.
        core::RenderTargetSize size{0, 0};
        EXPECT_EQ(core::renderTargetSizeFor(c.screenWidth, size), c.listed) << c.screenWidth;
        EXPECT_EQ(size.width, c.width) << c.screenWidth;
        EXPECT_EQ(size.height, c.height) << c.screenWidth;
    }
}

// Each side halves on its own until it fits. For 640 x 100 the width 512 already fits, while the
// height goes 256, 128, 64. For 1 x 1 both sides go down to 1.
TEST(RenderTarget, ShrinksToFitScreensSmallerThanIt) {
    struct Case {
        uint32_t screenWidth, screenHeight, targetWidth, targetHeight;
        uint32_t expectedWidth, expectedHeight;
    } cases[] = {
        {1280, 720, 512, 256, 512, 256},  // fits: unchanged
        {300, 200, 512, 256, 256, 128},   // both sides halved until they fit
        {640, 100, 512, 256, 512, 64},
        {1, 1, 512, 256, 1, 1},
    };
    for (const Case& c : cases) {
        core::AppSettings settings;
        settings.screenWidth = c.screenWidth;
        settings.screenHeight = c.screenHeight;
        settings.renderTargetWidth = c.targetWidth;
        settings.renderTargetHeight = c.targetHeight;
        core::fitRenderTargetToScreen(settings);
        EXPECT_EQ(settings.renderTargetWidth, c.expectedWidth) << c.screenWidth << "x" << c.screenHeight;
        EXPECT_EQ(settings.renderTargetHeight, c.expectedHeight) << c.screenWidth << "x" << c.screenHeight;
    }
}

// The scale comes from the tighter side. For 640 x 480 in 1280 x 720 the scale is 720 / 480 = 1.5,
// so the picture is 960 wide and x = (1280 - 960) / 2 = 160. For 333 x 17 in 1920 x 1080 the
// height is 17 * 1920 / 333 = 98.02, rounded down to 98, and y = (1080 - 98) / 2 = 491.
TEST(Letterbox, KeepsTheAspectAndCentres) {
    struct Case {
        uint32_t width, height;
        int32_t windowWidth, windowHeight;
        platform::ScaledRect expected;
    } cases[] = {
        {640, 480, 640, 480, {0, 0, 640, 480}},       // same size: 1:1
        {640, 480, 1280, 720, {160, 0, 960, 720}},    // wider window: bars left and right
        {640, 480, 1280, 1024, {0, 32, 1280, 960}},   // taller window: bars above and below
        {800, 600, 400, 300, {0, 0, 400, 300}},       // smaller window
        {333, 17, 1920, 1080, {0, 491, 1920, 98}},    // odd sizes round down and stay centred
        {640, 480, 0, 0, {0, 0, 0, 0}},               // minimised
    };
    for (const Case& c : cases) {
        const platform::ScaledRect r = platform::fitWithAspect(c.width, c.height, c.windowWidth, c.windowHeight);
        EXPECT_EQ(r.x, c.expected.x) << c.windowWidth << "x" << c.windowHeight;
        EXPECT_EQ(r.y, c.expected.y) << c.windowWidth << "x" << c.windowHeight;
        EXPECT_EQ(r.width, c.expected.width) << c.windowWidth << "x" << c.windowHeight;
        EXPECT_EQ(r.height, c.expected.height) << c.windowWidth << "x" << c.windowHeight;
    }
}

TEST(Letterbox, OnAHiDpiScreenTheDrawableDecides) {
    // A HiDPI window has twice as many pixels on a side as its logical size;
    // the picture is placed in those pixels, so it covers the same part of the
    // window as on a plain screen, not its lower left quarter. (Xvfb cannot
    // make such a screen: the computation is checked on its own.)
    struct Case {
        uint32_t width, height;
        int32_t windowWidth, windowHeight;
    } cases[] = {{640, 480, 800, 600}, {640, 480, 1280, 720}, {640, 480, 640, 960}};
    // In each listed case, doubling both window sides doubles every field of the fitted rectangle
    // exactly.
    for (const Case& c : cases) {
        const platform::ScaledRect logical = platform::fitWithAspect(c.width, c.height, c.windowWidth, c.windowHeight);
        const platform::ScaledRect drawable =
            platform::fitWithAspect(c.width, c.height, 2 * c.windowWidth, 2 * c.windowHeight);
        EXPECT_EQ(drawable.x, 2 * logical.x) << c.windowWidth << "x" << c.windowHeight;
        EXPECT_EQ(drawable.y, 2 * logical.y) << c.windowWidth << "x" << c.windowHeight;
        EXPECT_EQ(drawable.width, 2 * logical.width) << c.windowWidth << "x" << c.windowHeight;
        EXPECT_EQ(drawable.height, 2 * logical.height) << c.windowWidth << "x" << c.windowHeight;
    }
}

// The times are sorted first. For 1..20 the median is the mean of 10 and 11, 10.5. The
// nearest-rank p95 takes rank ceil(0.95 * 20) = 19, which is 19 ms. The rate is 20 frames / 2.0 s
// = 10.
TEST(FrameStatistics, MedianNearestRankP95MaxAndRate) {
    std::vector<double> times;
    for (int i = 20; i >= 1; --i) times.push_back(i);  // 1..20 ms, unsorted
    app::FrameStatistics stats = app::summariseFrameTimes(times, 2.0);
    EXPECT_EQ(stats.frames, 20u);
    EXPECT_DOUBLE_EQ(stats.medianMs, 10.5);
    EXPECT_DOUBLE_EQ(stats.p95Ms, 19.0);
    EXPECT_DOUBLE_EQ(stats.maxMs, 20.0);
    EXPECT_DOUBLE_EQ(stats.framesPerSecond, 10.0);

    // With three times sorted as 1, 5, 300, the median is the middle 5, and p95 takes rank
    // ceil(2.85) = 3, which is 300.
    stats = app::summariseFrameTimes({5.0, 1.0, 300.0}, 0.5);
    EXPECT_DOUBLE_EQ(stats.medianMs, 5.0);
    EXPECT_DOUBLE_EQ(stats.p95Ms, 300.0);
    // An empty list still gives a summary, with zero frames.
    EXPECT_EQ(app::summariseFrameTimes({}, 1.0).frames, 0u);
}

}  // namespace
