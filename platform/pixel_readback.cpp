#include "platform/pixel_readback.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/gl.h"

namespace platform {

bool pixelBuffersAvailable() {
    // Core since GL 2.1; older contexts may still have the extension.
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    int major = 0, minor = 0;
    if (version && std::sscanf(version, "%d.%d", &major, &minor) == 2 && (major > 2 || (major == 2 && minor >= 1)))
        return true;
    const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    return extensions && std::strstr(extensions, "GL_ARB_pixel_buffer_object") != nullptr;
}

namespace {

size_t frameBytes(uint32_t width, uint32_t height) { return static_cast<size_t>(width) * height * 4; }

void readInto(const OffscreenTarget& target, void* destination) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, target.framebuffer);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // RGBA is the renderbuffer's own layout: no per-pixel conversion in the driver.
    glReadPixels(0, 0, static_cast<GLsizei>(target.width), static_cast<GLsizei>(target.height), GL_RGBA,
                 GL_UNSIGNED_BYTE, destination);
}

}  // namespace

void PixelReadback::start(uint32_t width, uint32_t height, unsigned ringSize) {
    stop();
    width_ = width;
    height_ = height;
    if (ringSize == 0) return;
    buffers_.assign(ringSize, 0);
    tags_.assign(ringSize, 0);
    glGenBuffers(static_cast<GLsizei>(ringSize), buffers_.data());
    for (uint32_t buffer : buffers_) {
        glBindBuffer(GL_PIXEL_PACK_BUFFER, buffer);
        glBufferData(GL_PIXEL_PACK_BUFFER, static_cast<GLsizeiptr>(frameBytes(width, height)), nullptr,
                     GL_STREAM_READ);
    }
    // Bound, the buffer would take every other glReadPixels in the program.
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
}

void PixelReadback::request(const OffscreenTarget& target, uint64_t tag) {
    if (buffers_.empty()) {
        direct_.resize(frameBytes(target.width, target.height));
        readInto(target, direct_.data());
        directHeld_ = true;
        directTag_ = tag;
        return;
    }
    const unsigned slot = (oldest_ + inFlight_) % ringSize();
    glBindBuffer(GL_PIXEL_PACK_BUFFER, buffers_[slot]);
    readInto(target, nullptr);  // an offset into the bound buffer: returns before the copy is done
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    tags_[slot] = tag;
    ++inFlight_;
}

bool PixelReadback::take(std::vector<uint8_t>& rgba, uint64_t& tag, bool draining) {
    if (buffers_.empty()) {
        if (!directHeld_) return false;
        rgba.swap(direct_);
        tag = directTag_;
        directHeld_ = false;
        return true;
    }
    if (inFlight_ == 0 || (!draining && inFlight_ < ringSize())) return false;
    const size_t size = frameBytes(width_, height_);
    rgba.resize(size);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, buffers_[oldest_]);
    // Waits only for this frame's copy, which the frames since have covered.
    const void* mapped = glMapBuffer(GL_PIXEL_PACK_BUFFER, GL_READ_ONLY);
    if (mapped) {
        std::memcpy(rgba.data(), mapped, size);
        glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
    } else {
        glGetBufferSubData(GL_PIXEL_PACK_BUFFER, 0, static_cast<GLsizeiptr>(size), rgba.data());
    }
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    tag = tags_[oldest_];
    oldest_ = (oldest_ + 1) % ringSize();
    --inFlight_;
    return true;
}

void PixelReadback::stop() {
    if (!buffers_.empty()) glDeleteBuffers(static_cast<GLsizei>(buffers_.size()), buffers_.data());
    buffers_.clear();
    tags_.clear();
    oldest_ = 0;
    inFlight_ = 0;
    directHeld_ = false;
}

}  // namespace platform
