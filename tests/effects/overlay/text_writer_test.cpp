// TextWriter: the word windows, the per-frame factors, sampling a rendered word
// into particles, and the particles contracting onto the word on screen.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/counted_alloc.h"
#include "core/settings.h"
#include "effects/overlay/text_writer.h"
#include "platform/gl.h"
#include "tests/effects/overlay/overlay_fixtures.h"
#include "tests/support/gl_test_context.h"

using namespace overlay;

// The cases show word 0 owning the open window (16500, 17500). Both edges give no word, and f =
// start + 1000 - t, falling from 999 at 16501 to 1 at 17499. The last case wraps to UINT32_MAX and
// finds no word.
TEST(TextWriterWindows, EachWordOwnsTheOpenSecondAfterItsStart) {
    struct Case {
        uint32_t t;
        uint32_t word;
        float f;
    };
    const Case cases[] = {
        {0, kNoTextWord, 0},         {16500, kNoTextWord, 0}, {16501, 0, 999},  {17000, 0, 500},
        {17499, 0, 1},               {17500, kNoTextWord, 0}, {17501, 1, 999},  {19499, 2, 1},
        {19500, kNoTextWord, 0},     {32500, kNoTextWord, 0}, {32501, 3, 999},  {34499, 4, 1},
        {47001, 5, 999},             {48500, 6, 500},         {49999, 7, 1},    {50000, kNoTextWord, 0},
        {151001, 8, 999},            {152999, 9, 1},          {153000, kNoTextWord, 0},
        {0u - 1u, kNoTextWord, 0},  // a current entry before its start
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        ASSERT_EQ(textWordAt(c.t), c.word);
        if (c.word != kNoTextWord) {
            // The frame is computed from the word's own window start, looked up by index.
            EXPECT_EQ(textWordFrame(textWordWindowStartMs[c.word], c.t).f, c.f);
        }
    }
    EXPECT_STREQ(textWords[0], "morvane");
    EXPECT_STREQ(textWords[9], "now");
}

// The checks give e = 1 + f/400 (999 gives 3.4975) and b = |cos(f/100)| * (0.9 - 0.0003 f). At f =
// 999 the brightness factor is 0.9 - 0.2997.
TEST(TextWriterWindows, ScaleAndFlickeringBrightness) {
    const WordFrame first = textWordFrame(16500, 16501);  // f = 999
    EXPECT_FLOAT_EQ(first.e, 3.4975f);
    EXPECT_NEAR(first.b, std::fabs(std::cos(9.99)) * (0.9 - 0.2997), 1e-5);
    EXPECT_NEAR(first.b, 0.507, 0.001);
    const WordFrame last = textWordFrame(16500, 17499);  // f = 1
    EXPECT_FLOAT_EQ(last.e, 1.0025f);
    EXPECT_NEAR(last.b, 0.8997, 0.0001);
    const WordFrame middle = textWordFrame(16500, 17000);  // f = 500
    EXPECT_NEAR(middle.b, std::fabs(std::cos(5.0)) * 0.75, 1e-5);
    EXPECT_NEAR(middle.b, 0.213, 0.001);
    // f = 157 puts f/100 near pi/2, where the cosine is nearly zero. The same happens near f = 471
    // and f = 785.
    EXPECT_LT(textWordFrame(16500, 16500 + 1000 - 157).b, 0.01f);  // one of the three dark moments
}

