// The capture's writer threads: frames encoded side by side are still written
// one at a time in the order they came, and nothing after a failed write.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "app/capture/frame_writer.h"

namespace {

// Builds a frame whose four pixel bytes all hold the low byte of its number, so a write can tell
// which frame's encoding it got; frame 3 gives {3,3,3,3}.
app::QueuedFrame frameNumbered(uint64_t number) {
    app::QueuedFrame frame;
    frame.number = number;
    frame.pixels.assign(4, static_cast<uint8_t>(number));
    return frame;
}

TEST(FrameWriter, FramesEncodedOutOfOrderAreWrittenInOrder) {
    // Frame 0's encoding waits until frame 1's is done, so frame 1 is ready first.
    std::promise<void> secondEncoded;
    // Shared so that frame 0's encode call can wait on it while frame 1's encode call sets it;
    // frame 0's encoding therefore ends only after frame 1's.
    std::shared_future<void> secondDone = secondEncoded.get_future().share();
    std::mutex mutex;
    std::vector<uint64_t> written;
    // concurrent counts the write calls running at this moment, and mostConcurrent keeps the
    // highest count seen; a value above 1 means two writes overlapped.
    std::atomic<int> concurrent{0}, mostConcurrent{0};
    app::FrameWriter writer;
    writer.start(
        [&](app::QueuedFrame& frame, std::string&) {
            // Holding frame 0 back makes the encoded frames become ready out of order, which is
            // the case under test.
            if (frame.number == 0) secondDone.wait();
            // The encoding is a copy of the pixels, so a write can compare it against the frame
            // number's byte pattern.
            frame.encoded = frame.pixels;
            if (frame.number == 1) secondEncoded.set_value();
            return true;
        },
        [&](app::QueuedFrame& frame, std::string&) {
            const int now = ++concurrent;
            if (now > mostConcurrent) mostConcurrent = now;
            {
                std::lock_guard<std::mutex> lock(mutex);
                // The mutex guards the shared list, because the test assumes nothing about which
                // thread calls the write callback.
                written.push_back(frame.number);
            }
            // The frame reaching the writer must carry its own encoding and not another frame's.
            EXPECT_EQ(frame.encoded, std::vector<uint8_t>(4, static_cast<uint8_t>(frame.number)));
            --concurrent;
            return true;
        },
        2, 2);
    std::string error;
    // Frames 0 to 39 are pushed in order; a false return stops the test with the error text that
    // push filled in.
    for (uint64_t n = 0; n < 40; ++n) ASSERT_TRUE(writer.push(frameNumbered(n), error)) << error;
    // The checks below rely on finish having written all 40 frames before it returns.
    ASSERT_TRUE(writer.finish(error)) << error;
    std::vector<uint64_t> expected;
    for (uint64_t n = 0; n < 40; ++n) expected.push_back(n);
    EXPECT_EQ(written, expected);
    EXPECT_EQ(mostConcurrent.load(), 1);
    EXPECT_EQ(writer.written(), 40u);
}

TEST(FrameWriter, NothingIsWrittenAfterAFailedFrame) {
    // The failure may be in the encoding or in the write; with one encoder
    // or several, the frames before it are written and none after.
    for (const bool inEncode : {false, true}) {
        // Both failure places with one and with three encoders make four runs; SCOPED_TRACE names
        // the run in any failure message.
        for (const unsigned encoders : {1u, 3u}) {
            SCOPED_TRACE(std::string(inEncode ? "encode" : "write") + " fails, " + std::to_string(encoders) +
                         " encoder(s)");
            std::mutex mutex;
            std::vector<uint64_t> written;
            app::FrameWriter writer;
            writer.start(
                [&](app::QueuedFrame& frame, std::string& error) {
                    // Frame 5 is the first and only frame to fail, so frames 0 to 4 should still
                    // be written.
                    if (inEncode && frame.number == 5) {
                        error = "cannot encode frame 5";
                        return false;
                    }
                    return true;
                },
                [&](app::QueuedFrame& frame, std::string& error) {
                    if (!inEncode && frame.number == 5) {
                        error = "cannot write frame 5";
                        return false;
                    }
                    std::lock_guard<std::mutex> lock(mutex);
                    written.push_back(frame.number);
                    return true;
                },
                2, encoders);
            std::string error;
            bool refused = false;
            // push may already refuse a frame once the failure is known, with error filled in; in
            // that case no later frame is pushed and finish is not called.
            for (uint64_t n = 0; n < 40 && !refused; ++n) refused = !writer.push(frameNumbered(n), error);
            if (!refused) {
                // When every push was accepted, the failure has to come out of finish instead.
                EXPECT_FALSE(writer.finish(error));
            }
            EXPECT_EQ(error, inEncode ? "cannot encode frame 5" : "cannot write frame 5");
            // Only the frames before the failed one are written, in order, even when other
            // encoders have already encoded frames after it.
            EXPECT_EQ(written, (std::vector<uint64_t>{0, 1, 2, 3, 4}));
            EXPECT_EQ(writer.written(), 5u);
        }
    }
}

}  // namespace
