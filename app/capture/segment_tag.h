// What a recorded video says about itself: every --record writes one tag in
// its container's metadata naming the show it came from (the checksums of the
// script, the archive and any loose files), the frames it holds on the fixed clock, their
// rate, size and format. --join reads it back (ffprobe) to refuse parts that
// do not belong together, and to take the music's start from the parts.
#pragma once

#include <cstdint>
#include <string>

namespace app {

// The container metadata key ("GLIMMERWAKE_SEGMENT"; mp4 and mov need
// -movflags +use_metadata_tags to keep it).
extern const char* const kSegmentTagKey;

struct SegmentTag {
    std::string show;         // showIdentity()
    uint64_t firstFrame = 0;  // frames [firstFrame, endFrame) of the fixed clock
    uint64_t endFrame = 0;
    uint32_t fps = 0;
    uint32_t width = 0, height = 0;
    std::string format;  // muxer/codec, e.g. matroska/ffv1
};

// The show being played: the CRC-32s of the timeline script and of the
// archive, as "script-archive" in hex, and with --assets "-loose" after them,
// one CRC-32 over the loose files' keys and contents; "" when any of them
// cannot be read.
std::string showIdentity();

// The tag as one line of words: "show=... frames=F-E fps=N size=WxH format=M/C".
std::string formatSegmentTag(const SegmentTag& tag);
// False when text is no such line (a video from elsewhere, an older version).
bool parseSegmentTag(const std::string& text, SegmentTag& tag);

// The tag's fields a person reads in a message: "160x120 ffv1 in matroska at 30 fps".
std::string describeSegmentFormat(const SegmentTag& tag);

}  // namespace app
