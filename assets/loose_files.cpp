/*
 * Lists a folder of loose files that stand in for archive entries, keeps that listing as
 * process-wide state, and serves checksums and reads from it. scanLooseFolder resolves the folder,
 * then Scan::list walks it without following links, keying each regular file by
 * archive::entryLookupKey and handing links to followLink, which takes only targets that resolve
 * inside the folder. useLooseFolder rescans the folder the settings name into inUse and carries
 * over CRCs of unchanged files; the checksum and read calls rescan first through listedForSettings
 * when inUse is of another folder. Every open goes through openBelow, one name at a time with
 * O_NOFOLLOW, and every read through readAll, which caps the bytes at kMaxArchiveBytes.
 */
#include "assets/loose_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "archive/crc32.h"
#include "archive/format.h"
#include "archive/reader.h"
#include "core/diagnostics.h"
#include "core/settings.h"
#include "core/text.h"

namespace assets {

namespace {

// The listing the fetch uses: replaced whole by useLooseFolder and setLooseFolder, while
// checksumLooseFiles fills CRCs into its entries in place.
LooseFolder inUse;
// Counts lookups that found a loose file, raised before the open, so reads that then fail are
// counted too.
uint64_t readsMade = 0;

// Adds one '/' only when the folder lacks one: "assets" and "data/a.jpg" give "assets/a.jpg"-style
// "assets/data/a.jpg", and "assets/" gives the same.
std::string shownPath(const std::string& folder, const std::string& below) {
    std::string path = folder;
    if (!path.empty() && path.back() != '/') path += '/';
    return core::printableText(path + below, 300);
}

// tv_sec 2 and tv_nsec 5 give 2000000005; sameFileAs compares these stamps exactly.
int64_t nanoseconds(const timespec& time) { return int64_t(time.tv_sec) * 1000000000 + time.tv_nsec; }

// What a listed thing that is no regular file is, for its one warning.
const char* kindOf(mode_t mode) {
    if (S_ISFIFO(mode)) return "a FIFO (named pipe)";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    return "no regular file";
}

// The set lives for the whole process, so a FIFO found again by every rescan is warned about only
// once.
void warnOnce(const std::string& line) {
    static std::set<std::string> said;
    if (said.insert(line).second) core::warn("%s", line.c_str());
}

// One listing in progress: entries go into out, CRCs may be taken from before, and the first
// failure's line lands in error and stops the walk.
struct Scan {
    LooseFolder& out;
    const LooseFolder* before;
    std::string error;

    // A CRC is carried over only when the earlier listing has the same key and sameFileAs holds
    // (same realPath, size, both stamps, device and inode). emplace never replaces, so a second
    // file with an existing key fails the whole scan.
    bool add(const std::string& path, const std::string& realPath, const struct stat& info) {
        LooseFile file;
        file.path = path;
        file.realPath = realPath;
        file.sizeBytes = uint64_t(info.st_size);
        file.modifiedNs = nanoseconds(info.st_mtim);
        file.changedNs = nanoseconds(info.st_ctim);
        file.device = info.st_dev;
        file.inode = info.st_ino;
        const std::string key = archive::entryLookupKey(path);
        if (before) {
            const auto was = before->files.find(key);
            if (was != before->files.end() && was->second.sameFileAs(file)) {
                file.crcKnown = was->second.crcKnown;
                file.crc = was->second.crc;
            }
        }
        const auto [at, added] = out.files.emplace(key, file);
        if (added) return true;
        error = "'" + shownPath(out.folder, at->second.path) + "' and '" + shownPath(out.folder, path) +
                "' stand for one archive entry (entry names match whatever their letter case, and '/', '\\' and "
                "'_' alike); keep one of them";
        return false;
    }

