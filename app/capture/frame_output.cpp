/*
 * Drives a capture's frame sink and the pipeline that carries drawn frames to it. The PNG sink
 * clears earlier numbered frames when it opens, starts the pipeline on its first frame and reports
 * progress. The pipeline either reads and writes each frame on the GL thread, or requests a
 * readback for each frame and hands the finished readbacks to a FrameWriter, whose thread
 * converts, shrinks and calls the sink's write. Two file-level objects, output and pipeline, hold
 * all of the state. startCapturePipeline must come before queueShowFrame, and
 * finishCapturePipeline drains what is still in hand before the sink's summary. Supersampling
 * enlarges the drawn screen at the start and box-averages each frame back down.
 */
#include "app/capture/frame_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "app/capture/capture_stop.h"
#include "app/capture/frame_writer.h"
#include "app/capture/video_record.h"
#include "core/diagnostics.h"
#include "core/progress.h"
#include "core/settings.h"
#include "platform/display.h"
#include "platform/gl.h"
#include "platform/pixel_readback.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace app {

namespace {

using Clock = std::chrono::steady_clock;

struct FrameOutput {
    const FrameSink* sink = nullptr;
    // Set by any frame error; after it no more frames are attempted, and the exit status becomes
    // 1.
    bool failed = false;
    // Makes the sink's close run at most once.
    bool closed = false;
    // PNG sink
    std::string folder;
    bool overwrite = false;
    uint32_t fps = 30;
    std::string lastPath;         // the last frame written whole (by the writer thread)
    // Refreshed from the pipeline's count after each queued frame and again at close.
    uint64_t written = 0;
    bool started = false;         // the first frame came
    core::CaptureProgress progress;
    uint32_t supersample = 1;
    std::vector<uint8_t> large;  // the frame before shrinking
    // statistics
    bool timing = false;
    Clock::time_point showStart;
    Clock::time_point lastFrameEnd;
    std::vector<double> frameMs;
};

FrameOutput output;

// Frames in flight: two in the readback ring (one being copied while the next
// is drawn) and two waiting for the writer, so a slow PNG or a busy ffmpeg
// holds the drawing back only when the writer is two frames behind.
constexpr unsigned kReadbackRing = 2;
constexpr size_t kWriterQueue = 2;

// started turns false once a write fails or the pipeline finishes; queueShowFrame then refuses
// frames, and finishCapturePipeline does nothing.
struct CapturePipeline {
    bool started = false;
    bool direct = false;
    FrameWrite write;
    platform::PixelReadback readback;
    FrameWriter writer;
    // The drawn size, which may be supersampled, read on the writer thread by convertAndWrite.
    uint32_t targetWidth = 0, targetHeight = 0;
    std::vector<uint8_t> rgb;  // the direct path's frame
    uint64_t directWritten = 0;
};

CapturePipeline pipeline;

// Seconds on the steady clock; only differences between readings are used.
double secondsNow() { return std::chrono::duration<double>(Clock::now().time_since_epoch()).count(); }

void printProgress(const std::string& text) {
    // Silent below verbosity 1. Empty text means the progress had nothing to show yet.
    if (core::runOptions.verbosity < 1 || text.empty()) return;
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}

// "NNNNNN.png" with six or more digits: a frame this sink writes.
bool isFrameName(const std::string& name) {
    // The name's length minus ".png": "000012.png" leaves 6 digits. Names shorter than four
    // characters leave 0 and are rejected.
    const size_t digits = name.size() >= 4 ? name.size() - 4 : 0;
    if (digits < 6 || name.compare(digits, 4, ".png") != 0) return false;
    return std::all_of(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(digits),
                       [](char c) { return c >= '0' && c <= '9'; });
}

bool openPngFolder(std::string& error) {
    std::error_code code;
    std::filesystem::create_directories(output.folder, code);
    // create_directories also succeeds when the folder already exists; is_directory then rejects a
    // path that is a file.
    if (code || !std::filesystem::is_directory(output.folder, code)) {
        error = "cannot make the frames folder " + output.folder + ": " +
                (code ? code.message() : std::string("not a folder"));
        return false;
    }
    // Frames of an earlier run would mix with this run's.
    std::vector<std::filesystem::path> earlier;
    for (std::filesystem::directory_iterator it(output.folder, code), end; !code && it != end; it.increment(code)) {
        if (isFrameName(it->path().filename().string())) earlier.push_back(it->path());
    }
    if (code) {
        error = "cannot read the frames folder " + output.folder + ": " + code.message();
        return false;
    }
    // Nothing is removed unless overwrite is set; the message gives the count that would have been
    // replaced.
    if (!earlier.empty() && !output.overwrite) {
        error = output.folder + " already holds " + std::to_string(earlier.size()) +
                " numbered frame(s); give --overwrite to replace them, or choose an empty folder";
        return false;
    }
    for (const std::filesystem::path& path : earlier) {
        // remove returning false with no error code means the file was already gone, which is not
        // treated as a failure.
        if (!std::filesystem::remove(path, code) && code) {
            error = "cannot remove the earlier frame " + path.string() + ": " + code.message();
            return false;
        }
    }
    if (!earlier.empty()) core::verbose("frames: removed %zu earlier frame(s) from %s", earlier.size(), output.folder.c_str());
    output.written = 0;
    // Signals are caught only after every folder check has passed.
    installCaptureSignals();
    return true;
}

// Writes all of the bytes to a new file; on any failure the file is removed.
bool writeWholeFile(const std::string& path, const unsigned char* bytes, size_t size, std::string& error) {
    // Registered first, so that a second stop signal arriving during this write removes the
    // half-written file.
    setUnfinishedFile(path);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    bool ok = fd >= 0;
    while (ok && size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write of zero bytes is reported as a full disk, so the message still carries a
            // reason.
            if (n == 0) errno = ENOSPC;
            ok = false;
            break;
        }
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    int savedErrno = errno;
    // A close error counts only when the writes themselves succeeded, which keeps the first
    // reason.
    if (fd >= 0 && ::close(fd) != 0 && ok) {
        ok = false;
        savedErrno = errno;
    }
    if (!ok) {
        error = "cannot write " + path + ": " + std::strerror(savedErrno);
        if (fd >= 0 && ::unlink(path.c_str()) == 0) error += "; removed the partial file";
    }
    // Cleared whether the file was completed or removed, so a later signal never deletes a
    // finished frame.
    setUnfinishedFile("");
    return ok;
}

// On the writer thread: one frame encoded and written whole.
bool writePngFile(uint64_t frameNumber, const std::vector<uint8_t>& rgb, uint32_t width, uint32_t height,
                  std::string& error) {
    char name[32];
    // Zero-padded to six digits (frame 42 becomes /000042.png), which matches isFrameName, so a
    // later run finds these files.
    std::snprintf(name, sizeof name, "/%06llu.png", static_cast<unsigned long long>(frameNumber));
    const std::string path = output.folder + name;
    const int stride = static_cast<int>(width * 3);
    int size = 0;
    unsigned char* png = stbi_write_png_to_mem(rgb.data(), stride, static_cast<int>(width),
                                               static_cast<int>(height), 3, &size);
    if (!png) {
        error = "cannot encode " + path + ": out of memory";
        return false;
    }
    const bool written = writeWholeFile(path, png, static_cast<size_t>(size), error);
    STBIW_FREE(png);
    // Only a file written whole becomes lastPath, which the stop message names as complete.
    if (written) output.lastPath = path;
    return written;
}

bool writePngFrame(uint64_t frameNumber, std::string& error) {
    // The pipeline and the progress line start with the first frame. expectedFrameCount supplies
    // the total used for the percentage.
    if (!output.started) {
        output.started = true;
        output.progress.start("frames", expectedFrameCount(output.fps), output.fps, ::isatty(STDERR_FILENO) != 0,
                              secondsNow());
        startCapturePipeline(writePngFile);
    }
    // On failure the pipeline has already stopped. The count is still refreshed for the close
    // summary, and an open terminal line is ended before the error is printed.
    if (!queueShowFrame(frameNumber, error)) {
        output.written = capturedFramesWritten();
        printProgress(output.progress.breakLine());
        return false;
    }
    output.written = capturedFramesWritten();
    printProgress(output.progress.update(output.written, secondsNow()));
    return true;
}

void closePngFolder() {
    std::string error;
    // Drains whatever is still in hand. A failure is reported here and marks output as failed, so
    // no summary line follows.
    if (!finishCapturePipeline(error)) {
        printProgress(output.progress.breakLine());
        reportFrameOutputFailure(error);
    }
    if (output.started) output.written = capturedFramesWritten();
    if (output.written > 0 && !output.failed) printProgress(output.progress.finish(output.written, secondsNow()));
    printProgress(output.progress.breakLine());
    // After a stop signal, names the last complete file and the show time the written frames reach
    // (frames divided by fps).
    if (captureStopSignal() && !output.lastPath.empty()) {
        core::info("stopped at %s; %s is complete",
                   core::formatDuration(static_cast<double>(output.written) / output.fps).c_str(),
                   output.lastPath.c_str());
    }
    core::info("wrote %llu frame(s) to %s", static_cast<unsigned long long>(output.written), output.folder.c_str());
    restoreCaptureSignals();
}

// The frames the ring has ready (all of them when draining) go to the writer.
// False with the reason once a write has failed; the writing is then over.
bool handOffFrames(bool draining, std::string& error) {
    // Each pass fills a buffer from the writer's spare storage with one ready readback; take
    // returning false ends the loop.
    for (;;) {
        QueuedFrame frame;
        frame.pixels = pipeline.writer.spareBuffer();
        if (!pipeline.readback.take(frame.pixels, frame.number, draining)) return true;
        if (!pipeline.writer.push(std::move(frame), error)) {
            // After a failed push the readback stops and the writer is finished with its own error
            // dropped, because error already holds the failed write's reason. Clearing started
            // keeps finishCapturePipeline from running all of this again.
            pipeline.readback.stop();
            std::string same;
            pipeline.writer.finish(same);
            pipeline.started = false;
            return false;
        }
    }
}

// On the writer thread: a frame as read back, made what the sink takes.
bool convertAndWrite(QueuedFrame& frame, std::string& error) {
    // thread_local, so these buffers keep their capacity from frame to frame on the writer thread.
    thread_local std::vector<uint8_t> rgb, shrunk;
    const uint32_t width = pipeline.targetWidth, height = pipeline.targetHeight;
    rgb.resize(static_cast<size_t>(width) * height * 3);
    platform::flipRgbaToRgb(frame.pixels.data(), width, height, rgb.data());
    const uint32_t factor = output.supersample;
    if (factor <= 1) return pipeline.write(frame.number, rgb, width, height, error);
    shrinkRgb(rgb, width, height, factor, shrunk);
    // The size divides down: 3840x2160 at factor 2 is written as 1920x1080.
    return pipeline.write(frame.number, shrunk, width / factor, height / factor, error);
}

double millisecondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

}  // namespace

