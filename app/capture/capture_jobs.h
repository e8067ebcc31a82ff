// Capture in segments: --record FILE --jobs N renders N spans of the show side
// by side, each as an ordinary `glimmerwake ... --start A --end B --record
// PART --video-only` process, then joins them; --join OUT PART... joins
// segments rendered anywhere. The join copies the video streams (ffmpeg's
// concat demuxer, no re-encoding) and adds the music once, so the frames are
// those of one run and the sound has no seams.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace app {

// One segment: frames [firstFrame, endFrame) of the fixed clock, drawn by
// --start startMs --end endMs (endMs 0: to the end of the show).
struct CaptureSegment {
    uint64_t firstFrame = 0;
    uint64_t endFrame = 0;
    uint32_t startMs = 0;
    uint32_t endMs = 0;
};

// The frames a capture at fps draws: [first, end), from the first frame at or
// after startMs to the show's end by the player's rule (timeline::showEndFrame),
// or to the first frame at or after endMs when --end is given and comes sooner.
struct CaptureFrames {
    uint64_t first = 0;
    uint64_t end = 0;
};
CaptureFrames captureFrames(uint64_t showEndFrame, uint32_t fps, uint32_t startMs, bool endGiven, uint32_t endMs);
CaptureFrames captureFrames(const std::vector<uint32_t>& entryEnds, uint32_t fps, uint32_t startMs, bool endGiven,
                            uint32_t endMs);

// Splits frames [firstFrame, endFrame) at fps into at most `jobs` segments
// of nearly equal length (none empty). The boundaries are frame times
// (n * 1000 / fps ms), so --start/--end draw exactly those frames; the last
// segment keeps lastEndMs (0: the show's own end).
std::vector<CaptureSegment> splitCapture(uint64_t firstFrame, uint64_t endFrame, uint32_t fps, uint32_t jobs,
                                         uint32_t lastEndMs);

// The arguments of one segment's process: argv without --jobs, --record,
// --start and --end (in any of their forms), then those for the segment.
std::vector<std::string> segmentArguments(const std::vector<std::string>& argv, const std::string& exe,
                                          const std::string& partPath, const CaptureSegment& segment);

// --record FILE --jobs N as a whole; returns the exit status.
int runCaptureJobs(int argc, char** argv);

// --join OUT PART...: the parts' tags (app/capture/segment_tag.h) must show
// one span of this show in one format; the music starts at the first part's
// first frame. Returns the exit status (0, 1 after a failure, which leaves
// any earlier OUT as it was).
int runJoin();

// --span K/N: sets showOptions' --start/--end to the K-th of N frame-aligned
// spans of the frames --start..--end would record (splitCapture), so that
// the run records that span. False with the reason (more spans than frames).
bool applySpan(std::string& error);

// False, with the reason naming the show's length, when --start is at or past
// the show's end (no frame would be drawn).
bool startWithinShow(std::string& error);

}  // namespace app
