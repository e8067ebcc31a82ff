// The loading screen in a headless GL context: the picture, the three strips
// of the bar at their coordinates for several progress values, and the GL
// state it leaves.
#include <gtest/gtest.h>

#include <cmath>

#include "core/counted_alloc.h"
#include "app/loading_screen.h"
#include "core/progress.h"
#include "core/settings.h"
#include "platform/gl.h"
#include "tests/support/asset_fixtures.h"
#include "tests/support/gl_test_context.h"

namespace {

// Square, so that 0.006 of normalised device coordinates is 3 pixels.
constexpr uint32_t kSide = 1000;

class LoadingScreenGl : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testsupport::useHeadlessGl(kSide, kSide)) GTEST_SKIP() << "no headless GL";
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
    }
    void TearDown() override {
        core::loadProgress = core::kInitialLoadProgress;
        core::resetAppSettings();
    }

    // The grey level at a point given in normalised device coordinates.
    int greyAt(float x, float y) const {
        const uint32_t column = uint32_t((x + 1.0f) * 0.5f * kSide);
        const uint32_t row = uint32_t((1.0f - y) * 0.5f * kSide);
        const size_t i = (size_t(row) * kSide + column) * 3;
        EXPECT_EQ(frame_[i], frame_[i + 1]);
        return frame_[i];
    }

    void draw(float progress) {
        core::loadProgress = progress;
        app::drawLoadingScreen();
        frame_ = testsupport::readPixelsRgb();
    }

    std::vector<uint8_t> frame_;
};

TEST_F(LoadingScreenGl, TheBarsStripsFollowLoadProgress) {
    testsupport::ShowArchive archive({{"data\\load\\loading.jpg", testsupport::solidJpeg(128, 128, 100, 0, 0, 1)}});
    app::loadLoadingTexture();
    ASSERT_NE(app::loadingTexture, 0u);

    constexpr int kLight = 204;  // 0.8
    constexpr float kFillMiddle = -0.84f;
    for (float progress : {-0.806f, -0.756f, 0.7f}) {
        SCOPED_TRACE("loadProgress " + std::to_string(progress));
        draw(progress);
        // The fill's right end is loadProgress - 0.02 in bar units, at 1.1 x + 0.1 on screen.
        const float fillEnd = 1.1f * (progress - 0.02f) + 0.1f;
        EXPECT_NEAR(greyAt(fillEnd - 0.006f, kFillMiddle), kLight, 1);
        EXPECT_NEAR(greyAt(fillEnd + 0.006f, kFillMiddle), 0, 1);
        EXPECT_NEAR(greyAt(-0.862f, kFillMiddle), kLight, 1);  // the fill starts at -0.868
        EXPECT_NEAR(greyAt(-0.874f, kFillMiddle), 0, 1);       // inner strip
        EXPECT_NEAR(greyAt(-0.885f, kFillMiddle), kLight, 1);  // frame strip, -0.89 to -0.879
        EXPECT_NEAR(greyAt(0.864f, kFillMiddle), kLight, 1);   // frame strip, 0.859 to 0.87
        EXPECT_NEAR(greyAt(0.0f, -0.807f), kLight, 1);         // frame strip, -0.81 to -0.804
        EXPECT_NEAR(greyAt(0.0f, -0.815f), 0, 1);              // inner strip above the fill
        EXPECT_NEAR(greyAt(0.0f, -0.8f), 100, 3);              // the picture
        EXPECT_NEAR(greyAt(-0.95f, 0.9f), 100, 3);
        EXPECT_NEAR(greyAt(0.95f, -0.95f), 100, 3);
    }
}

TEST_F(LoadingScreenGl, AMissingPictureLeavesABlackScreenWithTheBar) {
    testsupport::ShowArchive archive({});
    core::runOptions.verbosity = 0;
    const int64_t liveBefore = core::countedLiveBytes();
    app::loadLoadingTexture();
    EXPECT_EQ(core::countedLiveBytes(), liveBefore);
    draw(0.0f);
    EXPECT_EQ(greyAt(0.0f, 0.5f), 0);
    EXPECT_NEAR(greyAt(0.0f, -0.84f), 204, 1);
}

TEST_F(LoadingScreenGl, LeavesTheMatrixStacksAsFoundAndItsSwitchesOff) {
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_LIGHTING);
    glEnable(GL_BLEND);
    glEnable(GL_CULL_FACE);
    GLint depthBefore = 0;
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depthBefore);
    app::drawLoadingScreen();
    GLint depthAfter = 0, frontFace = 0;
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depthAfter);
    glGetIntegerv(GL_FRONT_FACE, &frontFace);
    EXPECT_EQ(depthAfter, depthBefore);
    EXPECT_EQ(frontFace, GL_CW);
    for (GLenum capability : {GL_DEPTH_TEST, GL_LIGHTING, GL_BLEND, GL_CULL_FACE, GL_TEXTURE_2D}) {
        EXPECT_FALSE(glIsEnabled(capability)) << capability;
    }
    glFrontFace(GL_CCW);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

}  // namespace
