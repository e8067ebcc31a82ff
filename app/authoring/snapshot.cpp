// F12: the frame on screen as a PNG in the current folder. The picture is read
// from the offscreen target right after the show frame is drawn, before the
// overlay goes over it, so it is exactly what --frames would write then.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/authoring/authoring.h"
#include "core/diagnostics.h"
#include "platform/display.h"
#include "platform/offscreen_target.h"
#include "timeline/show_clock.h"

// The encoder's own copy, private to this file.
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-conversion"
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wdouble-promotion"
#pragma GCC diagnostic ignored "-Wcast-qual"
#pragma GCC diagnostic ignored "-Wold-style-cast"
#pragma GCC diagnostic ignored "-Wuseless-cast"
#pragma GCC diagnostic ignored "-Wshadow"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace app {

namespace {

// A new file only: an existing file (or a link) of that name is never written
// through. False with the reason; taken is set when the name is in use.
bool writeNewFile(const std::string& path, const unsigned char* bytes, size_t size, std::string& error, bool& taken) {
    taken = false;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        taken = errno == EEXIST;
        error = std::strerror(errno);
        return false;
    }
    size_t done = 0;
    while (done < size) {
        const ssize_t put = ::write(fd, bytes + done, size - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            error = put < 0 ? std::strerror(errno) : "nothing written";
            ::close(fd);
            ::unlink(path.c_str());
            return false;
        }
        done += static_cast<size_t>(put);
    }
    if (::close(fd) != 0) {
        error = std::strerror(errno);
        ::unlink(path.c_str());
        return false;
    }
    return true;
}

}  // namespace

std::string snapshotFileName(uint32_t timeMs) {
    char name[48];
    std::snprintf(name, sizeof name, "glimmerwake-%07ums.png", timeMs);
    return name;
}

void saveSnapshot() {
    const platform::OffscreenTarget& target = platform::displayTarget();
    std::vector<uint8_t> rgb;
    platform::readOffscreenRgb(target, rgb);
    int size = 0;
    unsigned char* png = stbi_write_png_to_mem(rgb.data(), static_cast<int>(target.width * 3),
                                               static_cast<int>(target.width), static_cast<int>(target.height), 3,
                                               &size);
    if (!png) {
        core::warn("no snapshot: out of memory");
        return;
    }
    const std::string base = snapshotFileName(timeline::showTimeMs());
    std::string path, error;
    bool saved = false, taken = true;
    // A second snapshot of the same moment gets a number rather than replacing the first.
    for (int n = 1; n < 100 && taken && !saved; ++n) {
        path = n == 1 ? base : base.substr(0, base.size() - 4) + "-" + std::to_string(n) + ".png";
        saved = writeNewFile(path, png, static_cast<size_t>(size), error, taken);
    }
    STBIW_FREE(png);
    if (!saved) {
        core::warn("cannot save the snapshot %s: %s", path.c_str(), error.c_str());
        return;
    }
    char folder[4096];
    const std::string where = ::getcwd(folder, sizeof folder) ? std::string(folder) + "/" + path : path;
    core::info("saved the frame at %u ms to %s", timeline::showTimeMs(), where.c_str());
}

}  // namespace app
