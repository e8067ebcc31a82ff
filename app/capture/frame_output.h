// Where drawn show frames go besides the window: a pluggable sink (PNG files
// for --frames; none for a plain run), and the frame-time statistics of
// --benchmark. A frame is in the display's offscreen target when a sink sees it.
#pragma once

#include <cstdint>
#include <functional>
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

// The frames of a capture on their way to its sink. Each drawn frame is read
// back through a small ring of pixel buffers (the copy overlaps drawing the
// next frame), then, on a second thread, made RGB at the output size (rows
// flipped, a supersampled frame shrunk) and handed to `write`, in order, at
// most two frames behind. With GLIMMERWAKE_CAPTURE_DIRECT=1 in the
// environment each frame is read and written at once on the GL thread
// instead, as before the ring existed (for comparing the two).
using FrameWrite = std::function<bool(uint64_t frameNumber, const std::vector<uint8_t>& rgb, uint32_t width,
                                      uint32_t height, std::string& error)>;
void startCapturePipeline(FrameWrite write);
// Reads the drawn frame and queues it. False with the failed write's reason
// once one has failed: the frames still in hand are dropped, and the writing
// has stopped (so the sink may close what `write` writes to).
bool queueShowFrame(uint64_t frameNumber, std::string& error);
// Writes every frame still in hand and stops the thread; false with the reason
// when a write failed. Needs the GL context still current.
bool finishCapturePipeline(std::string& error);
// Frames `write` has taken whole.
uint64_t capturedFramesWritten();
// The size of the frames a sink gets (the target's, less any supersampling).
void showFrameSize(uint32_t& width, uint32_t& height);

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
