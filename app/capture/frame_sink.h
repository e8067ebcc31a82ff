// Where drawn show frames go besides the window: a pluggable sink (PNG files
// for --frames, the video pipe for --record; none for a plain run), and the
// run's failure and exit status as far as the output goes. A frame is in the
// display's offscreen target when a sink sees it.
#pragma once

#include <cstdint>
#include <string>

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

// Back to no sink, no supersampling, no capture running (tests, and the start
// of a run).
void resetFrameOutput();

}  // namespace app
