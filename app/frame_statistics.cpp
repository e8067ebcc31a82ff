/*
 * Times show frames for a benchmark, using one file-scope FrameTiming. startFrameStatistics marks
 * the show start and empties the list. recordFrameEnd runs after each frame, waits for the GL work
 * and appends the milliseconds since the previous frame's end. printFrameStatistics summarises the
 * list and prints one line. While timing is off, the last two do nothing.
 */
#include "app/frame_statistics.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "core/settings.h"
#include "platform/gl.h"

namespace app {

namespace {

using Clock = std::chrono::steady_clock;

struct FrameTiming {
    bool on = false;
    Clock::time_point showStart;
    Clock::time_point lastFrameEnd;
    std::vector<double> frameMs;
};

FrameTiming timing;

double millisecondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

}  // namespace

void startFrameStatistics() {
    timing.on = true;
    timing.showStart = Clock::now();
    timing.lastFrameEnd = timing.showStart;
    timing.frameMs.clear();
}

void recordFrameEnd() {
    if (!timing.on) return;
    glFinish();  // count the frame's GL work, not just its submission
    const Clock::time_point now = Clock::now();
    // The first frame is measured from showStart, so the recorded times add up to the span that is
    // printed.
    timing.frameMs.push_back(millisecondsBetween(timing.lastFrameEnd, now));
    timing.lastFrameEnd = now;
}

FrameStatistics summariseFrameTimes(std::vector<double> frameMs, double totalSeconds) {
    FrameStatistics stats;
    stats.frames = frameMs.size();
    if (frameMs.empty()) return stats;
    std::sort(frameMs.begin(), frameMs.end());
    const size_t n = frameMs.size();
    stats.medianMs = n % 2 ? frameMs[n / 2] : (frameMs[n / 2 - 1] + frameMs[n / 2]) / 2.0;
    // Nearest rank: 100 times give rank 95, at index 94; a single time gives rank 1, at index 0.
    const size_t rank = static_cast<size_t>(std::ceil(0.95 * static_cast<double>(n)));
    stats.p95Ms = frameMs[std::max<size_t>(rank, 1) - 1];
    stats.maxMs = frameMs.back();
    // 300 frames over 5 s give 60 fps; a zero span leaves the rate at 0.
    if (totalSeconds > 0.0) stats.framesPerSecond = static_cast<double>(n) / totalSeconds;
    return stats;
}

void printFrameStatistics() {
    if (!timing.on) return;
    const double seconds = millisecondsBetween(timing.showStart, timing.lastFrameEnd) / 1000.0;
    const FrameStatistics stats = summariseFrameTimes(timing.frameMs, seconds);
    if (stats.frames == 0) {
        std::printf("benchmark: no show frames were drawn\n");
    } else {
        std::printf("benchmark: %llu frames in %.2f s (%ux%u): median %.2f ms, p95 %.2f ms, max %.2f ms, %.1f fps\n",
                    static_cast<unsigned long long>(stats.frames), seconds, core::appSettings.screenWidth,
                    core::appSettings.screenHeight, stats.medianMs, stats.p95Ms, stats.maxMs, stats.framesPerSecond);
    }
    std::fflush(stdout);
}
// Turns timing off and drops the recorded times.
void resetFrameStatistics() { timing = FrameTiming{}; }

}  // namespace app
