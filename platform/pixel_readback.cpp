/*
 * Copies drawn frames from GL into CPU memory in one of three modes, chosen by start. Direct reads
 * a frame at once when it is requested and turns its rows when it is taken. Buffers reads each
 * frame without waiting into a ring of pixel pack buffers and maps the oldest once the ring has
 * filled. Thread blits each frame upside down into a ring of renderbuffers behind a fence; a
 * reader thread on a shared context waits for the fence, reads the copy and queues it for take.
 * request fills slots and take empties them in order, through oldest_ and inFlight_. In Thread
 * mode, mutex_ and changed_ guard the state the two threads share, and stop, which start and the
 * destructor call, joins the thread before any GL object is deleted.
 */
#include "platform/pixel_readback.h"

#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "platform/display.h"
#include "platform/gl.h"
#include "platform/headless_context.h"
#include "platform/quiet_thread.h"

namespace platform {

// The version string is tried first, so "2.1 ..." gives major 2, minor 1 and returns true; a
// string that does not begin with two numbers falls through to the extension search.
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

// Four bytes per RGBA pixel, widened to size_t before multiplying; 1920 x 1080 gives 8294400.
size_t frameBytes(uint32_t width, uint32_t height) { return static_cast<size_t>(width) * height * 4; }

void readInto(uint32_t framebuffer, uint32_t width, uint32_t height, void* destination) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    // With 4-byte pixels, alignment 4 leaves no row padding, so each row is width * 4 bytes, as
    // frameBytes and copyRowsTurned assume.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // RGBA is the renderbuffer's own layout: no per-pixel conversion in the driver.
    glReadPixels(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height), GL_RGBA, GL_UNSIGNED_BYTE,
                 destination);
}

// GL's rows come bottom first: copies them top first.
void copyRowsTurned(const uint8_t* from, uint32_t width, uint32_t height, uint8_t* to) {
    const size_t row = static_cast<size_t>(width) * 4;
    // With height 3, destination row 0 comes from source row 2 and row 2 from row 0.
    for (uint32_t y = 0; y < height; ++y) std::memcpy(to + y * row, from + (height - 1 - y) * row, row);
}

// On a context that rejects GL_MAJOR_VERSION, the queries leave both values at 0, so only the
// extension list can answer.
bool syncObjectsAvailable() {
    GLint major = 0, minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    if (major > 3 || (major == 3 && minor >= 2)) return true;
    const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    return extensions && std::strstr(extensions, "GL_ARB_sync") != nullptr;
}

}  // namespace

// A reading thread must not outlive its object; anything else waits for stop.
PixelReadback::~PixelReadback() {
    if (reader_.joinable()) stop();
}

void PixelReadback::start(uint32_t width, uint32_t height, unsigned ringSize, bool buffersOnly) {
    // Releases any earlier ring or thread; Direct stays the mode when ringSize is 0.
    stop();
    width_ = width;
    height_ = height;
    mode_ = Mode::Direct;
    if (ringSize == 0) return;
    // startThread cleans up after itself on failure, so the pixel buffer ring is built from empty
    // vectors.
    if (!buffersOnly && startThread(ringSize)) return;
    mode_ = Mode::Buffers;
    buffers_.assign(ringSize, 0);
    tags_.assign(ringSize, 0);
    glGenBuffers(static_cast<GLsizei>(ringSize), buffers_.data());
    for (uint32_t buffer : buffers_) {
        glBindBuffer(GL_PIXEL_PACK_BUFFER, buffer);
        // Storage for one full frame per buffer, with no initial data.
        glBufferData(GL_PIXEL_PACK_BUFFER, static_cast<GLsizeiptr>(frameBytes(width, height)), nullptr,
                     GL_STREAM_READ);
    }
    // Bound, the buffer would take every other glReadPixels in the program.
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
}

