// Where drawn show frames go besides the window: a pluggable sink (PNG files
// for --frames; none for a plain run), and the frame-time statistics of
// --benchmark. A frame is in the display's offscreen target when a sink sees it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace app {

struct FrameSink {
    const char* name;
    // Before the first frame; false with a reason stops the program.
    bool (*open)(std::string& error);
    // One drawn show frame, numbered from 0; false with a reason stops the show.
    bool (*writeFrame)(uint64_t frameNumber, std::string& error);
    // After the last frame: flush, report what was written.
    void (*close)();
};

// PNG files DIR/NNNNNN.png (six digits, more when needed); DIR is made when
// missing. A folder already holding numbered frames is refused unless
// overwrite is set, which removes them first. Every write is checked; a
// frame that cannot be written whole is removed and stops the run.
extern const FrameSink pngFrameSink;
void setPngFrameFolder(const std::string& folder, uint32_t fps, bool overwrite);

// --supersample N: the show is drawn at N times the output size, and every
// frame read for a sink is scaled down by averaging N x N blocks. 1: off.
// startSupersample multiplies the show's size in the settings; false with a
// reason when that is beyond what the offscreen target can be.
bool startSupersample(uint32_t factor, std::string& error);
uint32_t supersample();
// Reads the drawn frame as RGB, top row first, at the output size.
void readShowFrame(std::vector<uint8_t>& rgb, uint32_t& width, uint32_t& height);
// Averages factor x factor blocks of an RGB picture (sizes multiples of factor).
void shrinkRgb(const std::vector<uint8_t>& from, uint32_t width, uint32_t height, uint32_t factor,
               std::vector<uint8_t>& to);

// The active sink; null sends frames nowhere but the window.
void setFrameSink(const FrameSink* sink);
const FrameSink* frameSink();

// Hands one drawn show frame to the sink. On failure prints why, sets
// quitRequested and marks the run as failed.
void writeShowFrame(uint64_t frameNumber);
bool frameOutputFailed();
// The run's exit status as far as the output goes: 1 after a failure, 128 +
// the signal after a capture stopped by SIGINT/SIGTERM, else 0.
int frameOutputExitStatus();
// A sink failing outside writeFrame (at close): prints why, marks the run as failed.
void reportFrameOutputFailure(const std::string& error);
// Closes the sink (once).
void closeFrameOutput();

// --benchmark: frame time is the time from the end of one show frame to the
// end of the next, counted from the start of the show clock and including the
// finished GL work (glFinish), presentation and the sink.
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

// Back to no sink, no statistics (tests, and the start of a run).
void resetFrameOutput();

}  // namespace app
