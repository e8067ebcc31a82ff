/*
 * Helpers for the files a capture writes: the mode a finished file should get, a temporary-name
 * template beside the output, an early check that the output's name can be created there, removal
 * of a symbolic link at the output's path, and a search for control characters.
 * makeTemporaryOutput combines the first two, giving its temporary file the mode from
 * outputFileMode so the file renamed over the output keeps the replaced file's mode.
 */
#include "app/capture/output_file.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace app {

mode_t outputFileMode(const std::string& path) {
    struct stat info {};
    // lstat, so a link's target lends no mode; a link falls through to the umask default.
    if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return info.st_mode & 07777;
    // The umask can only be read by setting it, so it is set to 0 and put back at once. With umask
    // 022 the result is 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

std::string besideOutput(const std::string& path, const char* what) {
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // Room for ".what-XXXXXX" within the 255 bytes a name may have.
    return folder + name.substr(0, 200) + "." + what + "-XXXXXX";
}

bool makeTemporaryOutput(const std::string& path, std::string& temporary, std::string& error) {
    struct stat info {};
    // Only a real folder is refused: a link to a folder fails the lstat test and goes on to be
    // replaced.
    if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && ::lstat(path.c_str(), &info) == 0 &&
        S_ISDIR(info.st_mode)) {
        error = "cannot write " + path + ": it is a folder";
        return false;
    }
    // The name itself must fit, or the rename at the very end would fail.
    const size_t slash = path.find_last_of('/');
    // The folder pathconf asks about: "." for a bare name, "/" for a name directly under the root.
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const long nameMax = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    const size_t nameLength = slash == std::string::npos ? path.size() : path.size() - slash - 1;
    // pathconf gives -1 when there is no limit; then only the whole path's length is checked.
    if ((nameMax > 0 && nameLength > static_cast<size_t>(nameMax)) || path.size() >= PATH_MAX) {
        error = "cannot write " + path + ": " + std::strerror(ENAMETOOLONG);
        return false;
    }
    temporary = besideOutput(path, "joining");
    // mkstemp writes the unique name into temporary's buffer in place, so temporary holds the
    // created file's name afterwards.
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        error = "cannot write in the folder of " + path + ": " + std::strerror(errno);
        temporary.clear();
        return false;
    }
    ::fchmod(fd, outputFileMode(path));
    ::close(fd);
    return true;
}

void removeLinkAt(const std::string& path) {
    struct stat info {};
    // Only a link is removed; a regular file stays until the rename replaces it.
    if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) ::unlink(path.c_str());
}

int firstControlCharacter(const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // Bytes 0x80 and above, as in UTF-8 text, pass; only bytes below 0x20 and DEL count.
        if (c < 0x20 || c == 0x7f) return static_cast<int>(i);
    }
    return -1;
}

}  // namespace app