bool PixelReadback::startThread(unsigned ringSize) {
    // The reader needs the headless context to share with and fences to know when a copy is done.
    if (!headlessContextCurrent() || !syncObjectsAvailable()) return false;
    std::string ignored;
    // The reason is dropped; a failure only means falling back to pixel buffers.
    readerContext_ = createSharedHeadlessContext(ignored);
    if (!readerContext_) return false;
    buffers_.assign(ringSize, 0);
    drawFramebuffers_.assign(ringSize, 0);
    tags_.assign(ringSize, 0);
    fences_.assign(ringSize, nullptr);
    slotBusy_.assign(ringSize, false);
    glGenRenderbuffers(static_cast<GLsizei>(ringSize), buffers_.data());
    glGenFramebuffers(static_cast<GLsizei>(ringSize), drawFramebuffers_.data());
    GLint drawn = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawn);
    for (unsigned i = 0; i < ringSize; ++i) {
        glBindRenderbuffer(GL_RENDERBUFFER, buffers_[i]);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, static_cast<GLsizei>(width_), static_cast<GLsizei>(height_));
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, drawFramebuffers_[i]);
        glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, buffers_[i]);
    }
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    // The loop leaves the last framebuffer bound, so this status is the last slot's.
    const bool complete = glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(drawn));
    // The other context sees the renderbuffers once they are made.
    glFinish();
    // These locals are captured by reference; the wait below keeps them alive until the reader has
    // set answered.
    bool ready = false, answered = false;
    if (complete) {
        stopping_ = false;
        // Framebuffer objects are not shared between contexts, so the reader makes its own around
        // the shared renderbuffers, reports whether they are readable, then reads until stopping_.
        reader_ = startQuietThread([this, &ready, &answered] {
            const bool current = useSharedContext(readerContext_);
            std::vector<GLuint> framebuffers(buffers_.size(), 0);
            if (current) {
                glGenFramebuffers(static_cast<GLsizei>(framebuffers.size()), framebuffers.data());
                for (size_t i = 0; i < framebuffers.size(); ++i) {
                    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffers[i]);
                    glFramebufferRenderbuffer(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, buffers_[i]);
                }
            }
            const bool readable = current && glCheckFramebufferStatus(GL_READ_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                ready = readable;
                answered = true;
            }
            changed_.notify_all();
            // readFrames returns only once stopping_ is set.
            if (readable) readFrames(framebuffers);
            if (current) {
                glDeleteFramebuffers(static_cast<GLsizei>(framebuffers.size()), framebuffers.data());
                useSharedContext(nullptr);
            }
        });
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return answered; });
    }
    // stop joins the reader, if one started, and deletes the renderbuffers, framebuffers and
    // shared context.
    if (!ready) {
        stop();
        return false;
    }
    mode_ = Mode::Thread;
    // In Thread mode oldest_ is the next slot to fill.
    oldest_ = inFlight_ = 0;
    // The ring bounds the frames in flight; waiting for each at its present would undo the overlap.
    setHeadlessPresentFinishes(false);
    return true;
}

void PixelReadback::readFrames(const std::vector<uint32_t>& framebuffers) {
    pthread_setname_np(pthread_self(), "frame-readback");
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || !toRead_.empty(); });
        if (stopping_) return;
        // The slot stays at the front of toRead_ until it has been read; slotBusy_ keeps request
        // from blitting into it meanwhile.
        const unsigned slot = toRead_.front();
        ReadFrame frame;
        frame.tag = tags_[slot];
        GLsync fence = static_cast<GLsync>(fences_[slot]);
        fences_[slot] = nullptr;
        // Reuses a buffer handed back through takeRead, so steady running stops allocating.
        if (!spare_.empty()) {
            frame.rgba = std::move(spare_.back());
            spare_.pop_back();
        }
        // Unlocked while waiting on the GPU, so request and take can proceed on the drawing
        // thread.
        lock.unlock();
        glClientWaitSync(fence, 0, GL_TIMEOUT_IGNORED);
        glDeleteSync(fence);
        frame.rgba.resize(frameBytes(width_, height_));
        // The copy's rows are already top first.
        readInto(framebuffers[slot], width_, height_, frame.rgba.data());
        lock.lock();
        toRead_.pop_front();
        slotBusy_[slot] = false;
        read_.push_back(std::move(frame));
        changed_.notify_all();
    }
}

void PixelReadback::request(const OffscreenTarget& target, uint64_t tag) {
    // Only one frame is held; a second request before take replaces it.
    if (mode_ == Mode::Direct) {
        direct_.resize(frameBytes(target.width, target.height));
        readInto(target.framebuffer, target.width, target.height, direct_.data());
        directHeld_ = true;
        directTag_ = tag;
        return;
    }
    if (mode_ == Mode::Buffers) {
        // The slot after those in flight; with ringSize 3, oldest_ 1 and inFlight_ 2 it is slot 0.
        const unsigned slot = (oldest_ + inFlight_) % ringSize();
        glBindBuffer(GL_PIXEL_PACK_BUFFER, buffers_[slot]);
        // An offset into the bound buffer: returns before the copy is done.
        readInto(target.framebuffer, target.width, target.height, nullptr);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        tags_[slot] = tag;
        ++inFlight_;
        return;
    }
    const unsigned slot = oldest_;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // Blocks until the reader has finished with this slot.
        changed_.wait(lock, [&] { return !slotBusy_[slot]; });
    }
    // The bindings and scissor are saved here and restored after the blit, leaving the caller's
    // state as it was.
    GLint drawn = 0, read = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawn);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
    glDisable(GL_SCISSOR_TEST);  // the one fragment test a blit obeys besides ownership
    glBindFramebuffer(GL_READ_FRAMEBUFFER, target.framebuffer);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, drawFramebuffers_[slot]);
    // Turned upside down, the blit is drawn by the renderer in its turn; a
    // plain copy of the same size would be done at once, waiting for every
    // frame queued.
    const GLint w = static_cast<GLint>(width_), h = static_cast<GLint>(height_);
    // The destination runs from y = h down to 0, so the copy lands top row first.
    glBlitFramebuffer(0, 0, w, h, 0, h, w, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    GLsync fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    // The flush sends the fence to the GPU; the reader's wait, made without a flush flag on
    // another context, relies on it.
    glFlush();
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(drawn));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read));
    if (scissor) glEnable(GL_SCISSOR_TEST);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        tags_[slot] = tag;
        fences_[slot] = fence;
        slotBusy_[slot] = true;
        toRead_.push_back(slot);
        ++inFlight_;
    }
    changed_.notify_all();
    // Slots are filled round-robin.
    oldest_ = (slot + 1) % ringSize();
}