const FrameSink pngFrameSink = {"PNG files", openPngFolder, writePngFrame, closePngFolder};

void setPngFrameFolder(const std::string& folder, uint32_t fps, bool overwrite) {
    output.folder = folder;
    output.fps = fps ? fps : 1;
    output.overwrite = overwrite;
}

bool startSupersample(uint32_t factor, std::string& error) {
    uint32_t& width = core::appSettings.screenWidth;
    uint32_t& height = core::appSettings.screenHeight;
    // The limit is checked on the enlarged size before the settings change. For example, a width
    // of 1920 at factor 9 would draw 17280, so it is refused.
    if (factor > 1 && (width * factor > 16384 || height * factor > 16384)) {
        error = "--supersample " + std::to_string(factor) + " would draw " + std::to_string(width * factor) + "x" +
                std::to_string(height * factor) + ", beyond 16384 on a side; choose a smaller factor or resolution";
        return false;
    }
    // A factor of zero counts as 1. The screen size in the settings is enlarged in place, so the
    // drawing happens at the larger size.
    output.supersample = factor ? factor : 1;
    width *= output.supersample;
    height *= output.supersample;
    return true;
}

uint32_t supersample() { return output.supersample; }

void shrinkRgb(const std::vector<uint8_t>& from, uint32_t width, uint32_t height, uint32_t factor,
               std::vector<uint8_t>& to) {
    // Box average: each output pixel is the rounded mean of a factor×factor block. Columns and
    // rows beyond a multiple of factor are left out.
    const uint32_t outWidth = width / factor, outHeight = height / factor;
    to.assign(static_cast<size_t>(outWidth) * outHeight * 3, 0);
    const uint32_t area = factor * factor;
    // One output row's totals per channel, cleared for every output row.
    std::vector<uint32_t> sums(static_cast<size_t>(outWidth) * 3);
    for (uint32_t y = 0; y < outHeight; ++y) {
        std::fill(sums.begin(), sums.end(), 0u);
        for (uint32_t dy = 0; dy < factor; ++dy) {
            const uint8_t* row = from.data() + static_cast<size_t>(y * factor + dy) * width * 3;
            for (uint32_t x = 0; x < outWidth * factor; ++x)
                for (uint32_t c = 0; c < 3; ++c) sums[(x / factor) * 3 + c] += row[x * 3 + c];
        }
        uint8_t* out = to.data() + static_cast<size_t>(y) * outWidth * 3;
        // Adding area/2 rounds to the nearest value: at factor 2, the totals 0+0+255+255=510 give
        // (510+2)/4 = 128.
        for (size_t i = 0; i < sums.size(); ++i) out[i] = static_cast<uint8_t>((sums[i] + area / 2) / area);
    }
}

