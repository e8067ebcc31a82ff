// --record FILE.mp4: the show's frames, drawn on the fixed clock, piped as raw
// RGB into an ffmpeg process together with the music entry, with progress
// (frame, show time, speed, ETA) on stderr.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/frame_output.h"

namespace app {

// The frame sink: open checks that ffmpeg is there and the file can be
// written; ffmpeg starts with the first frame, once the script has named the
// music; close waits for it to finish the file.
extern const FrameSink videoFrameSink;
void setVideoRecord(const std::string& outputPath, uint32_t fps);

// The full path of an executable found on PATH, or "" (a name holding a '/' is
// taken as it is when it can be executed).
std::string findProgram(const char* name);

// The ffmpeg arguments (argv[0] included) for frames of width x height at fps
// on stdin, with the music file as the second input unless musicPath is empty.
std::vector<std::string> ffmpegArguments(const std::string& ffmpeg, uint32_t width, uint32_t height, uint32_t fps,
                                         const std::string& musicPath, const std::string& outputPath);

// --start: the music input starts this many seconds in (the first frame's time).
void setVideoAudioStart(double seconds);

// Where the show will end, for the ETA: past the last entry's end, or at the
// 209000 ms limit, whichever comes first.
uint32_t expectedShowEndMs();

// "1:05" / "1:02:03"
std::string formatDuration(double seconds);

}  // namespace app
