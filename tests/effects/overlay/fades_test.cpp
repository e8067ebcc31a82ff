// Null, Flash and the four fades, drawn in a headless context over a known
// picture and read back: the level each fade reaches at chosen local times,
// the unclamped fraction outside 0..1000 ms, and the GL state left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "core/settings.h"
#include "effects/overlay/fades.h"
#include "platform/gl.h"
#include "tests/support/gl_test_context.h"

namespace {

constexpr uint32_t kWidth = 40;
constexpr uint32_t kHeight = 30;
constexpr uint32_t kBeforeStart200 = 4294967096u;  // 200 ms before the entry's start

class Fades : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testsupport::useHeadlessGl(kWidth, kHeight)) GTEST_SKIP() << "no headless GL";
        core::resetAppSettings();
        core::appSettings.screenWidth = kWidth;
        core::appSettings.screenHeight = kHeight;
        glDisable(GL_SCISSOR_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
    }
    void TearDown() override { core::resetAppSettings(); }

    // The frame before the fade: a uniform grey (what earlier entries drew).
    static void fillWith(float level) {
        glClearColor(level, level, level, 1.0f);
        glClearDepth(0.5);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    // Every pixel within two levels of the expected grey.
    static void expectUniform(int expected, const char* what) {
        const std::vector<uint8_t> rgb = testsupport::readPixelsRgb();
        int worst = 0;
        for (uint8_t v : rgb) worst = std::max(worst, std::abs(static_cast<int>(v) - expected));
        EXPECT_LE(worst, 2) << what << ": expected " << expected << ", centre pixel "
                            << testsupport::pixelAt(kWidth / 2, kHeight / 2).r;
    }
};

TEST(FadeFraction, IsUnclampedAndUnsigned) {
    EXPECT_EQ(overlay::fadeFraction(0), 1.0f);
    EXPECT_EQ(overlay::fadeFraction(500), 0.5f);
    EXPECT_EQ(overlay::fadeFraction(1000), 0.0f);
    EXPECT_FLOAT_EQ(overlay::fadeFraction(250), 0.75f);
    // After 1000 ms the difference wraps: about 4.29 million.
    EXPECT_FLOAT_EQ(overlay::fadeFraction(1001), 4294967.295f);
    // k ms before the start: (1000 + k) / 1000.
    EXPECT_FLOAT_EQ(overlay::fadeFraction(kBeforeStart200), 1.2f);
}

struct FadeCase {
    const char* name;
    void (*draw)(uint32_t);
    float picture;  // grey of the frame before the fade
    uint32_t localTimeMs;
    int expected;  // grey after it, 0..255
};

class FadeTable : public Fades, public ::testing::WithParamInterface<FadeCase> {};

TEST_P(FadeTable, GivesTheExpectedGrey) {
    const FadeCase& c = GetParam();
    fillWith(c.picture);
    c.draw(c.localTimeMs);
    expectUniform(c.expected, c.name);
}

