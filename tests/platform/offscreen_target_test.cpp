// The offscreen target stands in for the back buffer: what is drawn there must
// read back exactly, top row first.
#include <gtest/gtest.h>

#include "platform/gl.h"
#include "tests/support/gl_test_context.h"

TEST(OffscreenTarget, ReadsBackTopRowFirst) {
    if (!testsupport::useHeadlessGl(64, 32)) GTEST_SKIP() << "no headless GL";
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    // Paint the top 8 rows red: GL's window origin is the bottom left.
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 24, 64, 8);
    glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);

    std::vector<uint8_t> rgb = testsupport::readPixelsRgb();
    ASSERT_EQ(rgb.size(), 64u * 32u * 3u);
    EXPECT_EQ(rgb[0], 255);  // top-left pixel is red
    EXPECT_EQ(rgb[2], 0);
    const size_t bottom = (31u * 64u) * 3u;
    EXPECT_EQ(rgb[bottom], 0);  // bottom-left pixel is blue
    EXPECT_EQ(rgb[bottom + 2], 255);
    auto top = testsupport::pixelAt(10, 3);
    EXPECT_EQ(top.r, 255);
    auto low = testsupport::pixelAt(10, 30);
    EXPECT_EQ(low.b, 255);
}
