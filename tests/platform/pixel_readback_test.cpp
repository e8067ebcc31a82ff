// Frames read back through the ring of pixel buffers (and without one, where
// the GL has none) come out whole, in the order drawn, each under its own tag,
// and only once the ring is full unless it is being drained.
#include <gtest/gtest.h>

#include <vector>

#include "platform/gl.h"
#include "platform/pixel_readback.h"
#include "tests/support/gl_test_context.h"

namespace {

// Frame n is one flat colour of its own.
uint8_t redOf(uint64_t n) { return static_cast<uint8_t>(20 + 30 * n); }
uint8_t greenOf(uint64_t n) { return static_cast<uint8_t>(250 - 25 * n); }

void drawFrame(uint64_t n) {
    glDisable(GL_SCISSOR_TEST);
    glClearColor(redOf(n) / 255.0f, greenOf(n) / 255.0f, 7 / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
}

}  // namespace

TEST(PixelReadback, FramesComeOutInOrderWholeAndTagged) {
    constexpr uint32_t kWidth = 48, kHeight = 20;
    constexpr uint64_t kFrames = 7;
    if (!testsupport::useHeadlessGl(kWidth, kHeight)) GTEST_SKIP() << "no headless GL";
    ASSERT_TRUE(platform::pixelBuffersAvailable());
    for (const unsigned ring : {0u, 1u, 2u, 3u}) {
        SCOPED_TRACE("ring of " + std::to_string(ring));
        platform::PixelReadback readback;
        readback.start(kWidth, kHeight, ring);
        std::vector<uint64_t> order;
        auto check = [&](const std::vector<uint8_t>& rgba, uint64_t tag) {
            order.push_back(tag);
            ASSERT_EQ(rgba.size(), size_t{kWidth} * kHeight * 4);
            size_t wrong = 0;
            for (size_t i = 0; i < rgba.size(); i += 4)
                wrong += rgba[i] != redOf(tag) || rgba[i + 1] != greenOf(tag) || rgba[i + 2] != 7;
            EXPECT_EQ(wrong, 0u) << "frame " << tag;
        };
        std::vector<uint8_t> rgba;
        uint64_t tag = 0;
        for (uint64_t n = 0; n < kFrames; ++n) {
            drawFrame(n);
            readback.request(testsupport::boundTarget(), n);
            // A bound pack buffer would take every other read in the program.
            GLint packBuffer = -1;
            glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &packBuffer);
            EXPECT_EQ(packBuffer, 0);
            // The next frame is drawn before this one's copy is looked at.
            const bool ready = readback.take(rgba, tag, false);
            EXPECT_EQ(ready, n + 1 >= ring) << "after frame " << n;
            if (ready) check(rgba, tag);
        }
        while (readback.take(rgba, tag, true)) check(rgba, tag);
        std::vector<uint64_t> expected;
        for (uint64_t n = 0; n < kFrames; ++n) expected.push_back(n);
        EXPECT_EQ(order, expected);
        readback.stop();
    }
}