bool PixelReadback::takeRead(std::vector<uint8_t>& rgba, uint64_t& tag, bool draining) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Returns false at once when nothing is read and nothing more is awaited; otherwise blocks
    // until the reader queues a frame.
    if (read_.empty() && (!draining || inFlight_ == 0)) return false;
    changed_.wait(lock, [this] { return !read_.empty(); });
    ReadFrame& frame = read_.front();
    // A caller buffer large enough for a frame goes to spare_ for the reader to reuse.
    if (rgba.capacity() >= frameBytes(width_, height_)) spare_.push_back(std::move(rgba));
    rgba = std::move(frame.rgba);
    tag = frame.tag;
    read_.pop_front();
    --inFlight_;
    return true;
}

bool PixelReadback::take(std::vector<uint8_t>& rgba, uint64_t& tag, bool draining) {
    if (mode_ == Mode::Thread) return takeRead(rgba, tag, draining);
    const size_t size = frameBytes(width_, height_);
    if (mode_ == Mode::Direct) {
        if (!directHeld_) return false;
        rgba.resize(size);
        copyRowsTurned(direct_.data(), width_, height_, rgba.data());
        tag = directTag_;
        directHeld_ = false;
        return true;
    }
    // Without draining, a frame is taken only once the ring is full; with a ring of 3, the first
    // two requests make nothing takeable and the third makes the oldest ready.
    if (inFlight_ == 0 || (!draining && inFlight_ < ringSize())) return false;
    rgba.resize(size);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, buffers_[oldest_]);
    // Waits only for this frame's copy, which the frames since have covered.
    const void* mapped = glMapBuffer(GL_PIXEL_PACK_BUFFER, GL_READ_ONLY);
    // When mapping fails, the data is copied out through glGetBufferSubData into direct_ and
    // turned from there.
    if (mapped) {
        copyRowsTurned(static_cast<const uint8_t*>(mapped), width_, height_, rgba.data());
        glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
    } else {
        direct_.resize(size);
        glGetBufferSubData(GL_PIXEL_PACK_BUFFER, 0, static_cast<GLsizeiptr>(size), direct_.data());
        copyRowsTurned(direct_.data(), width_, height_, rgba.data());
    }
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    tag = tags_[oldest_];
    oldest_ = (oldest_ + 1) % ringSize();
    --inFlight_;
    return true;
}

void PixelReadback::stop() {
    // stopping_ is set under the lock so the reader's wait predicate sees it, and the join comes
    // before any GL object it uses is deleted.
    if (reader_.joinable()) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        reader_.join();
    }
    // Fences of frames blitted but never read.
    for (void* fence : fences_) {
        if (fence) glDeleteSync(static_cast<GLsync>(fence));
    }
    // drawFramebuffers_ is filled only for the thread's ring, where buffers_ hold renderbuffers;
    // otherwise they are pixel buffer objects.
    if (!drawFramebuffers_.empty()) {
        glDeleteFramebuffers(static_cast<GLsizei>(drawFramebuffers_.size()), drawFramebuffers_.data());
        if (!buffers_.empty()) glDeleteRenderbuffers(static_cast<GLsizei>(buffers_.size()), buffers_.data());
        setHeadlessPresentFinishes(true);
    } else if (!buffers_.empty()) {
        glDeleteBuffers(static_cast<GLsizei>(buffers_.size()), buffers_.data());
    }
    // Destroyed only after the reader has been joined.
    if (readerContext_) destroySharedHeadlessContext(readerContext_);
    readerContext_ = nullptr;
    buffers_.clear();
    drawFramebuffers_.clear();
    tags_.clear();
    fences_.clear();
    slotBusy_.clear();
    toRead_.clear();
    read_.clear();
    spare_.clear();
    stopping_ = false;
    oldest_ = 0;
    inFlight_ = 0;
    directHeld_ = false;
    mode_ = Mode::Direct;
}

}  // namespace platform