INSTANTIATE_TEST_SUITE_P(
    Levels, FadeTable,
    ::testing::Values(
        // Halfway: multiplying fades halve, additive ones add 0.5.
        FadeCase{"ToBlackHalfway", overlay::fadeToBlackDraw, 1.0f, 500, 128},
        FadeCase{"ToBlackHalfwayOnGrey", overlay::fadeToBlackDraw, 0.8f, 500, 102},
        FadeCase{"FromWhiteHalfwayOnBlack", overlay::fadeFromWhiteDraw, 0.0f, 500, 128},
        FadeCase{"FromWhiteHalfwayOnGrey", overlay::fadeFromWhiteDraw, 0.2f, 500, 179},
        FadeCase{"ToWhiteQuarter", overlay::fadeToWhiteDraw, 0.0f, 250, 64},
        FadeCase{"FromBlackQuarterOnWhite", overlay::fadeFromBlackDraw, 1.0f, 250, 64},
        // At 1000 ms: FromWhite and FromBlack leave the picture, ToWhite is white, ToBlack black.
        FadeCase{"FromWhiteAtEnd", overlay::fadeFromWhiteDraw, 0.4f, 1000, 102},
        FadeCase{"ToWhiteAtEnd", overlay::fadeToWhiteDraw, 0.4f, 1000, 255},
        FadeCase{"FromBlackAtEnd", overlay::fadeFromBlackDraw, 0.4f, 1000, 102},
        FadeCase{"ToBlackAtEnd", overlay::fadeToBlackDraw, 0.4f, 1000, 0},
        // At 0 ms: FromBlack is black, ToWhite leaves the picture, FromWhite is white.
        FadeCase{"FromBlackAtStart", overlay::fadeFromBlackDraw, 0.4f, 0, 0},
        FadeCase{"ToWhiteAtStart", overlay::fadeToWhiteDraw, 0.4f, 0, 102},
        FadeCase{"FromWhiteAtStart", overlay::fadeFromWhiteDraw, 0.4f, 0, 255},
        FadeCase{"ToBlackAtStart", overlay::fadeToBlackDraw, 0.4f, 0, 102},
        // Past 1000 ms the level clamps as at 0 ms.
        FadeCase{"ToBlackAfterEnd", overlay::fadeToBlackDraw, 0.4f, 1001, 102},
        FadeCase{"FromBlackAfterEnd", overlay::fadeFromBlackDraw, 0.4f, 1001, 0},
        FadeCase{"FromWhiteAfterEnd", overlay::fadeFromWhiteDraw, 0.4f, 1400, 255},
        // 200 ms before the start, u = 1.2.
        FadeCase{"FromWhiteBeforeStart", overlay::fadeFromWhiteDraw, 0.4f, kBeforeStart200, 255},
        FadeCase{"ToBlackBeforeStart", overlay::fadeToBlackDraw, 0.4f, kBeforeStart200, 102},
        FadeCase{"FromBlackBeforeStart", overlay::fadeFromBlackDraw, 0.4f, kBeforeStart200, 0},
        FadeCase{"ToWhiteBeforeStart", overlay::fadeToWhiteDraw, 0.4f, kBeforeStart200, 102},
        // Null draws nothing.
        FadeCase{"Null", effects::noOperation, 0.4f, 500, 102}),
    [](const ::testing::TestParamInfo<FadeCase>& param) { return std::string(param.param.name); });

TEST_F(Fades, FlashClearsColourToWhiteAndLeavesDepth) {
    fillWith(0.25f);
    overlay::flashDraw(12345);
    expectUniform(255, "Flash");
    float depth = 0.0f;
    glReadPixels(3, 3, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    EXPECT_NEAR(depth, 0.5f, 1e-3f);
    GLfloat clear[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_EQ(clear[0], 1.0f);  // the clear colour stays white
    EXPECT_EQ(clear[3], 1.0f);

    // A fade after the flash in the same frame works on the white.
    overlay::fadeToBlackDraw(750);
    expectUniform(64, "Flash then FadeToBlack at 750 ms");
}

TEST_F(Fades, QuadLeavesMatricesAndDocumentedState) {
    GLint projectionDepth = 0, modelviewDepth = 0;
    glMatrixMode(GL_PROJECTION);
    glTranslatef(0.3f, 0.0f, 0.0f);  // a projection the quad must not be drawn through
    glMatrixMode(GL_TEXTURE);        // the quad selects its matrices itself
    glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &projectionDepth);
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &modelviewDepth);
    glEnable(GL_LIGHTING);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_COLOR_MATERIAL);
    glDisable(GL_DEPTH_TEST);
    fillWith(0.0f);

    overlay::drawFullScreenQuad(1.0f, GL_ONE, GL_ZERO);
    expectUniform(255, "a level-1 quad covers every pixel");

    GLint depthAfter = 0, mode = 0;
    glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &depthAfter);
    EXPECT_EQ(depthAfter, projectionDepth);
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depthAfter);
    EXPECT_EQ(depthAfter, modelviewDepth);
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_MODELVIEW);
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_FALSE(glIsEnabled(GL_COLOR_MATERIAL));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    GLfloat projection[16];
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    EXPECT_FLOAT_EQ(projection[12], 0.3f);  // restored
}

}  // namespace
