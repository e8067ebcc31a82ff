// The video formats --record writes: the container comes from the file name's
// extension and decides the codecs (.mp4 H.264 + AAC, .mkv lossless FFV1 +
// FLAC, .webm VP9 + Opus, .mov ProRes + PCM); --video-codec and
// --video-quality override the video side.
#pragma once

#include <string>
#include <vector>

namespace app {

struct VideoFormat {
    std::string muxer;         // ffmpeg's -f name
    std::string videoCodec;    // our name: h264, ffv1, vp9, prores
    std::string videoEncoder;  // ffmpeg's encoder
    std::string audioEncoder;
    std::vector<std::string> videoArguments;  // after -c:v ENCODER
    std::vector<std::string> audioArguments;  // after -c:a ENCODER
    std::vector<std::string> muxerArguments;  // before -f MUXER
};

inline constexpr int kDefaultVideoQuality = -1;  // the codec's own default

// Chooses the format for the output file name; codec "" keeps the
// container's own, quality kDefaultVideoQuality keeps the codec's default.
// False with a one-line reason for an unknown extension, a codec the
// container cannot hold, or a quality out of the codec's range.
bool chooseVideoFormat(const std::string& outputPath, const std::string& codec, int quality, VideoFormat& format,
                       std::string& error);

// The codec names --video-codec accepts.
const std::vector<std::string>& videoCodecNames();

// For --help: one line per extension.
std::string videoFormatSummary();

// The encoder threads to ask for when a software renderer draws the frames:
// it keeps every processor busy itself, and libx264 would start more threads
// than there are processors; a quarter of them (at least one) keeps up with
// the frames and trades places less. 0 (ffmpeg's own choice) for the other
// encoders and for a renderer with a GPU.
unsigned encoderThreadsFor(const VideoFormat& format, bool softwareRenderer, unsigned processors);

}  // namespace app
