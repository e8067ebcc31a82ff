// Reading drawn frames back without stalling on each one: a frame is copied
// into one of a small ring of pixel buffer objects and taken out only when the
// ring comes round to it, so the copy overlaps the drawing of the next frame.
// A GL without pixel buffer objects gets each frame read at once instead.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/offscreen_target.h"

namespace platform {

// Whether the current GL context can read into pixel buffer objects (GL 2.1,
// or GL_ARB_pixel_buffer_object).
bool pixelBuffersAvailable();

class PixelReadback {
public:
    // ringSize frames in flight (at least 1); 0 reads every frame at once,
    // without buffers. Needs the current GL context, as do the rest.
    void start(uint32_t width, uint32_t height, unsigned ringSize);
    // Starts reading the target's current picture; tag names it for take.
    void request(const OffscreenTarget& target, uint64_t tag);
    // The oldest frame requested, once the ring is full (or, with draining,
    // whenever one is in flight): RGBA rows as GL gives them, bottom row first.
    // False when there is none to take yet.
    bool take(std::vector<uint8_t>& rgba, uint64_t& tag, bool draining);
    // Frees the buffers (frames still in flight are dropped).
    void stop();
    unsigned ringSize() const { return static_cast<unsigned>(buffers_.size()); }

private:
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    std::vector<uint32_t> buffers_;   // buffer object names
    std::vector<uint64_t> tags_;      // the frame in each buffer
    unsigned oldest_ = 0;             // the slot taken next
    unsigned inFlight_ = 0;
    std::vector<uint8_t> direct_;     // no buffers: the frame read at request
    bool directHeld_ = false;
    uint64_t directTag_ = 0;
};

}  // namespace platform