void readShowFrame(std::vector<uint8_t>& rgb, uint32_t& width, uint32_t& height) {
    const platform::OffscreenTarget& target = platform::displayTarget();
    if (output.supersample <= 1) {
        platform::readOffscreenRgb(target, rgb);
        width = target.width;
        height = target.height;
        return;
    }
    // output.large keeps its capacity between frames, so supersampled reads do not reallocate each
    // time.
    platform::readOffscreenRgb(target, output.large);
    shrinkRgb(output.large, target.width, target.height, output.supersample, rgb);
    width = target.width / output.supersample;
    height = target.height / output.supersample;
}

void showFrameSize(uint32_t& width, uint32_t& height) {
    const platform::OffscreenTarget& target = platform::displayTarget();
    width = target.width / output.supersample;
    height = target.height / output.supersample;
}

void startCapturePipeline(FrameWrite write) {
    std::string ignored;
    // Finishing first means a repeated start leaves no earlier pipeline running; its error is
    // ignored.
    finishCapturePipeline(ignored);
    pipeline.write = std::move(write);
    pipeline.started = true;
    pipeline.directWritten = 0;
    const char* direct = std::getenv("GLIMMERWAKE_CAPTURE_DIRECT");
    // Any non-empty value other than "0" turns the direct path on.
    pipeline.direct = direct && direct[0] != '\0' && std::strcmp(direct, "0") != 0;
    if (pipeline.direct) {
        core::verbose("capture: each frame is read back and written before the next is drawn "
                      "(GLIMMERWAKE_CAPTURE_DIRECT)");
        return;
    }
    const platform::OffscreenTarget& target = platform::displayTarget();
    pipeline.targetWidth = target.width;
    pipeline.targetHeight = target.height;
    const bool buffers = platform::pixelBuffersAvailable();
    if (buffers) {
        core::verbose("capture: frames read back through %u pixel buffers, written on a second thread",
                      kReadbackRing);
    } else {
        core::verbose("capture: this GL has no pixel buffer objects, so each frame is read back at once; "
                      "they are still written on a second thread");
    }
    // A ring of zero buffers is passed when this GL has no pixel buffer objects.
    pipeline.readback.start(target.width, target.height, buffers ? kReadbackRing : 0);
    // The writer thread calls convertAndWrite for each frame and holds at most kWriterQueue
    // frames.
    pipeline.writer.start(convertAndWrite, kWriterQueue);
}