// Only even columns of even rows of the 256 x 256 image are sampled, and any non-zero pixel
// counts. Sampled coordinates are scaled to the 640 x 480 screen: x * 2.5 and y * 1.875. So
// (128,182) lands at (320, 341.25).
TEST(TextWriterSampling, EverySecondPixelOfEverySecondRowStretchedOverTheScreen) {
    std::vector<uint32_t> image(256 * 256, 0);
    auto at = [&](int x, int y) -> uint32_t& { return image[y * 256 + x]; };
    at(128, 182) = 0x00010101;  // the faintest ink counts
    at(130, 184) = 0x00FFFFFF;
    at(129, 184) = 0x00FFFFFF;  // odd column: not sampled
    at(128, 183) = 0x00FFFFFF;  // odd row: not sampled
    // Only the top byte is set, yet the pixel still counts as lit.
    at(0, 0) = 0xFF000000;      // any non-zero 32-bit value counts
    static WordParticles word;
    sampleWordImage(image.data(), 640, 480, word);
    ASSERT_EQ(word.count, 3u);
    // Row-major from the top: (0,0), (128,182), (130,184).
    EXPECT_EQ(word.particles[0].homeX, 0.0f);
    EXPECT_EQ(word.particles[1].homeX, 320.0f);
    EXPECT_EQ(word.particles[1].homeY, 341.25f);
    EXPECT_EQ(word.particles[2].homeX, 325.0f);
    EXPECT_EQ(word.particles[2].homeY, 345.0f);
    EXPECT_FLOAT_EQ(word.centroidX, (0.0f + 320.0f + 325.0f) / 3.0f);
    EXPECT_FLOAT_EQ(word.centroidY, (0.0f + 341.25f + 345.0f) / 3.0f);

    std::fill(image.begin(), image.end(), 0u);
    sampleWordImage(image.data(), 640, 480, word);
    EXPECT_EQ(word.count, 0u);  // nothing lit: no particles

    std::fill(image.begin(), image.end(), 1u);
    sampleWordImage(image.data(), 640, 480, word);
    // With every pixel lit there are 128 samples per sampled row. The last kept sample, index 3999
    // here, lies on sample row 31, which is image row 62, so its home Y is 116.25.
    EXPECT_EQ(word.count, kWordParticleCapacity);  // the samples beyond the capacity are dropped
    EXPECT_EQ(word.particles[kWordParticleCapacity - 1].homeY, static_cast<float>(2 * (3999 / 128)) * 1.875f);
}

// The words are loaded once for the whole suite, from the synthetic flare image instead of the
// archive. The static flag keeps that state across tests, so a test that edits it must put it
// back.
class TextWriterGl : public ::testing::Test {
protected:
    void SetUp() override {
        core::resetAppSettings();
        if (!testsupport::useHeadlessGl(640, 480)) GTEST_SKIP() << "no headless GL";
        overlaytest::resetGlState();
        if (!loaded) {
            const int64_t liveBefore = core::countedLiveBytes();
            const std::vector<uint8_t> image = overlaytest::syntheticFlareImage();
            textWriterLoadFrom(image.data(), static_cast<uint32_t>(image.size()));
            // Net live bytes after loading, so a nonzero value means word images were kept.
            liveAfterLoad = core::countedLiveBytes() - liveBefore;
            loaded = true;
        }
    }

    // Starts each frame from the fixture's clean GL state and returns the screen as RGB rows.
    std::vector<uint8_t> drawFrame(uint32_t t) {
        overlaytest::resetGlState();
        textWriterPrepare();
        textWriterDraw(t);
        return testsupport::readPixelsRgb();
    }

    static inline bool loaded = false;
    static inline int64_t liveAfterLoad = 0;
};

TEST_F(TextWriterGl, LoadTurnsEveryWordIntoParticlesAcrossTheLowerScreen) {
    EXPECT_EQ(liveAfterLoad, 0);  // the ten word images are released
    for (uint32_t i = 0; i < kTextWordCount; ++i) {
        SCOPED_TRACE(textWords[i]);
        const WordParticles& word = textWriterState().words[i];
        EXPECT_GT(word.count, 20u);
        EXPECT_LE(word.count, 3328u);
        for (uint32_t p = 0; p < word.count; ++p) {
            // Homes stay within 71% to 91% of the screen height, from 340.8 to 436.8 pixels.
            ASSERT_GE(word.particles[p].homeY, 0.71f * 480.0f);
            ASSERT_LE(word.particles[p].homeY, 0.91f * 480.0f);
        }
        EXPECT_NEAR(word.centroidX, 320.0f, 40.0f);  // centred, give or take the letters' weight
    }
    // Longer words yield more particles.
    EXPECT_GT(textWriterState().words[3].count, textWriterState().words[2].count);
}

