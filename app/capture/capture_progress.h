// A capture's progress line (--frames, --record).
#pragma once

#include <cstdint>
#include <deque>
#include <string>

namespace app {

// A capture's progress: frame, show time, percent, frames per second and the
// time left, both from a moving average over the last few seconds (the first
// frames, with shaders compiling and caches cold, say little about the rest).
// Times are seconds on any steady clock, passed in so the logic needs none.
class CaptureProgress {
public:
    // totalFrames 0: unknown (no percent, no estimate). On a terminal the line
    // is rewritten in place twice a second; otherwise one line every interval.
    void start(const char* label, uint64_t totalFrames, uint32_t fps, bool terminal, double now,
               double plainIntervalSeconds = 10.0);
    // After each frame: the text to print now ("" when it is not yet time).
    // On a terminal it begins with '\r' and ends by clearing the line's rest.
    std::string update(uint64_t framesDone, double now);
    // The closing summary ("LABEL: N frames (S s) in T, X.XXx real time"),
    // preceded by what ends an open terminal line.
    std::string finish(uint64_t framesDone, double now);
    // What ends an open terminal line ("\n" or "") before other messages.
    std::string breakLine();

    // Frames per second over the moving window; 0 before two samples.
    double averageFramesPerSecond() const;

private:
    std::string label_;
    uint64_t total_ = 0;
    uint32_t fps_ = 30;
    bool terminal_ = false;
    double interval_ = 10.0;
    double startTime_ = 0.0;
    double lastShown_ = 0.0;
    bool lineOpen_ = false;
    std::deque<std::pair<double, uint64_t>> samples_;  // (time, frames done), the last few seconds
};

// "1:05" / "1:02:03"
std::string formatDuration(double seconds);

}  // namespace app
