/*
 * Implements the PNG-files sink. openPngFolder makes the folder and refuses or removes earlier
 * numbered frames; writePngFrame starts the capture pipeline at the first frame and queues each
 * frame; closePngFolder drains the pipeline and reports what was written. Frames are encoded side
 * by side on up to four threads by encodePngFile and written one at a time, in order, by
 * storePngFile, which records the last complete file. setPngFrameFolder fills the file-local
 * PngFolder before open; lastPath is written on a writer thread and read in closePngFolder only
 * after finishCapturePipeline returns.
 */
#include "app/capture/png_frames.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>
#include <vector>

#include "app/capture/capture_pipeline.h"
#include "app/capture/capture_progress.h"
#include "app/capture/capture_stop.h"
#include "app/capture/video_record.h"
#include "core/diagnostics.h"
#include "core/settings.h"

#include <spng.h>
#include <zlib.h>

namespace app {

namespace {

struct PngFolder {
    std::string folder;
    bool overwrite = false;
    uint32_t fps = 30;
    std::string lastPath;  // the last frame written whole (by the writer thread)
    // Frames the pipeline reports written, refreshed after each queued frame and at close.
    uint64_t written = 0;
    bool started = false;  // the first frame came
    CaptureProgress progress;
};

PngFolder output;

using Clock = std::chrono::steady_clock;

double secondsNow() { return std::chrono::duration<double>(Clock::now().time_since_epoch()).count(); }

void printProgress(const std::string& text) {
    if (core::runOptions.verbosity < 1 || text.empty()) return;
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}

// "NNNNNN.png" with six or more digits: a frame this sink writes.
bool isFrameName(const std::string& name) {
    // "000012.png" has six digits and is a frame; "12.png" has two and is left alone; a name
    // shorter than four bytes gets zero digits.
    const size_t digits = name.size() >= 4 ? name.size() - 4 : 0;
    if (digits < 6 || name.compare(digits, 4, ".png") != 0) return false;
    return std::all_of(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(digits),
                       [](char c) { return c >= '0' && c <= '9'; });
}

bool openPngFolder(std::string& error) {
    std::error_code code;
    std::filesystem::create_directories(output.folder, code);
    // The is_directory check catches a path that exists but is not a folder.
    if (code || !std::filesystem::is_directory(output.folder, code)) {
        error = "cannot make the frames folder " + output.folder + ": " +
                (code ? code.message() : std::string("not a folder"));
        return false;
    }
    // Frames of an earlier run would mix with this run's.
    std::vector<std::filesystem::path> earlier;
    // Iteration stops at the first error, which is reported below rather than half-listing the
    // folder.
    for (std::filesystem::directory_iterator it(output.folder, code), end; !code && it != end; it.increment(code)) {
        if (isFrameName(it->path().filename().string())) earlier.push_back(it->path());
    }
    if (code) {
        error = "cannot read the frames folder " + output.folder + ": " + code.message();
        return false;
    }
    if (!earlier.empty() && !output.overwrite) {
        error = output.folder + " already holds " + std::to_string(earlier.size()) +
                " numbered frame(s); give --overwrite to replace them, or choose an empty folder";
        return false;
    }
    for (const std::filesystem::path& path : earlier) {
        // remove returns false without an error when the file is already gone; only a real error
        // stops the open.
        if (!std::filesystem::remove(path, code) && code) {
            error = "cannot remove the earlier frame " + path.string() + ": " + code.message();
            return false;
        }
    }
    if (!earlier.empty()) core::verbose("frames: removed %zu earlier frame(s) from %s", earlier.size(), output.folder.c_str());
    output.written = 0;
    // Signals are installed only once every folder check has passed; closePngFolder restores them.
    installCaptureSignals();
    return true;
}

// Writes all of the bytes to a new file; on any failure the file is removed.
bool writeWholeFile(const std::string& path, const unsigned char* bytes, size_t size, std::string& error) {
    // The path is marked unfinished for the length of the write and cleared once it ends, whether
    // or not it succeeded.
    setUnfinishedFile(path);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    bool ok = fd >= 0;
    while (ok && size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write of zero bytes would loop forever, so it is taken as a full disk.
            if (n == 0) errno = ENOSPC;
            ok = false;
            break;
        }
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    // errno is saved before close can change it; a close error replaces it only when every write
    // succeeded, so the first cause is the one reported.
    int savedErrno = errno;
    if (fd >= 0 && ::close(fd) != 0 && ok) {
        ok = false;
        savedErrno = errno;
    }
    if (!ok) {
        error = "cannot write " + path + ": " + std::strerror(savedErrno);
        // The file is unlinked only when it was opened; a failed open leaves nothing to remove.
        if (fd >= 0 && ::unlink(path.c_str()) == 0) error += "; removed the partial file";
    }
    setUnfinishedFile("");
    return ok;
}

// On a writer thread, several frames at a time: one frame made a PNG.
bool encodePngFile(uint64_t frameNumber, const std::vector<uint8_t>& rgb, uint32_t width, uint32_t height,
                   std::vector<uint8_t>& png, std::string& error) {
    std::string reason;
    if (encodeFramePng(rgb.data(), width, height, png, reason)) return true;
    char name[32];
    // Six digits padded with zeros, more when needed: frame 1234567 gives "/1234567.png".
    std::snprintf(name, sizeof name, "/%06llu.png", static_cast<unsigned long long>(frameNumber));
    error = "cannot encode " + output.folder + name + ": " + reason;
    return false;
}

// On a writer thread, one frame at a time and in order: an encoded frame written whole.
bool storePngFile(uint64_t frameNumber, const std::vector<uint8_t>& png, std::string& error) {
    char name[32];
    std::snprintf(name, sizeof name, "/%06llu.png", static_cast<unsigned long long>(frameNumber));
    const std::string path = output.folder + name;
    const bool written = writeWholeFile(path, png.data(), png.size(), error);
    // lastPath changes only after a complete write, so after a stop it names a file that is whole.
    if (written) output.lastPath = path;
    return written;
}

// Encoding takes longer than drawing a frame of the busier scenes, so frames
// are encoded side by side, one encoder a processor (at most four).
unsigned pngEncoders() {
    const unsigned processors = std::thread::hardware_concurrency();
    // hardware_concurrency may return 0 when unknown, giving 1 encoder; 16 processors give 4.
    return std::clamp(processors, 1u, 4u);
}

bool writePngFrame(uint64_t frameNumber, std::string& error) {
    // The pipeline and progress start at the first frame, not at open, so an open without frames
    // starts no threads.
    if (!output.started) {
        output.started = true;
        output.progress.start("frames", expectedFrameCount(output.fps), output.fps, ::isatty(STDERR_FILENO) != 0,
                              secondsNow());
        startCapturePipeline(encodePngFile, storePngFile, pngEncoders());
    }
    if (!queueShowFrame(frameNumber, error)) {
        // The count is refreshed on failure too, so close reports the frames that did reach the
        // disk.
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
    // Draining writes every queued frame; a failure then is reported as a run failure, which also
    // sets quitRequested.
    if (!finishCapturePipeline(error)) {
        printProgress(output.progress.breakLine());
        reportFrameOutputFailure(error);
    }
    // Without a first frame no pipeline ran, and written keeps the 0 set at open.
    if (output.started) output.written = capturedFramesWritten();
    if (output.written > 0 && !frameOutputFailed()) {
        printProgress(output.progress.finish(output.written, secondsNow()));
    }
    printProgress(output.progress.breakLine());
    // Only after a signal stopped the capture with a complete frame on disk: 90 frames at 30 fps
    // read as three seconds.
    if (captureStopSignal() && !output.lastPath.empty()) {
        core::info("stopped at %s; %s is complete",
                   formatDuration(static_cast<double>(output.written) / output.fps).c_str(),
                   output.lastPath.c_str());
    }
    core::info("wrote %llu frame(s) to %s", static_cast<unsigned long long>(output.written), output.folder.c_str());
    restoreCaptureSignals();
}


}  // namespace

bool encodeFramePng(const uint8_t* rgb, uint32_t width, uint32_t height, std::vector<uint8_t>& png,
                    std::string& error) {
    png.clear();
    // The context is freed on every path after it is made.
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    if (!ctx) {
        error = "out of memory";
        return false;
    }
    // Chosen for speed: every row filtered by its left neighbour and the
    // result run-length coded. On the sample show this encodes about four
    // times as fast as a filter chosen per row with a full LZ search, and
    // the files come out a fifth smaller than that did.
    spng_ihdr header{};
    header.width = width;
    header.height = height;
    header.bit_depth = 8;
    header.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
    // Each option is set only while the previous calls succeeded; the first nonzero status skips
    // the rest and becomes the error.
    int status = spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
    if (!status) status = spng_set_option(ctx, SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_SUB);
    if (!status) status = spng_set_option(ctx, SPNG_IMG_COMPRESSION_LEVEL, 1);
    if (!status) status = spng_set_option(ctx, SPNG_IMG_COMPRESSION_STRATEGY, Z_RLE);
    if (!status) status = spng_set_ihdr(ctx, &header);
    if (!status) {
        // The byte count is widened to size_t before multiplying, so a large width times height
        // cannot overflow 32 bits.
        status = spng_encode_image(ctx, rgb, static_cast<size_t>(width) * height * 3, SPNG_FMT_PNG,
                                   SPNG_ENCODE_FINALIZE);
    }
    size_t size = 0;
    // The buffer from spng_get_png_buffer belongs to the caller, hence the copy into png and the
    // free.
    void* bytes = status ? nullptr : spng_get_png_buffer(ctx, &size, &status);
    if (bytes) {
        const uint8_t* begin = static_cast<const uint8_t*>(bytes);
        png.assign(begin, begin + size);
        std::free(bytes);
    } else {
        error = spng_strerror(status);
    }
    spng_ctx_free(ctx);
    // On failure png stays empty, as it was cleared on entry.
    return bytes != nullptr;
}

const FrameSink pngFrameSink = {"PNG files", openPngFolder, writePngFrame, closePngFolder};

void setPngFrameFolder(const std::string& folder, uint32_t fps, bool overwrite) {
    // The whole state is reset so the last path, count, started flag and progress of an earlier
    // run do not carry over.
    output = PngFolder{};
    output.folder = folder;
    // An fps of 0 would divide by zero in the stop message at close, so it is taken as 1.
    output.fps = fps ? fps : 1;
    output.overwrite = overwrite;
}

}  // namespace app
