// Frames read back by the reading thread, through the ring of pixel buffers,
// and at once (where the GL has neither) come out whole, top row first, in the
// order drawn, each under its own tag; the ring of pixel buffers gives a frame
// only once it is full unless it is being drained. Requesting a frame leaves
// the drawing state as it found it.
#include <gtest/gtest.h>

#include <vector>

#include "platform/gl.h"
#include "platform/pixel_readback.h"
#include "tests/support/gl_test_context.h"

namespace {

// Frame n is two flat colours of its own: the top rows and the rest.
constexpr uint32_t kTopRows = 3;
uint8_t redOf(uint64_t n) { return static_cast<uint8_t>(20 + 30 * n); }
uint8_t greenOf(uint64_t n) { return static_cast<uint8_t>(250 - 25 * n); }
uint8_t blueAt(uint32_t row) { return row < kTopRows ? 200 : 7; }

void drawFrame(uint64_t n, uint32_t width, uint32_t height) {
    glDisable(GL_SCISSOR_TEST);
    glClearColor(redOf(n) / 255.0f, greenOf(n) / 255.0f, blueAt(kTopRows) / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    // GL counts rows from the bottom.
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, static_cast<GLint>(height - kTopRows), static_cast<GLsizei>(width), kTopRows);
    glClearColor(redOf(n) / 255.0f, greenOf(n) / 255.0f, blueAt(0) / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    // Left on, as an effect may leave it: the copy must take the whole frame all the same.
    glScissor(0, 0, 1, 1);
}

}  // namespace

TEST(PixelReadback, FramesComeOutInOrderWholeTopFirstAndTagged) {
    constexpr uint32_t kWidth = 48, kHeight = 20;
    constexpr uint64_t kFrames = 7;
    if (!testsupport::useHeadlessGl(kWidth, kHeight)) GTEST_SKIP() << "no headless GL";
    ASSERT_TRUE(platform::pixelBuffersAvailable());
    using Mode = platform::PixelReadback::Mode;
    struct Case {
        unsigned ring;
        bool buffersOnly;
        Mode mode;
    };
    const Case cases[] = {{0, false, Mode::Direct},  {1, true, Mode::Buffers}, {2, true, Mode::Buffers},
                          {3, true, Mode::Buffers},  {1, false, Mode::Thread}, {3, false, Mode::Thread}};
    for (const Case& c : cases) {
        SCOPED_TRACE("ring of " + std::to_string(c.ring) + (c.buffersOnly ? ", pixel buffers" : ""));
        platform::PixelReadback readback;
        readback.start(kWidth, kHeight, c.ring, c.buffersOnly);
        ASSERT_EQ(readback.mode(), c.mode);
        std::vector<uint64_t> order;
        auto check = [&](const std::vector<uint8_t>& rgba, uint64_t tag) {
            order.push_back(tag);
            ASSERT_EQ(rgba.size(), size_t{kWidth} * kHeight * 4);
            size_t wrong = 0;
            for (size_t i = 0; i < rgba.size(); i += 4) {
                const uint32_t row = static_cast<uint32_t>(i / 4 / kWidth);
                wrong += rgba[i] != redOf(tag) || rgba[i + 1] != greenOf(tag) || rgba[i + 2] != blueAt(row);
            }
            EXPECT_EQ(wrong, 0u) << "frame " << tag;
        };
        std::vector<uint8_t> rgba;
        uint64_t tag = 0;
        for (uint64_t n = 0; n < kFrames; ++n) {
            drawFrame(n, kWidth, kHeight);
            readback.request(testsupport::boundTarget(), n);
            // A bound pack buffer would take every other read in the program;
            // the drawing goes on into the same target, scissored as it was.
            GLint packBuffer = -1, drawn = -1, read = -1;
            glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &packBuffer);
            glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawn);
            glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
            EXPECT_EQ(packBuffer, 0);
            EXPECT_EQ(static_cast<uint32_t>(drawn), testsupport::boundTarget().framebuffer);
            EXPECT_EQ(static_cast<uint32_t>(read), testsupport::boundTarget().framebuffer);
            EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
            // The next frame is drawn before this one's copy is looked at.
            const bool ready = readback.take(rgba, tag, false);
            if (c.mode != Mode::Thread) {
                EXPECT_EQ(ready, n + 1 >= c.ring) << "after frame " << n;
            }
            if (ready) check(rgba, tag);
        }
        while (readback.take(rgba, tag, true)) check(rgba, tag);
        std::vector<uint64_t> expected;
        for (uint64_t n = 0; n < kFrames; ++n) expected.push_back(n);
        EXPECT_EQ(order, expected);
        readback.stop();
    }
    glDisable(GL_SCISSOR_TEST);
}
