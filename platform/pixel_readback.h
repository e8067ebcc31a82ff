// Reading drawn frames back without stalling the drawing on each one.
//
// With a headless context, each frame is copied (rows turned top first) into
// one of a small ring of renderbuffers by a blit the renderer queues like any
// drawing, behind a fence; a thread of its own, on a second context sharing
// those renderbuffers, waits for the fence and reads the copy. Reading on the
// drawing context would make the software renderer finish every frame queued
// first; this way the next frame is prepared while the last is rasterised.
//
// Otherwise a frame is read into one of a ring of pixel buffer objects and
// taken out only when the ring comes round to it, and a GL without pixel
// buffer objects gets each frame read at once.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/offscreen_target.h"

namespace platform {

// Whether the current GL context can read into pixel buffer objects (GL 2.1,
// or GL_ARB_pixel_buffer_object).
bool pixelBuffersAvailable();

class PixelReadback {
public:
    enum class Mode { Direct, Buffers, Thread };

    ~PixelReadback();
    // ringSize frames in flight (at least 1); 0 reads every frame at once,
    // without buffers. With a ring, the reading thread is used where it can
    // be (see above) unless buffersOnly. Needs the current GL context, as do
    // the rest.
    void start(uint32_t width, uint32_t height, unsigned ringSize, bool buffersOnly = false);
    // Starts reading the target's current picture; tag names it for take.
    // With the thread, waits while every copy in the ring is still unread.
    void request(const OffscreenTarget& target, uint64_t tag);
    // The oldest frame requested, as RGBA rows, top row first, once it is
    // ready: with the thread, whenever it has been read (with draining,
    // waiting for every frame in flight); with pixel buffers, once the ring is
    // full (or, with draining, whenever one is in flight). False when there is
    // none to take.
    bool take(std::vector<uint8_t>& rgba, uint64_t& tag, bool draining);
    // Frees the buffers and ends the thread (frames still in flight are dropped).
    void stop();
    Mode mode() const { return mode_; }
    unsigned ringSize() const { return static_cast<unsigned>(buffers_.size()); }

private:
    bool startThread(unsigned ringSize);
    void readFrames(const std::vector<uint32_t>& framebuffers);
    bool takeRead(std::vector<uint8_t>& rgba, uint64_t& tag, bool draining);

    Mode mode_ = Mode::Direct;
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    std::vector<uint32_t> buffers_;   // pixel buffer objects, or the thread's renderbuffers
    std::vector<uint64_t> tags_;      // the frame in each
    unsigned oldest_ = 0;             // the slot taken (or, with the thread, filled) next
    unsigned inFlight_ = 0;
    std::vector<uint8_t> direct_;     // no buffers: the frame read at request
    bool directHeld_ = false;
    uint64_t directTag_ = 0;

    // The reading thread's side.
    struct ReadFrame {
        uint64_t tag = 0;
        std::vector<uint8_t> rgba;
    };
    std::vector<uint32_t> drawFramebuffers_;  // on the drawing context, one per renderbuffer
    std::vector<void*> fences_;               // each slot's copy is done when its fence is
    std::vector<bool> slotBusy_;              // copied into and not yet read
    void* readerContext_ = nullptr;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<unsigned> toRead_;             // slots, in the order copied
    std::deque<ReadFrame> read_;              // frames read, oldest first
    std::vector<std::vector<uint8_t>> spare_;
    bool stopping_ = false;
};

}  // namespace platform