TEST_F(TextWriterGl, ParticlesContractOntoTheWord) {
    const WordParticles& word = textWriterState().words[2];  // "oz9": narrow enough to stay on screen
    float left = 1e9f, right = -1e9f, top = 1e9f, bottom = -1e9f;
    for (uint32_t p = 0; p < word.count; ++p) {
        left = std::min(left, word.particles[p].homeX);
        right = std::max(right, word.particles[p].homeX);
        top = std::min(top, word.particles[p].homeY);
        bottom = std::max(bottom, word.particles[p].homeY);
    }
    // Word 2's window begins at 18500, so these two times are its f = 999 and f = 1 frames.
    const overlaytest::Box start = overlaytest::litBox(drawFrame(18501), 640, 480, 4);
    const overlaytest::Box end = overlaytest::litBox(drawFrame(19499), 640, 480, 4);
    ASSERT_GT(end.count, 500);
    // At the end each sprite covers current - 10e .. current + 15e around its home.
    EXPECT_NEAR(end.left, left - 10.0f, 4.0f);
    EXPECT_NEAR(end.right, right + 15.0f, 4.0f);
    EXPECT_NEAR(end.top, top - 10.0f, 4.0f);
    EXPECT_NEAR(end.bottom, bottom + 15.0f, 4.0f);
    // At the start the word stands about three times as large about its centroid.
    EXPECT_GT(start.width(), 2 * end.width());
    EXPECT_GT(start.height(), 2 * end.height());
    // The word is scaled about its centroid, so the centre of the lit box barely moves while the
    // size shrinks.
    EXPECT_NEAR((start.left + start.right) / 2.0, (end.left + end.right) / 2.0, 12.0);
}

TEST_F(TextWriterGl, OutsideTheWindowsNothingIsDrawn) {
    // These times include window edges, a gap between windows, the end and a wrapped time before
    // the start.
    for (uint32_t t : {0u, 16500u, 17500u, 25000u, 153000u, 0u - 5u}) {
        SCOPED_TRACE(t);
        const std::vector<uint8_t> frame = drawFrame(t);
        EXPECT_EQ(overlaytest::litBox(frame, 640, 480, 0).count, 0);
        EXPECT_EQ(textWriterState().currentWord, kNoTextWord);
        // Even when nothing is drawn, the draw leaves depth testing on and blending off.
        EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
        EXPECT_FALSE(glIsEnabled(GL_BLEND));
    }
    drawFrame(48500);
    EXPECT_EQ(textWriterState().currentWord, 6u);
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    GLint frontFace = 0;
    glGetIntegerv(GL_FRONT_FACE, &frontFace);
    EXPECT_EQ(frontFace, GL_CW);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A particle's current position is centroid + (home - centroid) * (1 + 0.002 f), which is 2.998 at
// f = 999. A particle on the centroid has a zero offset and therefore does not move.
TEST_F(TextWriterGl, AParticleOnTheCentroidStaysPut) {
    WordParticles& word = textWriterState().words[2];
    // The words are shared suite state, so the edited word is copied here and restored at the end.
    const WordParticles saved = word;
    word.count = 2;
    word.centroidX = 300.0f;
    word.centroidY = 360.0f;
    word.particles[0] = {300.0f, 360.0f, 0.0f, 0.0f};
    word.particles[1] = {310.0f, 350.0f, 0.0f, 0.0f};
    drawFrame(18501);  // f = 999
    EXPECT_EQ(word.particles[0].currentX, 300.0f);
    EXPECT_EQ(word.particles[0].currentY, 360.0f);
    EXPECT_NEAR(word.particles[1].currentX, 300.0f + 10.0f * 2.998f, 1e-3f);
    EXPECT_NEAR(word.particles[1].currentY, 360.0f - 10.0f * 2.998f, 1e-3f);
    word = saved;
}
