/*
 * Keeps the one active sink in file-local state, hands it each drawn frame, and remembers whether
 * any output failure happened, so that the exit status and the single close agree with what went
 * wrong. A failure in writeFrame or at close prints its reason, sets core::quitRequested and marks
 * the run failed. resetFrameOutput clears the capture pipeline, the supersampling, this state and
 * the stop signal together.
 */
#include "app/capture/frame_sink.h"

#include <cstdio>

#include "app/capture/capture_pipeline.h"
#include "app/capture/capture_stop.h"
#include "app/capture/supersample.h"
#include "core/settings.h"

namespace app {

namespace {

struct SinkState {
    const FrameSink* sink = nullptr;
    bool failed = false;
    bool closed = false;
};

SinkState output;

}  // namespace

void setFrameSink(const FrameSink* sink) { output.sink = sink; }

const FrameSink* frameSink() { return output.sink; }

void writeShowFrame(uint64_t frameNumber) {
    // Once a write has failed, later frames are dropped here, so the sink sees no frame after the
    // one that failed.
    if (!output.sink || output.failed) return;
    std::string error;
    if (!output.sink->writeFrame(frameNumber, error)) {
        std::fprintf(stderr, "glimmerwake: error: %s\n", error.c_str());
        output.failed = true;
        core::quitRequested = 1;
    }
}

bool frameOutputFailed() { return output.failed; }

int frameOutputExitStatus() {
    // A failure outranks the signal: a capture stopped by SIGTERM whose output also failed exits
    // with 1.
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
    if (output.sink && !output.closed) output.sink->close();
    // closed is set even when no sink is set, so a sink set later is not closed until a reset.
    output.closed = true;
}
void resetFrameOutput() {
    resetCapturePipeline();
    resetSupersample();
    output = SinkState{};
    resetCaptureStop();
}

}  // namespace app
