/*
 * Sends each drawn show frame to a pluggable sink and times frames for a benchmark, with all state
 * held in one file-scope FrameOutput. A run sets the PNG folder and the sink, and the sink's open
 * runs before the first frame. writeShowFrame then hands over each frame, and closeFrameOutput
 * calls the sink's close. The first failed write is printed, marks the run failed and sets
 * quitRequested, and every later frame is dropped. Timing goes from startFrameStatistics, through
 * recordFrameEnd after each frame, to printFrameStatistics.
 */
#include "app/frame_output.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "core/diagnostics.h"
#include "core/settings.h"
#include "platform/display.h"
#include "platform/gl.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace app {

namespace {

using Clock = std::chrono::steady_clock;

struct FrameOutput {
    const FrameSink* sink = nullptr;
    bool failed = false;
    bool closed = false;
    // PNG sink
    std::string folder;
    // Frames written since openPngFolder; a progress line is logged at every 150th frame, and the
    // total goes into closePngFolder's summary.
    uint64_t written = 0;
    std::vector<uint8_t> pixels;
    // statistics
    bool timing = false;
    Clock::time_point showStart;
    Clock::time_point lastFrameEnd;
    // One entry per recordFrameEnd: the milliseconds since the previous frame's end, or since
    // showStart for the first frame.
    std::vector<double> frameMs;
};

FrameOutput output;

bool openPngFolder(std::string& error) {
    std::error_code code;
    // create_directories reports into code instead of throwing; is_directory then refuses a path
    // that exists as something else, reported as not a folder when no error code was set.
    std::filesystem::create_directories(output.folder, code);
    if (code || !std::filesystem::is_directory(output.folder, code)) {
        error = "cannot make the frames folder " + output.folder + ": " +
                (code ? code.message() : std::string("not a folder"));
        return false;
    }
    output.written = 0;
    return true;
}

bool writePngFrame(uint64_t frameNumber, std::string& error) {
    const platform::OffscreenTarget& target = platform::displayTarget();
    platform::readOffscreenRgb(target, output.pixels);
    char name[32];
    // Frame 42 gives /000042.png; numbers past six digits just grow, and 32 bytes hold the longest
    // 64-bit number.
    std::snprintf(name, sizeof name, "/%06llu.png", static_cast<unsigned long long>(frameNumber));
    const std::string path = output.folder + name;
    // Cleared so that only an errno set by this write is appended to the message.
    errno = 0;
    // Rows are packed with no padding: a 640-pixel-wide target gives 1920 bytes per row.
    const int stride = static_cast<int>(target.width * 3);
    if (!stbi_write_png(path.c_str(), static_cast<int>(target.width), static_cast<int>(target.height), 3,
                        output.pixels.data(), stride)) {
        error = "cannot write " + path + (errno ? std::string(": ") + std::strerror(errno) : std::string());
        return false;
    }
    ++output.written;
    if (output.written % 150 == 0) core::info("frames: %llu written", static_cast<unsigned long long>(output.written));
    return true;
}

void closePngFolder() {
    core::info("wrote %llu frame(s) to %s", static_cast<unsigned long long>(output.written), output.folder.c_str());
}

double millisecondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

}  // namespace

const FrameSink pngFrameSink = {"PNG files", openPngFolder, writePngFrame, closePngFolder};

void setPngFrameFolder(const std::string& folder) { output.folder = folder; }

void setFrameSink(const FrameSink* sink) { output.sink = sink; }

const FrameSink* frameSink() { return output.sink; }

void writeShowFrame(uint64_t frameNumber) {
    if (!output.sink || output.failed) return;
    std::string error;
    if (!output.sink->writeFrame(frameNumber, error)) {
        std::fprintf(stderr, "glimmerwake: error: %s\n", error.c_str());
        output.failed = true;
        core::quitRequested = 1;
    }
}

bool frameOutputFailed() { return output.failed; }

void reportFrameOutputFailure(const std::string& error) {
    std::fprintf(stderr, "glimmerwake: error: %s\n", error.c_str());
    output.failed = true;
    core::quitRequested = 1;
}

void closeFrameOutput() {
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
    output.frameMs.push_back(millisecondsBetween(output.lastFrameEnd, now));
    output.lastFrameEnd = now;
}

FrameStatistics summariseFrameTimes(std::vector<double> frameMs, double totalSeconds) {
    FrameStatistics stats;
    stats.frames = frameMs.size();
    if (frameMs.empty()) return stats;
    // frameMs is taken by value, so sorting leaves the caller's list in its recorded order.
    std::sort(frameMs.begin(), frameMs.end());
    const size_t n = frameMs.size();
    // An even count averages the two middle values: sorted times of 10, 12, 14 and 30 ms give 13
    // ms.
    stats.medianMs = n % 2 ? frameMs[n / 2] : (frameMs[n / 2 - 1] + frameMs[n / 2]) / 2.0;
    // Nearest rank: 100 frames give rank 95, so p95 is the 95th smallest time, at index 94.
    const size_t rank = static_cast<size_t>(std::ceil(0.95 * static_cast<double>(n)));
    stats.p95Ms = frameMs[std::max<size_t>(rank, 1) - 1];
    stats.maxMs = frameMs.back();
    // 300 frames over 5 s give 60 fps; a zero span leaves the rate at 0.
    if (totalSeconds > 0.0) stats.framesPerSecond = static_cast<double>(n) / totalSeconds;
    return stats;
}

void printFrameStatistics() {
    if (!output.timing) return;
    // The span runs from the show start to the last frame end, so it equals the sum of the
    // recorded frame times.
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

void resetFrameOutput() { output = FrameOutput{}; }

}  // namespace app
