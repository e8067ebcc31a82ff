// --benchmark: frame time is the time from the end of one show frame to the
// end of the next, counted from the start of the show clock and including the
// finished GL work (glFinish), presentation and the sink.
#pragma once

#include <cstdint>
#include <vector>

namespace app {

void startFrameStatistics();
void recordFrameEnd();
void printFrameStatistics();

struct FrameStatistics {
    uint64_t frames = 0;
    double medianMs = 0.0;
    double p95Ms = 0.0;  // nearest rank
    double maxMs = 0.0;
    double framesPerSecond = 0.0;
};
FrameStatistics summariseFrameTimes(std::vector<double> frameMs, double totalSeconds);

// No statistics (tests, and the start of a run).
void resetFrameStatistics();

}  // namespace app
