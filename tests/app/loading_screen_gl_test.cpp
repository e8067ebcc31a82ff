// The loading screen in a headless GL context: the picture, the three strips
// of the bar at their coordinates for several progress values, repaints that
// copy the picture the first one drew, and the GL state it leaves.
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>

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

// Later repaints copy the picture the first one drew; what a loader changes
// between repaints (here the viewport) must show as if each drew it anew.
TEST_F(LoadingScreenGl, RepaintsLookAsIfEachDrewThePictureAnew) {
    testsupport::ShowArchive archive({{"data\\load\\loading.jpg",
                                       testsupport::makeJpeg(256, 256, 1, [](uint32_t x, uint32_t y, uint8_t* out) {
                                           out[0] = static_cast<uint8_t>((x + 3 * y) / 4);
                                       })}});
    struct Step {
        float progress;
        GLint viewport[4];
    };
    constexpr GLint kFull = GLint(kSide), kHalf = GLint(kSide / 2);
    const Step steps[] = {{-0.806f, {0, 0, kFull, kFull}},       {-0.5f, {0, 0, kFull, kFull}},
                          {-0.3f, {0, 0, kHalf, kHalf}},         {0.0f, {kHalf, kHalf / 2, kHalf, kHalf}},
                          {0.3f, {kHalf, kHalf / 2, kHalf, kHalf}}, {0.7f, {0, 0, kFull, kFull}}};
    app::loadLoadingTexture();
    std::vector<std::vector<uint8_t>> repainted;
    for (const Step& step : steps) {
        glViewport(step.viewport[0], step.viewport[1], step.viewport[2], step.viewport[3]);
        draw(step.progress);
        repainted.push_back(frame_);
    }
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        app::loadLoadingTexture();  // a new picture: drawn, not copied
        const Step& step = steps[i];
        glViewport(step.viewport[0], step.viewport[1], step.viewport[2], step.viewport[3]);
        draw(step.progress);
        size_t differing = 0;
        for (size_t b = 0; b < frame_.size(); ++b) differing += frame_[b] != repainted[i][b];
        EXPECT_EQ(differing, 0u);
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(LoadingScreenGl, LeavesTheMatrixStacksAsFoundAndItsSwitchesOff) {
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_LIGHTING);
    glEnable(GL_BLEND);
    glEnable(GL_CULL_FACE);
    GLint depthBefore = 0;
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depthBefore);
    GLint drawBefore = 0, readBefore = 0, readBufferBefore = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawBefore);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readBefore);
    glGetIntegerv(GL_READ_BUFFER, &readBufferBefore);
    app::drawLoadingScreen();
    app::drawLoadingScreen();  // the second one copies the picture the first drew
    GLint drawAfter = 0, readAfter = 0, readBufferAfter = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawAfter);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readAfter);
    glGetIntegerv(GL_READ_BUFFER, &readBufferAfter);
    EXPECT_EQ(drawAfter, drawBefore);
    EXPECT_EQ(readAfter, readBefore);
    EXPECT_EQ(readBufferAfter, readBufferBefore);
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
