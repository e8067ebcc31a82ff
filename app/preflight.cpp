// The up-front checks of a show: the archive and the script, each refused with
// one line naming the file, what is wrong with it and what to do instead.
#include "app/preflight.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "archive/format.h"
#include "assets/loose_files.h"
#include "core/text.h"
#include "effects/script_stream.h"
#include "timeline/script_reader.h"

namespace app {

namespace {

constexpr const char* kArchiveHint = "point --data-dir at the folder holding the show's data.dat";
constexpr const char* kScriptHint =
    "give a script with --script FILE or --show original|remix, or point --data-dir at the show's folder";

std::string printable(const std::string& text) { return core::printableText(text, text.size()); }

// Opens path for reading after the checks that tell a user more than the
// system's error text would: missing, a directory, not a regular file.
// Returns the descriptor, or -1 with error set. fifoOk: a FIFO gives -2 (not opened).
int openRegularFile(const std::string& path, const char* what, const char* hint, bool fifoOk, std::string& error) {
    const std::string shown = printable(path);
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        error = "no " + std::string(what) + " at '" + shown + "' (" + std::strerror(errno) + "); " + hint;
        return -1;
    }
    if (S_ISDIR(info.st_mode)) {
        error = "'" + shown + "' is a directory, not a" + (what[0] == 'a' ? "n " : " ") + what + "; " + hint;
        return -1;
    }
    if (S_ISFIFO(info.st_mode) && fifoOk) return -2;
    if (!S_ISREG(info.st_mode)) {
        error = "'" + shown + "' is not a regular file, so it cannot be the show's " + what + "; " + hint;
        return -1;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot read the " + std::string(what) + " '" + shown + "': " + std::strerror(errno) + "; " + hint;
        return -1;
    }
    return fd;
}

// Reads up to size bytes from the start of fd; -1 on a read error.
ssize_t readPrefix(int fd, uint8_t* buffer, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(fd, buffer + done, size - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        if (got == 0) break;
        done += static_cast<size_t>(got);
    }
    return static_cast<ssize_t>(done);
}

}  // namespace

bool checkShowArchive(const std::string& path, std::string& error) {
    const int fd = openRegularFile(path, "archive", kArchiveHint, false, error);
    if (fd < 0) return false;
    uint8_t marker[archive::kMarkerBytes] = {};
    const ssize_t got = readPrefix(fd, marker, sizeof marker);
    const int readErrno = errno;
    ::close(fd);
    const std::string shown = printable(path);
    if (got < 0) {
        error = "cannot read the archive '" + shown + "': " + std::strerror(readErrno) + "; " + kArchiveHint;
        return false;
    }
    if (got == static_cast<ssize_t>(sizeof marker) &&
        (std::memcmp(marker, archive::kRarMarker, sizeof marker) == 0 ||
         std::memcmp(marker, archive::kAltMarker, sizeof marker) == 0)) {
        return true;
    }
    if (got == 0) {
        error = "the archive '" + shown + "' is empty; " + kArchiveHint;
    } else if (got >= 4 && std::memcmp(marker, archive::kOldMarker, sizeof archive::kOldMarker) == 0) {
        error = "'" + shown + "' is an archive of the older 1.x format, which the show cannot read; repack its files "
                "with glimmerwake-archive create";
    } else {
        error = "'" + shown + "' is not an archive (it does not start with the RAR 2.x marker); " + kArchiveHint;
    }
    return false;
}

bool checkShowScript(const std::string& path, std::string& error) {
    const int fd = openRegularFile(path, "timeline script", kScriptHint, true, error);
    if (fd == -2) return true;  // a FIFO is read once, by the show
    if (fd < 0) return false;
    ::close(fd);
    // The first word decides, read as the show reads it (a UTF-8 byte-order
    // mark before INI_01 is read past).
    const timeline::ScriptRecord record = timeline::readTimelineScript(path);
    const std::string shown = printable(path);
    if (record.started) return true;
    if (!record.opened) {
        error = "cannot read the timeline script '" + shown + "': " + std::strerror(record.openErrno) + "; " +
                kScriptHint;
    } else if (record.limit != effects::ScriptLimit::None) {
        error = "'" + shown + "' is not a timeline script: " + effects::scriptLimitText(record.limit) + "; " +
                kScriptHint;
    } else if (record.fileEmpty) {
        error = "the timeline script '" + shown + "' is empty (a script starts with INI_01); " + kScriptHint;
    } else {
        const std::string word = record.firstWord.text.substr(record.byteOrderMark ? 3 : 0);
        error = "'" + shown + "' is not a timeline script: it starts with '" + core::printableText(word) +
                "', not INI_01; " + kScriptHint;
    }
    return false;
}

bool checkLooseFiles(std::string& error) {
    if (assets::useLooseFolder(error)) return true;
    error = "--assets: " + error;
    return false;
}

bool preflightShow(const std::string& archivePath, const std::string& scriptPath, std::string& error) {
    return checkShowArchive(archivePath, error) && checkShowScript(scriptPath, error);
}

}  // namespace app
