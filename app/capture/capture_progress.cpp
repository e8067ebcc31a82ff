/*
 * Turns frame counts and clock readings into a capture's progress text. start fixes the label,
 * total and rate and seeds the sample window; update adds a sample for every frame but returns a
 * line only once the interval has passed; finish returns the closing summary, after breakLine has
 * ended any terminal line left open. Every method returns a string for the caller to print, and
 * none of them writes output itself.
 */
#include "app/capture/capture_progress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace app {

namespace {

constexpr double kTerminalInterval = 0.5;
constexpr double kAverageWindowSeconds = 5.0;

}  // namespace

void CaptureProgress::start(const char* label, uint64_t totalFrames, uint32_t fps, bool terminal, double now,
                            double plainIntervalSeconds) {
    label_ = label;
    total_ = totalFrames;
    // A rate of zero becomes 1, so the show-time divisions below can never divide by zero.
    fps_ = fps ? fps : 1;
    terminal_ = terminal;
    interval_ = terminal ? kTerminalInterval : plainIntervalSeconds;
    startTime_ = now;
    lastShown_ = now;
    lineOpen_ = false;
    samples_.clear();
    // The starting sample at zero frames lets the very first update already produce an average.
    samples_.emplace_back(now, 0);
}

double CaptureProgress::averageFramesPerSecond() const {
    if (samples_.size() < 2) return 0.0;
    const double seconds = samples_.back().first - samples_.front().first;
    if (seconds <= 0.0) return 0.0;
    return static_cast<double>(samples_.back().second - samples_.front().second) / seconds;
}

std::string CaptureProgress::update(uint64_t framesDone, double now) {
    samples_.emplace_back(now, framesDone);
    // Keep one sample older than the window so the average spans all of it.
    while (samples_.size() > 2 && now - samples_[1].first >= kAverageWindowSeconds) samples_.pop_front();
    // Samples are recorded on every call; only the text is held back until the interval has
    // passed.
    if (now - lastShown_ < interval_) return "";
    lastShown_ = now;

    const double fps = averageFramesPerSecond();
    char text[200];
    int used = std::snprintf(text, sizeof text, "%s: frame %llu, %s", label_.c_str(),
                             static_cast<unsigned long long>(framesDone),
                             formatDuration(static_cast<double>(framesDone) / fps_).c_str());
    if (total_ > 0) {
        // Clamped, so frames beyond the total still show 100%. For example, 450 of 900 frames
        // gives 50%.
        const double percent = 100.0 * static_cast<double>(std::min(framesDone, total_)) / static_cast<double>(total_);
        used += std::snprintf(text + used, sizeof text - used, " of %s (%.0f%%)",
                              formatDuration(static_cast<double>(total_) / fps_).c_str(), percent);
    }
    used += std::snprintf(text + used, sizeof text - used, ", %.1f fps", fps);
    if (total_ > 0 && fps > 0.0) {
        // The frames still to come are divided by the moving average: 600 frames left at 30 fps
        // shows "0:20 left".
        const double left = static_cast<double>(total_ > framesDone ? total_ - framesDone : 0) / fps;
        std::snprintf(text + used, sizeof text - used, ", %s left", formatDuration(left).c_str());
    }
    if (terminal_) {
        lineOpen_ = true;
        return std::string("\r") + text + "\033[K";
    }
    return std::string("glimmerwake: ") + text + "\n";
}

std::string CaptureProgress::breakLine() {
    // Returns the newline only once for each open line, so calling it twice adds no blank line.
    const bool open = lineOpen_;
    lineOpen_ = false;
    return open ? "\n" : "";
}

std::string CaptureProgress::finish(uint64_t framesDone, double now) {
    const double wall = now - startTime_;
    const double show = static_cast<double>(framesDone) / fps_;
    char text[200];
    std::snprintf(text, sizeof text, "glimmerwake: %s: %llu frames (%.1f s) in %s, %.2fx real time\n", label_.c_str(),
                  static_cast<unsigned long long>(framesDone), show, formatDuration(wall).c_str(),
                  wall > 0.0 ? show / wall : 0.0);
    return breakLine() + text;
}

std::string formatDuration(double seconds) {
    // Rounded to whole seconds, with negatives taken as 0: 3723.4 s gives 1:02:03, and 65 s gives
    // 1:05.
    const long total = std::lround(std::max(0.0, seconds));
    char text[32];
    if (total >= 3600) std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
    else std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
    return text;
}

}  // namespace app
