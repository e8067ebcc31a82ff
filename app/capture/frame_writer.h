// The capture's second thread: frames read back on the GL thread are queued
// here (a few at most) and written in order, so encoding a PNG or feeding
// ffmpeg overlaps the drawing of the next frames. The first failed write
// stops the writing; the GL thread learns of it at its next push or at finish.
// Frames that are encoded before they are written (PNG files) may be encoded
// on several threads side by side; they are still written one at a time, in
// the order they came, and none after a failed one.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace app {

struct QueuedFrame {
    uint64_t number = 0;
    std::vector<uint8_t> pixels;
    std::vector<uint8_t> encoded;  // what the encode step made of the pixels
};

class FrameWriter {
public:
    // Writes one frame; false with a one-line reason stops the writing.
    using Write = std::function<bool(QueuedFrame& frame, std::string& error)>;
    // Prepares one frame for its write; may run on several frames at once.
    using Encode = Write;

    ~FrameWriter();
    // Starts the thread; at most `capacity` frames wait (at least 1). The
    // thread blocks SIGINT and SIGTERM: those are the GL thread's to handle.
    void start(Write write, size_t capacity);
    // The same with `encoders` threads (at least 1), each taking the next
    // frame, encoding it, and then waiting for its turn to write it.
    void start(Encode encode, Write write, size_t capacity, unsigned encoders);
    // Queues a frame, waiting while the queue is full. False with the
    // reason once a write has failed: that frame and all after it are dropped.
    bool push(QueuedFrame&& frame, std::string& error);
    // A buffer the writer is done with (its size as it was), to fill next.
    std::vector<uint8_t> spareBuffer();
    // Writes whatever is queued and ends the thread. False with the reason
    // when a write failed. Safe to call again, or without start.
    bool finish(std::string& error);
    // Frames written whole so far.
    uint64_t written();

private:
    void run();

    Encode encode_;
    Write write_;
    size_t capacity_ = 1;
    std::vector<std::thread> threads_;
    uint64_t taken_ = 0;     // frames taken from the queue
    uint64_t finished_ = 0;  // frames whose turn to be written has passed
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<QueuedFrame> queue_;
    std::vector<std::vector<uint8_t>> spare_;
    bool closing_ = false;
    bool failed_ = false;
    std::string error_;
    uint64_t written_ = 0;
};

}  // namespace app
