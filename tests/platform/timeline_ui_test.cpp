// The timeline panel on a headless GL target: what the mouse does to it (a
// click between two frames, a drag, the wheel's zoom around the pointer, the
// view following the play head), what the pointer hovers, and that drawing
// it leaves the GL state as found.
#include "platform/timeline_ui.h"

#include <gtest/gtest.h>

#include "platform/gl.h"
#include "tests/support/gl_test_context.h"

namespace {

constexpr int kWidth = 640, kHeight = 480;

platform::TimelineUiContent twoRows() {
    platform::TimelineUiContent content;
    content.spanMs = 20000;
    platform::TimelineUiBox flare{0, 10000, "show.dat:3: FXTIME FlareFX 0 10000", false, {}, {}};
    flare.ticks.push_back({4000, "show.dat:4: FXCOMMAND FlareFX 4000 100 0 0 0"});
    content.rows.push_back({"FlareFX", {flare}});
    content.rows.push_back({"Flash", {{12000, 20000, "show.dat:5: FXTIME Flash 12000 8000", true, {}, {}}}});
    content.loudness.assign(2000, 0.5f);
    return content;
}

platform::DisplayEvent mouse(platform::DisplayEvent::Kind kind, float x, float y, bool pressed = false, int wheel = 0) {
    platform::DisplayEvent event;
    event.kind = kind;
    event.x = static_cast<int32_t>(x);
    event.y = static_cast<int32_t>(y);
    event.button = 1;
    event.pressed = pressed;
    event.wheel = wheel;
    return event;
}

class TimelineUi : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testsupport::useHeadlessGl(kWidth, kHeight)) GTEST_SKIP() << "no headless GL";
        platform::resetTimelineUiView();
        layout_ = platform::timelineUiLayout(kWidth, kHeight, 2);
    }
    void TearDown() override { platform::closeTimelineUi(); }
    platform::TimelineUiAction frame() { return platform::drawTimelineUi(content_, kWidth, kHeight); }
    float xOf(double ms) const {
        uint32_t start = 0, end = 0;
        platform::timelineUiView(start, end);
        return layout_.trackLeft + static_cast<float>((ms - start) / (end - start)) * (layout_.trackRight - layout_.trackLeft);
    }
    float rowY(int row) const { return layout_.rowsTop + layout_.rowHeight * (static_cast<float>(row) + 0.5f); }

    platform::TimelineUiContent content_ = twoRows();
    platform::TimelineUiLayout layout_;
};

TEST_F(TimelineUi, AClickBetweenFramesSeeksAndADragSeeksOnlyOnChange) {
    frame();
    const float x = xOf(5000);
    // Pressed and released before the next frame: still a click, at the press.
    EXPECT_TRUE(platform::timelineUiMouse(mouse(platform::DisplayEvent::MouseButton, x, rowY(0), true)));
    EXPECT_TRUE(platform::timelineUiMouse(mouse(platform::DisplayEvent::MouseButton, x + 50, rowY(0), false)));
    platform::TimelineUiAction action = frame();
    ASSERT_TRUE(action.seek);
    EXPECT_NEAR(action.seekMs, 5000, 40);
    EXPECT_FALSE(frame().seek) << "released: no more seeks";

    // A drag: a seek per change of the time under the pointer.
    platform::timelineUiMouse(mouse(platform::DisplayEvent::MouseButton, xOf(2000), layout_.loudnessTop + 5, true));
    EXPECT_NEAR(frame().seekMs, 2000, 40);
    EXPECT_FALSE(frame().seek) << "the pointer has not moved";
    platform::timelineUiMouse(mouse(platform::DisplayEvent::MouseMotion, xOf(9000), 10));  // off the panel, still dragging
    action = frame();
    EXPECT_TRUE(action.seek);
    EXPECT_NEAR(action.seekMs, 9000, 40);
    platform::timelineUiMouse(mouse(platform::DisplayEvent::MouseButton, xOf(9000), 10, false));
    frame();

    // Over the show's picture, the mouse is not the panel's.
    EXPECT_FALSE(platform::timelineUiMouse(mouse(platform::DisplayEvent::MouseButton, 300, 40, true)));
    EXPECT_FALSE(frame().seek);
    platform::timelineUiMouse(mouse(platform::DisplayEvent::MouseButton, 300, 40, false));
}

