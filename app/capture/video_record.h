// --record FILE: the show's frames, drawn on the fixed clock, piped as raw
// RGB into an ffmpeg process together with the music entry, in the container
// and codecs the file name chooses (app/capture/capture_format.h), with progress on
// stderr.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/capture/capture_format.h"
#include "app/capture/frame_sink.h"

namespace app {

// The frame sink: open checks that ffmpeg is there, has the encoders and the
// file can be written; ffmpeg starts with the first frame, once the script has
// named the music; close waits for it to finish the file. A failed or
// unfinished file is removed.
extern const FrameSink videoFrameSink;
void setVideoRecord(const std::string& outputPath, uint32_t fps, const VideoFormat& format);

// The environment variable a --jobs run gives its segments: its process id.
// A segment stopped after that process has gone removes its part.
inline constexpr const char* kSegmentParentVariable = "GLIMMERWAKE_SEGMENT_PARENT";

// --video-only: no sound track (segments that --join gives the music once).
void setVideoSound(bool sound);

// For other ffmpeg runs (--join): the music entry in a descriptor to hand
// over as musicFd of spawnProgram (app/capture/child_process.h); -1 after a
// warning: no sound.
int musicForFfmpeg();

// The ffmpeg arguments (argv[0] included) for frames of width x height at fps
// on stdin, with the music file as the second input unless musicPath is empty
// (cut to frameCount frames; 0: to the last frame's audio packet), and
// segmentTag (app/capture/segment_tag.h) in the metadata unless empty.
std::vector<std::string> ffmpegArguments(const std::string& ffmpeg, uint32_t width, uint32_t height, uint32_t fps,
                                         const std::string& musicPath, const std::string& outputPath,
                                         const VideoFormat& format, const std::string& segmentTag,
                                         uint64_t frameCount, unsigned encoderThreads = 0);

// Seconds as ffmpeg takes them ("%.6f").
std::string secondsText(double seconds);

// --start: the music input starts this many seconds in (the first frame's time).
void setVideoAudioStart(double seconds);

// The number of frames the fixed clock draws before the show ends by itself,
// for the progress (timeline::showEndFrame).
uint64_t expectedFrameCount(uint32_t fps);

}  // namespace app