bool queueShowFrame(uint64_t frameNumber, std::string& error) {
    if (!pipeline.started) {
        error = "the capture is not running";
        return false;
    }
    if (pipeline.direct) {
        uint32_t width = 0, height = 0;
        readShowFrame(pipeline.rgb, width, height);
        // The direct path writes on this thread before returning. A failure stops the pipeline
        // here, so a later finish returns true.
        if (!pipeline.write(frameNumber, pipeline.rgb, width, height, error)) {
            pipeline.started = false;
            return false;
        }
        ++pipeline.directWritten;
        return true;
    }
    // request starts this frame's readback, and handOffFrames then passes on the frames the ring
    // already has ready.
    pipeline.readback.request(platform::displayTarget(), frameNumber);
    return handOffFrames(false, error);
}

bool finishCapturePipeline(std::string& error) {
    // Not running: never started, or its failure was told when it stopped.
    if (!pipeline.started) return true;
    // Direct frames have all been written already. Otherwise the ring is drained into the writer
    // before the readback stops, and the writer's finish supplies the final result.
    const bool ok = pipeline.direct || handOffFrames(true, error);
    if (!ok) return false;
    pipeline.started = false;
    pipeline.readback.stop();
    return pipeline.writer.finish(error);
}

uint64_t capturedFramesWritten() {
    // Counted on the path in use: the direct counter, or the frames the writer thread has
    // finished.
    return pipeline.direct ? pipeline.directWritten : pipeline.writer.written();
}

