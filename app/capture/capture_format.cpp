// The table of containers and codecs behind --record. Quality is "CRF-like":
// lower is better and bigger, with each codec's own scale (H.264 CRF 0-51,
// VP9 CRF 0-63, ProRes qscale 1-31); FFV1 is lossless and has none.
#include "app/capture/capture_format.h"

#include <algorithm>

#include <cctype>

namespace app {

namespace {

// One row per codec: the name --video-codec takes, the encoder passed to ffmpeg, and the quality
// range and default on that codec's own scale.
struct CodecInfo {
    const char* name;
    const char* encoder;
    int minQuality, maxQuality, defaultQuality;  // max < min: no quality setting
};

// defaultQuality is used when the caller passes kDefaultVideoQuality. FFV1's 1..0 range is empty,
// which marks it as having no quality setting.
const CodecInfo kCodecs[] = {
    {"h264", "libx264", 0, 51, 20},
    {"ffv1", "ffv1", 1, 0, 0},
    {"vp9", "libvpx-vp9", 0, 63, 31},
    {"prores", "prores_ks", 1, 31, 0},  // 0: the profile's own rate
};

// One row per output extension. defaultCodec applies when no codec is given; codecs lists every
// video codec the container accepts; the audio fields are copied unchanged into VideoFormat.
struct ContainerInfo {
    const char* extension;
    const char* muxer;
    const char* defaultCodec;
    std::vector<const char*> codecs;
    const char* audioEncoder;
    std::vector<std::string> audioArguments;
    const char* description;
};

// Built once on first use. Row order sets the order of videoFormatSummary and of the error text
// that quotes it.
const std::vector<ContainerInfo>& containers() {
    static const std::vector<ContainerInfo> table = {
        {".mp4", "mp4", "h264", {"h264", "vp9"}, "aac", {"-b:a", "192k"}, "H.264 + AAC"},
        {".mkv", "matroska", "ffv1", {"ffv1", "h264", "vp9", "prores"}, "flac", {}, "lossless FFV1 + FLAC"},
        {".webm", "webm", "vp9", {"vp9"}, "libopus", {"-b:a", "160k"}, "VP9 + Opus"},
        {".mov", "mov", "prores", {"prores", "h264"}, "pcm_s16le", {}, "ProRes 422 HQ + PCM"},
    };
    return table;
}

// Returns the text from the last dot onward, lowercased, or "" when there is no dot or the last
// dot sits in a folder name. For example, "out/Show.MP4" gives ".mp4" and "my.dir/video" gives "".
std::string lowerExtension(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string ext = path.substr(dot);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// Matches on the codec name; any name other than h264, vp9 or prores falls through to the FFV1
// arguments.
std::vector<std::string> videoArgumentsFor(const CodecInfo& codec, int quality) {
    const std::string q = std::to_string(quality);
    if (codec.name == std::string("h264")) return {"-preset", "veryfast", "-crf", q, "-pix_fmt", "yuv420p"};
    if (codec.name == std::string("vp9"))
        return {"-crf", q, "-b:v", "0", "-deadline", "good", "-cpu-used", "4", "-row-mt", "1", "-pix_fmt", "yuv420p"};
    if (codec.name == std::string("prores")) {
        std::vector<std::string> args = {"-profile:v", "3", "-vendor", "apl0", "-pix_fmt", "yuv422p10le"};
        // ProRes's default quality of 0 adds no -qscale:v, so the encoder keeps the rate of
        // profile 3.
        if (quality > 0) args.insert(args.end(), {"-qscale:v", q});
        return args;
    }
    // FFV1 version 3 with slice checksums, every frame a key frame, in RGB so
    // nothing is lost to a colour conversion.
    return {"-level", "3", "-g", "1", "-slicecrc", "1", "-pix_fmt", "bgr0"};
}

}  // namespace

// The names in kCodecs order: h264, ffv1, vp9, prores.
const std::vector<std::string>& videoCodecNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        for (const CodecInfo& c : kCodecs) out.push_back(c.name);
        return out;
    }();
    return names;
}

std::string videoFormatSummary() {
    std::string text;
    for (const ContainerInfo& c : containers()) {
        if (!text.empty()) text += ", ";
        text += std::string(c.extension) + " " + c.description;
    }
    return text;
}

bool chooseVideoFormat(const std::string& outputPath, const std::string& codecName, int quality, VideoFormat& format,
                       std::string& error) {
    const std::string ext = lowerExtension(outputPath);
    const ContainerInfo* container = nullptr;
    for (const ContainerInfo& c : containers())
        if (ext == c.extension) container = &c;
    if (!container) {
        error = "cannot tell the video format from the name " + outputPath + "; end it in " + videoFormatSummary();
        return false;
    }
    // An empty codec name takes the container's default, so ".webm" with "" resolves to vp9.
    const std::string wanted = codecName.empty() ? container->defaultCodec : codecName;
    const CodecInfo* codec = nullptr;
    for (const CodecInfo& c : kCodecs)
        if (wanted == c.name) codec = &c;
    bool held = false;
    // A codec is rejected if it is unknown or if the container does not list it. Both cases give
    // the same message listing the container's codecs; for example, ".webm" with "h264" offers
    // only vp9.
    for (const char* name : container->codecs) held = held || wanted == name;
    if (!codec || !held) {
        std::string list;
        for (const char* name : container->codecs) list += std::string(list.empty() ? "" : ", ") + name;
        error = "a " + ext + " file cannot hold " + wanted + " video; choose one of " + list;
        return false;
    }
    // Any explicit quality, including 0, is checked. FFV1 always fails here as lossless, and h264
    // at 60 fails because its range is 0 to 51.
    if (quality != kDefaultVideoQuality) {
        if (codec->maxQuality < codec->minQuality) {
            error = std::string(codec->name) + " is lossless: --video-quality does not apply to it";
            return false;
        }
        if (quality < codec->minQuality || quality > codec->maxQuality) {
            error = "--video-quality for " + std::string(codec->name) + " goes from " +
                    std::to_string(codec->minQuality) + " (best) to " + std::to_string(codec->maxQuality);
            return false;
        }
    } else {
        quality = codec->defaultQuality;
    }
    // Resets format so that muxerArguments from an earlier call cannot carry over to a muxer other
    // than mp4 or mov.
    format = VideoFormat{};
    format.muxer = container->muxer;
    format.videoCodec = codec->name;
    format.videoEncoder = codec->encoder;
    format.audioEncoder = container->audioEncoder;
    format.videoArguments = videoArgumentsFor(*codec, quality);
    format.audioArguments = container->audioArguments;
    // The index up front, so players can start before the whole file is read,
    // and our own metadata kept (these muxers drop unknown keys otherwise).
    if (format.muxer == "mp4" || format.muxer == "mov")
        format.muxerArguments = {"-movflags", "+faststart+use_metadata_tags"};
    return true;
}

// With a software renderer drawing frames for libx264, 16 processors give 4 threads. With 2
// processors, 2/4 is 0, which is raised to 1.
unsigned encoderThreadsFor(const VideoFormat& format, bool softwareRenderer, unsigned processors) {
    if (!softwareRenderer || format.videoEncoder != "libx264") return 0;
    return std::max(1u, processors / 4);
}

}  // namespace app
