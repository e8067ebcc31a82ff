#include "app/capture/capture_pipeline.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "app/capture/frame_writer.h"
#include "app/capture/supersample.h"
#include "core/diagnostics.h"
#include "platform/display.h"
#include "platform/pixel_readback.h"

namespace app {

namespace {

// Frames in flight: up to three in the readback ring (copied and waiting to be
// read while the next is drawn) and two waiting for the writer, so a slow PNG
// or a busy ffmpeg holds the drawing back only when the writer is two frames
// behind.
constexpr unsigned kReadbackRing = 3;
constexpr size_t kWriterQueue = 2;

struct CapturePipeline {
    bool started = false;
    bool direct = false;
    FrameWrite write;
    FrameEncode encode;  // with store, instead of write
    FrameStore store;
    platform::PixelReadback readback;
    FrameWriter writer;
    uint32_t targetWidth = 0, targetHeight = 0;
    std::vector<uint8_t> rgb;  // the direct path's frame
    std::vector<uint8_t> encoded;
    uint64_t directWritten = 0;
};

CapturePipeline pipeline;

// The frames the ring has ready (all of them when draining) go to the writer.
// False with the reason once a write has failed; the writing is then over.
bool handOffFrames(bool draining, std::string& error) {
    for (;;) {
        QueuedFrame frame;
        frame.pixels = pipeline.writer.spareBuffer();
        if (!pipeline.readback.take(frame.pixels, frame.number, draining)) return true;
        if (!pipeline.writer.push(std::move(frame), error)) {
            pipeline.readback.stop();
            std::string same;
            pipeline.writer.finish(same);
            pipeline.started = false;
            return false;
        }
    }
}

// On a writer thread: a frame as read back made RGB at the output size, in
// the thread's own buffer.
const std::vector<uint8_t>& outputRgb(QueuedFrame& frame, uint32_t& width, uint32_t& height) {
    thread_local std::vector<uint8_t> rgb, shrunk;
    width = pipeline.targetWidth;
    height = pipeline.targetHeight;
    rgb.resize(static_cast<size_t>(width) * height * 3);
    platform::rgbaToRgb(frame.pixels.data(), static_cast<size_t>(width) * height, rgb.data());
    const uint32_t factor = supersample();
    if (factor <= 1) return rgb;
    shrinkRgb(rgb, width, height, factor, shrunk);
    width /= factor;
    height /= factor;
    return shrunk;
}

bool convertAndWrite(QueuedFrame& frame, std::string& error) {
    uint32_t width = 0, height = 0;
    const std::vector<uint8_t>& rgb = outputRgb(frame, width, height);
    return pipeline.write(frame.number, rgb, width, height, error);
}

bool convertAndEncode(QueuedFrame& frame, std::string& error) {
    uint32_t width = 0, height = 0;
    const std::vector<uint8_t>& rgb = outputRgb(frame, width, height);
    return pipeline.encode(frame.number, rgb, width, height, frame.encoded, error);
}

bool storeEncoded(QueuedFrame& frame, std::string& error) { return pipeline.store(frame.number, frame.encoded, error); }

// An environment variable set to anything but empty or 0.
bool environmentSwitch(const char* name) {
    const char* value = std::getenv(name);
    return value && value[0] != '\0' && std::strcmp(value, "0") != 0;
}

bool startPipeline(FrameWrite write, FrameEncode encode, FrameStore store, unsigned encoders) {
    std::string ignored;
    finishCapturePipeline(ignored);
    pipeline.write = std::move(write);
    pipeline.encode = std::move(encode);
    pipeline.store = std::move(store);
    pipeline.started = true;
    pipeline.directWritten = 0;
    pipeline.direct = environmentSwitch("GLIMMERWAKE_CAPTURE_DIRECT");
    if (pipeline.direct) {
        core::verbose("capture: each frame is read back and written before the next is drawn "
                      "(GLIMMERWAKE_CAPTURE_DIRECT)");
        return false;
    }
    const platform::OffscreenTarget& target = platform::displayTarget();
    pipeline.targetWidth = target.width;
    pipeline.targetHeight = target.height;
    const bool buffers = platform::pixelBuffersAvailable();
    pipeline.readback.start(target.width, target.height, buffers ? kReadbackRing : 0, environmentSwitch("GLIMMERWAKE_CAPTURE_BUFFERS"));
    switch (pipeline.readback.mode()) {
        case platform::PixelReadback::Mode::Thread:
            core::verbose("capture: frames copied into %u buffers, read back by a thread of their own, written "
                          "on %u more thread(s)", kReadbackRing, encoders);
            break;
        case platform::PixelReadback::Mode::Buffers:
            core::verbose("capture: frames read back through %u pixel buffers, written on %u more thread(s)",
                          kReadbackRing, encoders);
            break;
        case platform::PixelReadback::Mode::Direct:
            core::verbose("capture: this GL has no pixel buffer objects, so each frame is read back at once; "
                          "they are still written on %u more thread(s)", encoders);
            break;
    }
    return true;
}

}  // namespace

void startCapturePipeline(FrameWrite write) {
    if (startPipeline(std::move(write), nullptr, nullptr, 1)) pipeline.writer.start(convertAndWrite, kWriterQueue);
}

void startCapturePipeline(FrameEncode encode, FrameStore store, unsigned encoders) {
    encoders = encoders ? encoders : 1;
    if (startPipeline(nullptr, std::move(encode), std::move(store), encoders)) {
        pipeline.writer.start(convertAndEncode, storeEncoded, kWriterQueue, encoders);
    }
}

bool queueShowFrame(uint64_t frameNumber, std::string& error) {
    if (!pipeline.started) {
        error = "the capture is not running";
        return false;
    }
    if (pipeline.direct) {
        uint32_t width = 0, height = 0;
        readShowFrame(pipeline.rgb, width, height);
        const bool written =
            pipeline.encode
                ? pipeline.encode(frameNumber, pipeline.rgb, width, height, pipeline.encoded, error) &&
                      pipeline.store(frameNumber, pipeline.encoded, error)
                : pipeline.write(frameNumber, pipeline.rgb, width, height, error);
        if (!written) {
            pipeline.started = false;
            return false;
        }
        ++pipeline.directWritten;
        return true;
    }
    pipeline.readback.request(platform::displayTarget(), frameNumber);
    return handOffFrames(false, error);
}

bool finishCapturePipeline(std::string& error) {
    // Not running: never started, or its failure was told when it stopped.
    if (!pipeline.started) return true;
    const bool ok = pipeline.direct || handOffFrames(true, error);
    if (!ok) return false;
    pipeline.started = false;
    pipeline.readback.stop();
    return pipeline.writer.finish(error);
}

uint64_t capturedFramesWritten() {
    return pipeline.direct ? pipeline.directWritten : pipeline.writer.written();
}
void resetCapturePipeline() {
    std::string ignored;
    finishCapturePipeline(ignored);
    pipeline.direct = false;
    pipeline.directWritten = 0;
}

}  // namespace app