    // A link below the folder: taken when it leads to a regular file inside.
    bool followLink(const std::string& path) {
        // The check on "/" keeps the joined path from starting with "//".
        const std::string full = out.realFolder + (out.realFolder == "/" ? "" : "/") + path;
        char resolved[PATH_MAX];
        if (!::realpath(full.c_str(), resolved)) {
            // A link to nothing (an editor's lock file, say) stands for no entry.
            core::verbose("%s: a link to nothing; passed over", shownPath(out.folder, path).c_str());
            return true;
        }
        const std::string target = resolved;
        // The trailing '/' matters: for folder /x/assets a target /x/assets2/f shares the prefix
        // /x/assets but not /x/assets/, so it is refused, as is a link to the folder itself.
        const std::string inside = out.realFolder == "/" ? "/" : out.realFolder + "/";
        if (target.compare(0, inside.size(), inside) != 0) {
            error = "'" + shownPath(out.folder, path) + "' is a link leading out of the folder (to " +
                    core::printableText(target, 200) + "); --assets reads only files inside " +
                    core::printableText(out.folder, 200) + ": put a copy there instead";
            return false;
        }
        struct stat info {};
        // stat follows the resolved path; a link to a folder is passed over here, so linked
        // folders are never descended.
        if (::stat(resolved, &info) != 0 || !S_ISREG(info.st_mode)) {
            core::verbose("%s: a link to no regular file; passed over", shownPath(out.folder, path).c_str());
            return true;
        }
        // The key comes from the link's own path, while realPath is the resolved target below the
        // folder, which is what openBelow walks.
        return add(path, target.substr(inside.size()), info);
    }