void setFrameSink(const FrameSink* sink) { output.sink = sink; }

const FrameSink* frameSink() { return output.sink; }

void writeShowFrame(uint64_t frameNumber) {
    // Skips every frame once one has failed, or when no sink is set.
    if (!output.sink || output.failed) return;
    std::string error;
    if (!output.sink->writeFrame(frameNumber, error)) {
        std::fprintf(stderr, "glimmerwake: error: %s\n", error.c_str());
        output.failed = true;
        // Also sets core::quitRequested after a failed frame, as reportFrameOutputFailure does.
        core::quitRequested = 1;
    }
}

bool frameOutputFailed() { return output.failed; }

int frameOutputExitStatus() {
    if (output.failed) return 1;
    // 128 + the signal, as a shell reports a program the signal ended.
    if (output.sink && captureStopSignal()) return 128 + captureStopSignal();
    return 0;
}

void reportFrameOutputFailure(const std::string& error) {
    std::fprintf(stderr, "glimmerwake: error: %s\n", error.c_str());
    output.failed = true;
    core::quitRequested = 1;
}

void closeFrameOutput() {
    // closed is set even when no sink is set, so a second call does nothing either way.
    if (output.sink && !output.closed) output.sink->close();
    output.closed = true;
}

void startFrameStatistics() {
    output.timing = true;
    output.showStart = Clock::now();
    output.lastFrameEnd = output.showStart;
    output.frameMs.clear();
}

void recordFrameEnd() {
    if (!output.timing) return;
    glFinish();  // count the frame's GL work, not just its submission
    const Clock::time_point now = Clock::now();
    // Each sample runs from the previous frame's end, so the first one includes the time since
    // startFrameStatistics.
    output.frameMs.push_back(millisecondsBetween(output.lastFrameEnd, now));
    output.lastFrameEnd = now;
}

FrameStatistics summariseFrameTimes(std::vector<double> frameMs, double totalSeconds) {
    FrameStatistics stats;
    stats.frames = frameMs.size();
    if (frameMs.empty()) return stats;
    std::sort(frameMs.begin(), frameMs.end());
    const size_t n = frameMs.size();
    // The median of the sorted copy: with 4 values, the mean of the 2nd and the 3rd.
    stats.medianMs = n % 2 ? frameMs[n / 2] : (frameMs[n / 2 - 1] + frameMs[n / 2]) / 2.0;
    // Nearest-rank 95th percentile: 20 frames gives rank 19, the 19th smallest value. One frame
    // gives rank 1, its only value.
    const size_t rank = static_cast<size_t>(std::ceil(0.95 * static_cast<double>(n)));
    stats.p95Ms = frameMs[std::max<size_t>(rank, 1) - 1];
    stats.maxMs = frameMs.back();
    if (totalSeconds > 0.0) stats.framesPerSecond = static_cast<double>(n) / totalSeconds;
    return stats;
}

void printFrameStatistics() {
    if (!output.timing) return;
    // The total runs from the start to the last recorded frame end, not to the present moment.
    const double seconds = millisecondsBetween(output.showStart, output.lastFrameEnd) / 1000.0;
    const FrameStatistics stats = summariseFrameTimes(output.frameMs, seconds);
    if (stats.frames == 0) {
        std::printf("benchmark: no show frames were drawn\n");
    } else {
        std::printf("benchmark: %llu frames in %.2f s (%ux%u): median %.2f ms, p95 %.2f ms, max %.2f ms, %.1f fps\n",
                    static_cast<unsigned long long>(stats.frames), seconds, core::appSettings.screenWidth,
                    core::appSettings.screenHeight, stats.medianMs, stats.p95Ms, stats.maxMs, stats.framesPerSecond);
    }
    std::fflush(stdout);
}

void resetFrameOutput() {
    std::string ignored;
    // The pipeline is finished before the state is cleared. Replacing output restores every
    // default, including a supersample factor of 1.
    finishCapturePipeline(ignored);
    pipeline.direct = false;
    pipeline.directWritten = 0;
    output = FrameOutput{};
    resetCaptureStop();
}

}  // namespace app
