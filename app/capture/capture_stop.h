// Stopping a capture (--frames, --record) on SIGINT, SIGTERM or SIGHUP: the first
// signal lets the frame in hand finish and the output close properly; a second
// one stops at once, killing ffmpeg and removing the file that was unfinished.
#pragma once

#include <string>
#include <sys/types.h>

namespace app {

// Catches SIGINT, SIGTERM and SIGHUP for the capture, on top of the display's own stop
// handling (which it still calls, so the message loop ends; SIGHUP calls
// SIGTERM's). Signals ignored from the start stay ignored (nohup).
void installCaptureSignals();
void restoreCaptureSignals();

// The signal that asked the capture to stop, or 0.
int captureStopSignal();

// What a second signal must clean up: ffmpeg's process group (-1: none) and
// the file being written that would be left unfinished ("" : none).
void setCaptureChild(pid_t processGroup);
void setUnfinishedFile(const std::string& path);

// Forgets any stop (tests, and the start of a run).
void resetCaptureStop();

}  // namespace app
