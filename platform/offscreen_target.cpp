/*
 * Builds a framebuffer object from an RGBA8 colour renderbuffer and a 24-bit depth renderbuffer of
 * the given size, and records their GL names in OffscreenTarget for binding and later deletion.
 * Readback gets RGBA from GL, then flipRgbaToRgb reverses the row order and rgbaToRgb drops alpha.
 * All but the two byte conversions need a current GL context.
 */
#include "platform/offscreen_target.h"

#include <cstring>

#include "platform/gl.h"

namespace platform {

bool createOffscreenTarget(OffscreenTarget& target, uint32_t width, uint32_t height, std::string& error) {
    // The reset leaves only names generated by this call, so destroyOffscreenTarget deletes
    // exactly those if the check fails.
    target = OffscreenTarget{};
    target.width = width;
    target.height = height;
    GLuint names[2] = {0, 0};
    glGenFramebuffers(1, &target.framebuffer);
    glGenRenderbuffers(2, names);
    target.colorBuffer = names[0];
    target.depthBuffer = names[1];
    glBindRenderbuffer(GL_RENDERBUFFER, target.colorBuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
    glBindRenderbuffer(GL_RENDERBUFFER, target.depthBuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, static_cast<GLsizei>(width),
                          static_cast<GLsizei>(height));
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    // Attaching with the framebuffer bound to GL_FRAMEBUFFER also leaves it bound for the
    // completeness check.
    glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, target.colorBuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, target.depthBuffer);
    GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        error = "offscreen framebuffer incomplete (status 0x" + std::to_string(status) + ")";
        // This leaves the caller an all-zero target with no stale names.
        destroyOffscreenTarget(target);
        return false;
    }
    bindOffscreenTarget(target);
    return true;
}

void bindOffscreenTarget(const OffscreenTarget& target) {
    glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
}

void destroyOffscreenTarget(OffscreenTarget& target) {
    // Binding 0 first keeps no deleted name bound; zero names are skipped, so an already reset
    // target can be destroyed again.
    if (target.framebuffer) {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &target.framebuffer);
    }
    GLuint names[2] = {target.colorBuffer, target.depthBuffer};
    if (names[0] || names[1]) glDeleteRenderbuffers(2, names);
    target = OffscreenTarget{};
}

void readOffscreenRgb(const OffscreenTarget& target, std::vector<uint8_t>& rgb) {
    // Read as RGBA, the renderbuffer's own layout: drivers copy that directly,
    // while GL_RGB goes through a per-pixel conversion (several times slower on
    // Mesa's software renderer). Dropping alpha here gives the same bytes.
    static thread_local std::vector<uint8_t> rgba;
    // The scratch buffer belongs to the thread and keeps its capacity across calls. For 1920x1080
    // it holds 8,294,400 bytes and rgb holds 6,220,800.
    const size_t width = target.width;
    rgba.resize(width * 4 * target.height);
    rgb.resize(width * 3 * target.height);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, target.framebuffer);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    // An alignment of 4 means no row padding, because an RGBA row is always a multiple of four
    // bytes.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, static_cast<GLsizei>(target.width), static_cast<GLsizei>(target.height), GL_RGBA,
                 GL_UNSIGNED_BYTE, rgba.data());
    flipRgbaToRgb(rgba.data(), target.width, target.height, rgb.data());
}

void flipRgbaToRgb(const uint8_t* rgba, uint32_t width, uint32_t height, uint8_t* rgb) {
    // GL rows come bottom first; the show's frames are handled top row first.
    const size_t rowPixels = width;
    // Output row y takes input row height-1-y; with height 3, rows 0, 1, 2 come from rows 2, 1, 0.
    for (uint32_t y = 0; y < height; ++y)
        rgbaToRgb(rgba + (height - 1 - y) * rowPixels * 4, rowPixels, rgb + y * rowPixels * 3);
}

void rgbaToRgb(const uint8_t* rgba, size_t pixels, uint8_t* rgb) {
    // Copies the first three bytes of each four-byte pixel and drops every fourth byte.
    for (size_t i = 0; i < pixels; ++i, rgba += 4, rgb += 3) {
        rgb[0] = rgba[0];
        rgb[1] = rgba[1];
        rgb[2] = rgba[2];
    }
}

}  // namespace platform