    // Lists one folder (dirFd, taken over) whose path below the top is prefix.
    bool list(int dirFd, const std::string& prefix) {
        // fdopendir owns dirFd from here; only when it fails must the descriptor be closed by
        // hand.
        DIR* listing = ::fdopendir(dirFd);
        if (!listing) {
            error = "cannot list '" + shownPath(out.folder, prefix) + "': " + std::strerror(errno);
            ::close(dirFd);
            return false;
        }
        bool ok = true;
        std::vector<std::string> folders;
        while (ok) {
            // readdir returns null both at the end and on error; errno reset to 0 tells the two
            // apart.
            errno = 0;
            const dirent* item = ::readdir(listing);
            if (!item) {
                if (errno != 0) {
                    error = "cannot list '" + shownPath(out.folder, prefix) + "': " + std::strerror(errno);
                    ok = false;
                }
                break;
            }
            const std::string name = item->d_name;
            if (name == "." || name == "..") continue;
            const std::string path = prefix + name;
            struct stat info {};
            // AT_SYMLINK_NOFOLLOW makes a link show up as a link rather than as what it points to;
            // a name gone since readdir is skipped.
            if (::fstatat(::dirfd(listing), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone
            if (S_ISDIR(info.st_mode)) {
                folders.push_back(name);
            } else if (S_ISREG(info.st_mode)) {
                ok = add(path, path, info);
            } else if (S_ISLNK(info.st_mode)) {
                ok = followLink(path);
            } else {
                warnOnce(shownPath(out.folder, path) + ": " + kindOf(info.st_mode) +
                         ", not a file: it stands for no archive entry");
            }
        }
        // Subfolders are entered only after this folder's entries are read, and this level's
        // stream stays open meanwhile, so each level of depth holds one descriptor.
        for (size_t i = 0; ok && i < folders.size(); ++i) {
            const std::string path = prefix + folders[i];
            // No entry name reaches deeper than the longest one the fetch takes.
            if (path.size() >= archive::kMaxArchivePathLength) continue;
            // O_NOFOLLOW fails on a folder swapped for a link since fstatat instead of following
            // it; a folder removed meanwhile (ENOENT) is skipped.
            const int below = ::openat(::dirfd(listing), folders[i].c_str(),
                                       O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (below < 0) {
                if (errno == ENOENT) continue;
                error = "cannot list '" + shownPath(out.folder, path) + "': " + std::strerror(errno);
                ok = false;
                break;
            }
            ok = list(below, path + "/");
        }
        ::closedir(listing);
        return ok;
    }
};

// Opens the file below the folder one name at a time, following no link.
int openBelow(const LooseFolder& folder, const LooseFile& file, std::string& error) {
    const std::string shown = looseFileShown(folder, file);
    int at = ::open(folder.realFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    size_t start = 0;
    while (at >= 0) {
        const size_t slash = file.realPath.find('/', start);
        const bool last = slash == std::string::npos;
        const std::string name = file.realPath.substr(start, last ? std::string::npos : slash - start);
        // O_NONBLOCK and O_NOCTTY on the last name keep a FIFO or terminal swapped in since the
        // scan from blocking or taking over; fstat then refuses it.
        const int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | (last ? O_NONBLOCK | O_NOCTTY : O_DIRECTORY);
        const int next = ::openat(at, name.c_str(), flags);
        // Saved before close, which may change errno.
        const int openErrno = errno;
        ::close(at);
        if (next < 0) {
            error = "'" + shown + "' cannot be read: " +
                    (openErrno == ELOOP || openErrno == ENOTDIR ? std::string("a link or a file is now in its way")
                                                                : std::string(std::strerror(openErrno)));
            return -1;
        }
        if (last) {
            struct stat info {};
            if (::fstat(next, &info) != 0 || !S_ISREG(info.st_mode)) {
                error = "'" + shown + "' is no longer a regular file";
                ::close(next);
                return -1;
            }
            return next;
        }
        at = next;
        start = slash + 1;
    }
    error = "cannot open the folder '" + core::printableText(folder.folder, 200) + "': " + std::strerror(errno);
    return -1;
}

// Reads the whole file in pieces, each handed to take, up to the largest
// entry the archive holds.
template <typename Take>
bool readAll(int fd, const std::string& shown, std::string& error, Take take) {
    // 64 KiB pieces; EINTR is retried, and the total is checked before take, so a piece that
    // crosses the cap is never handed over. An empty file succeeds with nothing taken.
    std::vector<uint8_t> buffer(1 << 16);
    uint64_t total = 0;
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error = "'" + shown + "' cannot be read: " + std::strerror(errno);
            return false;
        }
        if (got == 0) return true;
        total += uint64_t(got);
        if (total > archive::kMaxArchiveBytes) {
            error = "'" + shown + "' is larger than an archive entry can be";
            return false;
        }
        take(buffer.data(), size_t(got));
    }
}

// The CRC chains from 0 through crc32Update piece by piece and is stored only after the whole file
// was read, so a failed read leaves crcKnown false.
bool checksumFile(const LooseFolder& folder, LooseFile& file, std::string& error) {
    if (file.crcKnown) return true;
    const int fd = openBelow(folder, file, error);
    if (fd < 0) return false;
    uint32_t crc = 0;
    const bool read = readAll(fd, looseFileShown(folder, file), error,
                              [&crc](const uint8_t* bytes, size_t count) { crc = archive::crc32Update(crc, bytes, count); });
    ::close(fd);
    if (!read) return false;
    file.crc = crc;
    file.crcKnown = true;
    return true;
}

// The listing of the folder the settings name, made now when the one in use
// is of another folder (a caller that skipped the start-up check).
bool listedForSettings(std::string& error) {
    // Compares the folder as given with the setting; a mismatch triggers a full rescan into inUse.
    return inUse.folder == core::runOptions.assetsDir || useLooseFolder(error);
}

}  // namespace

std::string looseFileShown(const LooseFolder& folder, const LooseFile& file) {
    return shownPath(folder.folder, file.path);
}

// scanned is reset first, so after a failure it holds the folder name with no files; an empty
// folder name is an empty listing and success.
bool scanLooseFolder(const std::string& folder, LooseFolder& scanned, std::string& error, const LooseFolder* before) {
    scanned = LooseFolder{};
    scanned.folder = folder;
    if (folder.empty()) return true;
    const std::string shown = core::printableText(folder, 200);
    char resolved[PATH_MAX];
    struct stat info {};
    if (!::realpath(folder.c_str(), resolved) || ::stat(resolved, &info) != 0) {
        error = "no folder of loose files at '" + shown + "' (" + std::strerror(errno) + "); give --assets an existing folder";
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        error = "'" + shown + "' is not a folder; give --assets the folder the archive's files are laid out in";
        return false;
    }
    scanned.realFolder = resolved;
    const int top = ::open(resolved, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (top < 0) {
        error = "cannot list '" + shown + "': " + std::strerror(errno);
        return false;
    }
    // CRCs from before are trusted only when it was made of the same resolved folder.
    Scan scan{scanned, before && before->realFolder == scanned.realFolder ? before : nullptr, ""};
    if (!scan.list(top, "")) {
        error = scan.error;
        return false;
    }
    return true;
}

bool sameLooseFiles(const LooseFolder& a, const LooseFolder& b) {
    // Equal sizes keep j in range; both maps are ordered by key, so walking them in step pairs
    // entries with equal keys. CRCs are not compared.
    if (a.realFolder != b.realFolder || a.files.size() != b.files.size()) return false;
    for (auto i = a.files.begin(), j = b.files.begin(); i != a.files.end(); ++i, ++j) {
        if (i->first != j->first || !i->second.sameFileAs(j->second)) return false;
    }
    return true;
}

bool useLooseFolder(std::string& error) {
    if (core::runOptions.assetsDir.empty()) {
        inUse = LooseFolder{};
        return true;
    }
    LooseFolder scanned;
    // Scanning into a separate record leaves inUse untouched when the scan fails, while inUse
    // still lends its known CRCs.
    if (!scanLooseFolder(core::runOptions.assetsDir, scanned, error, &inUse)) return false;
    inUse = std::move(scanned);
    return true;
}

const LooseFolder& looseFolder() { return inUse; }

uint64_t looseReadCount() { return readsMade; }

void setLooseFolder(LooseFolder folder) { inUse = std::move(folder); }

bool checksumLooseFiles(std::string& error) {
    if (!listedForSettings(error)) return false;
    bool all = true;
    for (auto& [key, file] : inUse.files) {
        std::string why;
        // Goes on after a failure so every readable file still gets its CRC; !all keeps error at
        // the first reason.
        if (checksumFile(inUse, file, why) || !all) continue;
        all = false;
        error = why;
    }
    return all;
}

bool looseFilesChecksum(uint32_t& checksum, std::string& error) {
    checksum = 0;
    if (!checksumLooseFiles(error)) return false;
    for (const auto& [key, file] : inUse.files) {
        checksum = archive::crc32Update(checksum, key.data(), key.size() + 1);  // the '\0' ends the key
        // The size as 8 little-endian bytes then the CRC as 4, so the result is the same on any
        // host byte order; keys are taken in map order.
        const uint8_t stamp[12] = {uint8_t(file.sizeBytes), uint8_t(file.sizeBytes >> 8), uint8_t(file.sizeBytes >> 16),
                                   uint8_t(file.sizeBytes >> 24), uint8_t(file.sizeBytes >> 32),
                                   uint8_t(file.sizeBytes >> 40), uint8_t(file.sizeBytes >> 48),
                                   uint8_t(file.sizeBytes >> 56), uint8_t(file.crc), uint8_t(file.crc >> 8),
                                   uint8_t(file.crc >> 16), uint8_t(file.crc >> 24)};
        checksum = archive::crc32Update(checksum, stamp, sizeof stamp);
    }
    return true;
}

LooseRead readLooseFile(const char* memberName, uint8_t*& data, uint32_t& sizeBytes, std::string& error) {
    data = nullptr;
    sizeBytes = 0;
    // No setting or no name means the archive serves the entry.
    if (core::runOptions.assetsDir.empty() || !memberName) return LooseRead::None;
    if (!listedForSettings(error)) return LooseRead::Failed;
    const auto found = inUse.files.find(archive::entryLookupKey(memberName));
    if (found == inUse.files.end()) return LooseRead::None;
    ++readsMade;
    const int fd = openBelow(inUse, found->second, error);
    if (fd < 0) return LooseRead::Failed;
    std::vector<uint8_t> bytes;
    const bool read = readAll(fd, looseFileShown(inUse, found->second), error, [&bytes](const uint8_t* b, size_t count) {
        bytes.insert(bytes.end(), b, b + count);
    });
    ::close(fd);
    if (!read) return LooseRead::Failed;
    // At least 1 byte is asked for, so an empty file gives non-null data with sizeBytes 0.
    data = static_cast<uint8_t*>(std::malloc(bytes.empty() ? 1 : bytes.size()));
    if (!data) {
        error = "out of memory reading '" + looseFileShown(inUse, found->second) + "'";
        return LooseRead::Failed;
    }
    if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
    sizeBytes = uint32_t(bytes.size());
    core::verbose("entry '%s' read from %s", core::printableText(memberName, 200).c_str(),
                  looseFileShown(inUse, found->second).c_str());
    return LooseRead::Read;
}

}  // namespace assets
