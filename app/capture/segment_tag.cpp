/*
 * Identifies the show being played and reads and writes the one-line tag a recording carries.
 * fileChecksum streams a file in 64 KiB blocks through the archive's CRC-32 update, and
 * showIdentity joins those checksums as hex. formatSegmentTag writes the tag and parseSegmentTag
 * reads it back, refusing partial or inconsistent lines. describeSegmentFormat turns a tag into a
 * readable phrase.
 */
#include "app/capture/segment_tag.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <vector>

#include "archive/crc32.h"
#include "assets/loose_files.h"
#include "core/settings.h"
#include "core/show_options.h"

namespace app {

const char* const kSegmentTagKey = "GLIMMERWAKE_SEGMENT";

namespace {

// The CRC-32 of a whole file; false when it cannot be read.
bool fileChecksum(const std::string& path, uint32_t& crc) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::vector<uint8_t> buffer(1 << 16);
    crc = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        // A read cut short by a signal is retried, not taken as a failure of the file.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        crc = archive::crc32Update(crc, buffer.data(), static_cast<size_t>(n));
    }
    ::close(fd);
    return true;
}

}  // namespace

std::string showIdentity() {
    uint32_t script = 0, data = 0;
    if (!fileChecksum(core::timelineScriptPath(), script) || !fileChecksum(core::archivePath(), data)) return "";
    char text[48];
    std::snprintf(text, sizeof text, "%08" PRIx32 "-%08" PRIx32, script, data);
    if (core::runOptions.assetsDir.empty()) return text;
    // The loose files stand for entries of the archive: the show is theirs too.
    uint32_t loose = 0;
    std::string why;
    if (!assets::looseFilesChecksum(loose, why)) return "";
    // The first part is always 8 + 1 + 8 = 17 characters, so this writes "-" and eight more digits
    // over the terminating NUL, e.g. "1a2b3c4d-00ff00ff-deadbeef".
    std::snprintf(text + 17, sizeof text - 17, "-%08" PRIx32, loose);
    return text;
}

std::string formatSegmentTag(const SegmentTag& tag) {
    char text[256];
    std::snprintf(text, sizeof text, "show=%s frames=%" PRIu64 "-%" PRIu64 " fps=%" PRIu32 " size=%" PRIu32 "x%" PRIu32
                  " format=%s",
                  tag.show.c_str(), tag.firstFrame, tag.endFrame, tag.fps, tag.width, tag.height, tag.format.c_str());
    return text;
}

bool parseSegmentTag(const std::string& text, SegmentTag& tag) {
    char show[64] = {}, format[64] = {};
    SegmentTag parsed;
    int used = 0;
    // %n stores how many characters were consumed and is not counted in the 7, so comparing it to
    // the length refuses text after the format word. The range must hold at least one frame and
    // the rate must not be zero.
    if (std::sscanf(text.c_str(), "show=%63s frames=%" SCNu64 "-%" SCNu64 " fps=%" SCNu32 " size=%" SCNu32 "x%" SCNu32
                    " format=%63s%n",
                    show, &parsed.firstFrame, &parsed.endFrame, &parsed.fps, &parsed.width, &parsed.height, format,
                    &used) != 7 ||
        static_cast<size_t>(used) != text.size() || parsed.endFrame <= parsed.firstFrame || parsed.fps == 0) {
        return false;
    }
    parsed.show = show;
    parsed.format = format;
    // The caller's tag is written only after every check has passed, so a failed parse leaves it
    // unchanged.
    tag = parsed;
    return true;
}

std::string describeSegmentFormat(const SegmentTag& tag) {
    // Without a '/', the whole format is the muxer and the codec is empty: "matroska" gives
    // "160x120  in matroska at 30 fps".
    const size_t slash = tag.format.find('/');
    const std::string muxer = tag.format.substr(0, slash);
    const std::string codec = slash == std::string::npos ? "" : tag.format.substr(slash + 1);
    return std::to_string(tag.width) + "x" + std::to_string(tag.height) + " " + codec + " in " + muxer + " at " +
           std::to_string(tag.fps) + " fps";
}

}  // namespace app
