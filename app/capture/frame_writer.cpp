/*
 * Runs the capture's writer threads. push, on the GL thread, queues frames under one mutex; each
 * thread takes the next frame, encodes it outside the lock, then waits until finished_ equals its
 * turn, so writes go out in queue order. One condition variable signals every change: room in the
 * queue, a frame queued, a turn passed, closing, or a failure. The first failure clears the queue
 * and stops every thread and the next push. Buffers of handled frames go to spare_ for
 * spareBuffer, and finish joins the threads and reports the stored error.
 */
#include "app/capture/frame_writer.h"

#include <pthread.h>

#include <utility>

#include "platform/quiet_thread.h"

namespace app {

FrameWriter::~FrameWriter() {
    std::string ignored;
    finish(ignored);
}

void FrameWriter::start(Write write, size_t capacity) { start(nullptr, std::move(write), capacity, 1); }

void FrameWriter::start(Encode encode, Write write, size_t capacity, unsigned encoders) {
    std::string ignored;
    // Restarting first drains and joins any threads still running; their error is discarded.
    finish(ignored);
    encode_ = std::move(encode);
    write_ = std::move(write);
    // A capacity of 0 would make push wait forever, so it is taken as 1.
    capacity_ = capacity ? capacity : 1;
    queue_.clear();
    closing_ = failed_ = false;
    error_.clear();
    written_ = taken_ = finished_ = 0;
    for (unsigned i = 0; i < (encoders ? encoders : 1); ++i) threads_.push_back(platform::startQuietThread([this] { run(); }));
}

void FrameWriter::run() {
    pthread_setname_np(pthread_self(), "frame-writer");  // apart from the GL thread in top and perf
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return !queue_.empty() || closing_ || failed_; });
        // With closing set but frames still queued, the thread keeps taking them; that is how
        // finish drains the queue.
        if (failed_ || queue_.empty()) return;
        QueuedFrame frame = std::move(queue_.front());
        queue_.pop_front();
        // Frames are taken under the lock in queue order, so turns follow that order. With three
        // threads taking frames as turns 0, 1 and 2, a thread whose turn-2 frame encodes first
        // waits until finished_ reaches 2.
        const uint64_t turn = taken_++;
        changed_.notify_all();  // room in the queue
        lock.unlock();
        std::string error;
        bool ok = !encode_ || encode_(frame, error);
        lock.lock();
        changed_.wait(lock, [&] { return failed_ || finished_ == turn; });
        if (failed_) return;  // an earlier frame failed: this one is dropped
        if (ok) {
            lock.unlock();
            ok = write_(frame, error);
            lock.lock();
        }
        ++finished_;
        // The pixel buffer is kept for reuse whether or not its encode or write succeeded.
        spare_.push_back(std::move(frame.pixels));
        if (ok) {
            ++written_;
        } else {
            failed_ = true;
            error_ = error;
            // Frames still waiting are dropped; threads waiting for their turn wake on failed_ and
            // return.
            queue_.clear();
        }
        changed_.notify_all();
        if (!ok) return;
    }
}

bool FrameWriter::push(QueuedFrame&& frame, std::string& error) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Blocks the GL thread while capacity frames wait, bounding how far writing lags drawing.
    changed_.wait(lock, [this] { return failed_ || queue_.size() < capacity_; });
    if (failed_) {
        error = error_;
        return false;
    }
    queue_.push_back(std::move(frame));
    changed_.notify_all();
    return true;
}

std::vector<uint8_t> FrameWriter::spareBuffer() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (spare_.empty()) return {};
    std::vector<uint8_t> buffer = std::move(spare_.back());
    spare_.pop_back();
    return buffer;
}

bool FrameWriter::finish(std::string& error) {
    if (!threads_.empty()) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            closing_ = true;
        }
        changed_.notify_all();
        for (std::thread& thread : threads_) thread.join();
        threads_.clear();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    spare_.clear();
    if (failed_) error = error_;
    return !failed_;
}

uint64_t FrameWriter::written() {
    std::lock_guard<std::mutex> lock(mutex_);
    return written_;
}

}  // namespace app
