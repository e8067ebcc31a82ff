/*
 * Keeps one offscreen target for the whole process and binds it for GL tests. useHeadlessGl makes
 * a headless context, then either rebinds the existing target when its size matches or destroys it
 * and builds a new one. boundTarget, readPixelsRgb and pixelAt all read from that same target, so
 * they only see what was drawn after a successful useHeadlessGl call.
 */
#include "tests/support/gl_test_context.h"

#include <cstdio>
#include <string>

#include "platform/gl.h"
#include "platform/headless_context.h"
#include "platform/offscreen_target.h"

namespace testsupport {

// Shared by every test in the process; a zero framebuffer means no target has been made yet.
static platform::OffscreenTarget target;

bool useHeadlessGl(uint32_t width, uint32_t height) {
    std::string error;
    if (!platform::createHeadlessContext(error)) {
        std::fprintf(stderr, "no headless GL: %s\n", error.c_str());
        return false;
    }
    // Same size: rebinding is enough, and whatever the last test drew stays in the target.
    if (target.framebuffer && target.width == width && target.height == height) {
        platform::bindOffscreenTarget(target);
    } else {
        if (target.framebuffer) platform::destroyOffscreenTarget(target);
        if (!platform::createOffscreenTarget(target, width, height, error)) {
            std::fprintf(stderr, "no offscreen target: %s\n", error.c_str());
            return false;
        }
    }
    // The viewport is set on both paths, so a test always starts covering the full target even if
    // an earlier test changed it.
    glViewport(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
    return true;
}

const platform::OffscreenTarget& boundTarget() { return target; }

std::vector<uint8_t> readPixelsRgb() {
    std::vector<uint8_t> rgb;
    platform::readOffscreenRgb(target, rgb);
    return rgb;
}

Rgb pixelAt(uint32_t x, uint32_t y) {
    uint8_t p[3] = {0, 0, 0};
    // With an alignment of 1, a single 3-byte read lands directly in p without row padding;
    // GL_PACK_ALIGNMENT is left at 1 afterwards.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // GL counts rows from the bottom, so the y is flipped: at height 480, y = 0 reads row 479 and
    // y = 479 reads row 0.
    glReadPixels(static_cast<GLint>(x), static_cast<GLint>(target.height - 1 - y), 1, 1, GL_RGB, GL_UNSIGNED_BYTE, p);
    return {p[0], p[1], p[2]};
}

}  // namespace testsupport