TEST_F(TimelineUi, TheWheelZoomsAroundThePointerAndTheViewFollowsThePlayHead) {
    frame();
    const float x = xOf(5000);
    platform::timelineUiMouse(mouse(platform::DisplayEvent::MouseMotion, x, rowY(1)));
    EXPECT_TRUE(platform::timelineUiMouse(mouse(platform::DisplayEvent::MouseWheel, x, rowY(1), false, 5)));
    frame();
    uint32_t start = 0, end = 0;
    platform::timelineUiView(start, end);
    EXPECT_LT(end - start, 20000u * 4 / 10) << "five notches in";
    EXPECT_NEAR(xOf(5000), x, 1.0f) << "the time under the pointer stays under it";
    // Zoomed out as far as it goes: the whole span, never beyond it.
    platform::timelineUiMouse(mouse(platform::DisplayEvent::MouseWheel, x, rowY(1), false, -40));
    frame();
    platform::timelineUiView(start, end);
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, 20000u);

    // Zoomed in, a play head out of view brings the view to it.
    platform::timelineUiMouse(mouse(platform::DisplayEvent::MouseWheel, xOf(1000), rowY(1), false, 8));
    frame();
    content_.playHeadMs = 15000;
    frame();
    platform::timelineUiView(start, end);
    EXPECT_LE(start, 15000u);
    EXPECT_GE(end, 15000u);
}

TEST_F(TimelineUi, ThePointerNamesTheTickBeforeTheBoxAndGivesItsTime) {
    frame();
    const struct {
        float x, y;
        const char* hovered;
    } cases[] = {
        {xOf(4000), rowY(0), "show.dat:4: FXCOMMAND FlareFX 4000 100 0 0 0"},
        {xOf(7000), rowY(0), "show.dat:3: FXTIME FlareFX 0 10000"},
        {xOf(15000), rowY(1), "show.dat:5: FXTIME Flash 12000 8000"},
        {xOf(11000), rowY(0), ""},  // between boxes
        {xOf(7000), 20, ""},        // over the picture
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hovered);
        platform::timelineUiMouse(mouse(platform::DisplayEvent::MouseMotion, c.x, c.y));
        const platform::TimelineUiAction action = frame();
        EXPECT_EQ(action.hovered, c.hovered);
        EXPECT_EQ(action.pointerOnTrack, c.y > layout_.panelTop);
    }
    platform::timelineUiMouse(mouse(platform::DisplayEvent::MouseMotion, xOf(7000), rowY(1)));
    EXPECT_NEAR(frame().pointerMs, 7000, 40);
}

TEST_F(TimelineUi, DrawsOverTheBottomAndLeavesTheGlStateAsFound) {
    glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glMatrixMode(GL_TEXTURE);
    glEnable(GL_DEPTH_TEST);
    glEnableClientState(GL_NORMAL_ARRAY);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_BLEND);
    glViewport(0, 0, 320, 240);
    frame();

    GLint matrixMode = 0, unpack = 0, viewport[4] = {};
    glGetIntegerv(GL_MATRIX_MODE, &matrixMode);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpack);
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(matrixMode, GL_TEXTURE);
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_TRUE(glIsEnabled(GL_NORMAL_ARRAY));
    EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
    EXPECT_EQ(unpack, 1);
    EXPECT_EQ(viewport[2], 320);
    glMatrixMode(GL_MODELVIEW);
    glDisable(GL_DEPTH_TEST);
    glDisableClientState(GL_NORMAL_ARRAY);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glViewport(0, 0, kWidth, kHeight);

    // The picture above the panel is untouched; the panel darkens what is under it.
    EXPECT_EQ(testsupport::pixelAt(320, 100).r, 255);
    EXPECT_LT(testsupport::pixelAt(320, static_cast<uint32_t>(layout_.panelTop) + 4).r, 128);
}

}  // namespace
