// list, cat, test and extract: reading archives in the show's format.
//
// `cat` finds its entry exactly as the show does (the first entry of that name
// in any letter case or separator, the walk ending at a sub-block); `list`,
// `test` and `extract` walk the whole archive in one pass, take several
// archives per call and fail on any damaged block header. Every subcommand
// takes -p for the password (none given: the empty password) and `-` for an
// archive on standard input. The exit status is 0 only when everything asked
// for succeeded; a CRC mismatch is a failure.
//
// Sections: output helpers, archives, list, cat, test, extract, registration.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "archive/format.h"
#include "archive/reader.h"
#include "tools/archive/commands.h"
#include "tools/archive/entry_paths.h"

namespace archivetool {

namespace {

// ---- output helpers --------------------------------------------------------------

void printError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void printError(const char* format, ...) {
    std::fputs("glimmerwake-archive: ", stderr);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
}

// Entry names and comments come from the archive: control characters are
// shown as '?' so they cannot drive the terminal.
std::string printable(const std::string& text) {
    std::string out;
    for (unsigned char c : text) out += (c < 0x20 || c == 0x7F) ? '?' : char(c);
    return out;
}

// "1 entry", "3 entries".
std::string count(size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The names create takes: an entry is stored, or packed by the LZ method (its
// blocks may use the multimedia mode; that is chosen inside the stream).
const char* methodName(uint8_t method) {
    if (method == archive::kMethodStored) return "store";
    if (method > archive::kMethodStored && method <= archive::kMethodBest) return "lz";
    return "unknown";
}

// The effort the method byte names, for -v.
const char* methodLevel(uint8_t method) {
    static const char* names[] = {"stored", "fastest", "fast", "normal", "good", "best"};
    return method >= archive::kMethodStored && method <= archive::kMethodBest ? names[method - archive::kMethodStored]
                                                                              : "unknown";
}

bool isDirectory(const archive::FileHeader& h) {
    // All three window-size bits of the flags mark a folder.
    return (h.flags & archive::kFileWindowMask) == archive::kFileWindowMask;
}

constexpr uint8_t kHostUnix = 3;

// Whether the stored attributes say read-only: the DOS read-only bit, or on a
// Unix host a file mode without the owner's write permission.
bool readOnlyAttribute(const archive::FileHeader& h) {
    // A Unix mode carries its file type bits; without them the value is no mode.
    if (h.hostSystem == kHostUnix) return (h.attributes & 0xF000) != 0 && (h.attributes & 0200) == 0;
    return (h.attributes & 0x01) != 0;
}

// DOS date and time (local time) as a Unix time; -1 when it is not a date.
std::time_t unixTimeOf(uint32_t dos) {
    std::tm t{};
    t.tm_year = int((dos >> 25) & 0x7F) + 80;
    t.tm_mon = int((dos >> 21) & 0x0F) - 1;
    t.tm_mday = int((dos >> 16) & 0x1F);
    t.tm_hour = int((dos >> 11) & 0x1F);
    t.tm_min = int((dos >> 5) & 0x3F);
    t.tm_sec = int(dos & 0x1F) * 2;
    t.tm_isdst = -1;
    if (t.tm_mon < 0 || t.tm_mon > 11 || t.tm_mday == 0) return -1;
    return std::mktime(&t);
}

std::string dateText(uint32_t dos) {
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u", ((dos >> 25) & 0x7F) + 1980, (dos >> 21) & 0x0F,
                  (dos >> 16) & 0x1F, (dos >> 11) & 0x1F, (dos >> 5) & 0x3F);
    return text;
}

std::string ratioText(uint64_t packed, uint64_t size) {
    if (size == 0) return "   -";
    char text[16];
    std::snprintf(text, sizeof text, "%3u%%", unsigned(packed * 100 / size > 999 ? 999 : packed * 100 / size));
    return text;
}

// Entries up to this size are held whole and checked before anything of them
// is written; larger ones are written as they decode, so memory stays bounded
// whatever an entry's size.
constexpr uint32_t kHeldEntryBytes = 16u << 20;

const char* kPasswordHint = "give it with -p PASSWORD or GLIMMERWAKE_ARCHIVE_PASSWORD";

// The reason an entry failed its check, with the hint a user needs.
std::string damageText(const archive::EntryResult& r) {
    if (r.encryptedWithoutPassword) return std::string("encrypted, and no password was given (") + kPasswordHint + ")";
    return archive::entryDamageReason(r);
}

// ---- archives ---------------------------------------------------------------------

// An archive named on the command line: a file, or `-` for standard input,
// which is copied to an unnamed temporary file first (the walk seeks).
struct Archive {
    explicit Archive(const std::string& archivePath) : path(archivePath), shown(archivePath == "-" ? "(stdin)" : archivePath) {}
    std::string path;
    std::string shown;
    archive::ArchiveInput input;
    std::unique_ptr<archive::ArchiveReader> reader = std::make_unique<archive::ArchiveReader>();

    bool open() {
        if (path == "-") return openStandardInput();
        std::string error;
        if (archive::openArchiveFile(input, path.c_str(), error)) return true;
        printError("%s: cannot open: %s", printable(shown).c_str(), error.c_str());
        return false;
    }
    ~Archive() { archive::closeArchive(input); }

private:
    bool openStandardInput() {
        std::FILE* copy = std::tmpfile();
        if (!copy) {
            printError("cannot make a temporary file for standard input: %s", std::strerror(errno));
            return false;
        }
        std::vector<char> buffer(1 << 16);
        size_t n;
        while ((n = std::fread(buffer.data(), 1, buffer.size(), stdin)) > 0) {
            if (std::fwrite(buffer.data(), 1, n, copy) != n) {
                printError("cannot copy standard input to a temporary file: %s", std::strerror(errno));
                std::fclose(copy);
                return false;
            }
        }
        if (std::ferror(stdin) || std::fflush(copy) != 0) {
            printError("cannot read standard input: %s", std::strerror(errno));
            std::fclose(copy);
            return false;
        }
        std::rewind(copy);
        input = archive::ArchiveInput{};
        input.file = copy;
        struct stat st {};
        input.knownSize = fstat(fileno(copy), &st) == 0 ? int64_t(st.st_size) : -1;
        return true;
    }
};

// Whether a command-line argument names an archive rather than an entry:
// `-`, or an existing file that starts with an archive marker.
bool looksLikeArchive(const std::string& argument) {
    if (argument == "-") return true;
    std::FILE* f = std::fopen(argument.c_str(), "rb");
    if (!f) return false;
    uint8_t marker[archive::kMarkerBytes] = {};
    bool is = std::fread(marker, 1, sizeof marker, f) == sizeof marker &&
              (std::memcmp(marker, archive::kRarMarker, sizeof marker) == 0 ||
               std::memcmp(marker, archive::kAltMarker, sizeof marker) == 0);
    std::fclose(f);
    return is;
}

// Runs one command over every archive; with more than one, a summary line.
template <typename Run>
int forEachArchive(const std::vector<std::string>& archives, Run run) {
    size_t failed = 0;
    for (size_t i = 0; i < archives.size(); ++i) {
        if (archives.size() > 1 && i > 0) std::printf("\n");
        if (run(archives[i]) != 0) ++failed;
    }
    if (archives.size() > 1) {
        std::fflush(stdout);
        if (failed) printError("%zu of %s failed", failed, count(archives.size(), "archive", "archives").c_str());
        else std::printf("All %s OK\n", count(archives.size(), "archive", "archives").c_str());
    }
    return failed ? 1 : 0;
}

// ---- list ------------------------------------------------------------------------

// The archive comment, when one sits in the main header: a comment block
// (CRC 16, type, flags, size, unpacked size 16, version 8, method 8, CRC 16)
// followed by its text, stored or packed.
void printComment(archive::ArchiveInput& input, const archive::MainHeader& main) {
    if (!(main.flags & archive::kMainComment) || main.headerSize <= archive::kMainHeaderBytes + 13) return;
    std::vector<uint8_t> h(main.headerSize - archive::kMainHeaderBytes);
    int64_t back = archive::inputPosition(input);
    bool read = archive::seekInput(input, archive::kMarkerBytes + archive::kMainHeaderBytes) &&
                archive::readInput(input, h.data(), uint32_t(h.size())) == h.size();
    archive::seekInput(input, back);
    if (!read || h[2] != archive::kBlockComment) return;
    uint32_t blockSize = h[5] | h[6] << 8;
    uint32_t textSize = h[7] | h[8] << 8;
    uint8_t version = h[9], method = h[10];
    if (method != archive::kMethodStored) {
        std::printf("Comment: %s, packed (method %s, version %u.%u); not shown\n",
                    count(textSize, "byte", "bytes").c_str(), methodLevel(method), version / 10, version % 10);
        return;
    }
    if (blockSize > h.size() || blockSize < 13) return;
    std::string text(h.begin() + 13, h.begin() + blockSize);
    std::printf("Comment:\n");
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::printf("  %s\n", printable(line).c_str());
        start = end + 1;
    }
}

struct ListState {
    std::vector<archive::WalkEntry> entries;
};

int listArchive(const std::string& path, bool technical) {
    Archive a(path);
    if (!a.open()) return 1;
    ListState state;
    archive::WalkVisitor visitor;
    visitor.decode = false;
    visitor.context = &state;
    visitor.visit = [](void* context, const archive::WalkEntry& entry, archive::EntryResult&, const char*) {
        static_cast<ListState*>(context)->entries.push_back(entry);
    };
    bool ok = archive::walkArchive(*a.reader, a.input, nullptr, visitor);
    bool solid = (a.reader->mainHeader.flags & archive::kMainSolid) != 0;
    if (!ok && state.entries.empty() && a.reader->mainHeader.headerSize == 0) {
        printError("%s: %s", printable(a.shown).c_str(), a.reader->error);
        return 1;
    }
    std::printf("Archive %s%s\n", printable(a.shown).c_str(), solid ? " (solid)" : "");
    printComment(a.input, a.reader->mainHeader);
    if (technical)
        std::printf("%10s %10s %5s  %-16s  %-6s %-8s %-5s %-7s %3s %4s %8s %10s  %s\n", "Size", "Packed", "Ratio",
                    "Date", "Method", "CRC-32", "Flags", "Level", "Ver", "Host", "Attrib", "Offset", "Name");
    else
        std::printf("%10s %10s %5s  %-16s  %-6s %-8s %-5s %s\n", "Size", "Packed", "Ratio", "Date", "Method", "CRC-32",
                    "Flags", "Name");
    size_t unreachable = 0;
    uint64_t totalSize = 0, totalPacked = 0;
    bool anyEncrypted = false, anySolid = false, anyFolder = false;
    for (const archive::WalkEntry& e : state.entries) {
        const archive::FileHeader& h = e.header;
        char flags[5] = "----";
        if (h.flags & archive::kFileEncrypted) flags[0] = 'E', anyEncrypted = true;
        if (h.flags & archive::kFileSolid) flags[1] = 'S', anySolid = true;
        if (isDirectory(h)) flags[2] = 'D', anyFolder = true;
        if (e.afterSubBlock) {
            flags[3] = '!';
            ++unreachable;
        }
        totalSize += h.unpackedSize;
        totalPacked += h.packedSize;
        std::string name = printable(e.name);
        if (technical)
            std::printf("%10u %10u %5s  %-16s  %-6s %08x %-5s %-7s %u.%u %4u %08x %10lld  %s\n", h.unpackedSize,
                        h.packedSize, ratioText(h.packedSize, h.unpackedSize).c_str(), dateText(h.dateTime).c_str(),
                        methodName(h.method), h.dataCrc, flags, methodLevel(h.method), h.unpackVersion / 10,
                        h.unpackVersion % 10, h.hostSystem, h.attributes, (long long)e.blockStart, name.c_str());
        else
            std::printf("%10u %10u %5s  %-16s  %-6s %08x %-5s %s\n", h.unpackedSize, h.packedSize,
                        ratioText(h.packedSize, h.unpackedSize).c_str(), dateText(h.dateTime).c_str(),
                        methodName(h.method), h.dataCrc, flags, name.c_str());
    }
    std::printf("%10llu %10llu %5s  %s\n", (unsigned long long)totalSize, (unsigned long long)totalPacked,
                ratioText(totalPacked, totalSize).c_str(), count(state.entries.size(), "entry", "entries").c_str());
    if (anyEncrypted || anySolid || anyFolder || unreachable)
        std::printf("Flags: E encrypted, S continues the solid stream, D folder, ! after a sub-block (the show "
                    "cannot fetch it)\n");
    if (!ok) {
        std::fflush(stdout);
        printError("%s: %s", printable(a.shown).c_str(), a.reader->error);
        return 1;
    }
    return 0;
}

// ---- cat -------------------------------------------------------------------------

int runCat(const std::string& path, const std::string& name, const std::string& password) {
    Archive a(path);
    if (!a.open()) return 1;
    archive::EntryResult result;
    std::string shown = printable(a.shown);
    std::string shownName = printable(name);
    // An entry up to kHeldEntryBytes is held and written only once it passed
    // its check: a damaged entry on standard output would go on into whatever
    // reads it. A larger one is written as it decodes, to keep memory bounded.
    struct Output {
        bool failed = false;
        int error = 0;
    } output;
    archive::EntryStream stream;
    stream.above = kHeldEntryBytes;
    stream.context = &output;
    stream.consume = [](void* context, const uint8_t* bytes, uint32_t count) {
        auto* o = static_cast<Output*>(context);
        if (std::fwrite(bytes, 1, count, stdout) == count) return true;
        o->failed = true;
        o->error = errno;
        return false;
    };
    if (!archive::fetchEntry(*a.reader, a.input, name.c_str(), password.c_str(), result, &stream)) {
        printError("%s: cannot read '%s': %s", shown.c_str(), shownName.c_str(), a.reader->error);
        return 1;
    }
    bool writeOk = result.streamed ? !output.failed && std::fflush(stdout) == 0 : true;
    int writeErrno = output.failed ? output.error : errno;
    if (!result.streamed && result.crcMatches) {
        writeOk = std::fwrite(result.data, 1, result.sizeBytes, stdout) == result.sizeBytes && std::fflush(stdout) == 0;
        writeErrno = errno;
    }
    std::free(result.data);
    if (!writeOk) {
        printError("cannot write to standard output: %s", std::strerror(writeErrno));
        return 1;
    }
    if (result.crcMatches) return 0;
    const char* written = result.streamed ? "what was written is damaged" : "nothing written";
    // The header of the entry found is still in the reader.
    bool wrongPassword = (a.reader->fileHeader.flags & archive::kFileEncrypted) && !password.empty() &&
                         !result.encryptedOldCipher && !result.unknownMethod;
    if (wrongPassword)
        printError("%s: '%s' fails its check: the password is probably wrong (%s); %s", shown.c_str(),
                   shownName.c_str(), kPasswordHint, written);
    else
        printError("%s: '%s' is damaged: %s; %s", shown.c_str(), shownName.c_str(), damageText(result).c_str(),
                   written);
    return 1;
}

// ---- test ------------------------------------------------------------------------

// One entry's outcome, printed when the archive is done, so that a wrong
// password can be said once instead of once per entry.
struct EntryLine {
    std::string text;
    bool encryptedFailure = false;  // encrypted, decrypted with a password, and failed its check
    bool toStderr = false;          // a failure of extract, said as an error
};

// Whether an entry failed its check the way a wrong password makes it fail.
bool wrongPasswordShape(const archive::WalkEntry& entry, const archive::EntryResult& result, const char* failure,
                        const std::string& password) {
    return !failure && !password.empty() && (entry.header.flags & archive::kFileEncrypted) && !result.crcMatches &&
           !result.encryptedOldCipher && !result.unknownMethod;
}

// Prints the lines; when every encrypted entry failed as a wrong password
// makes it, one line says so in their place (all of them with verbose).
// Returns whether that line was printed.
bool printEntryLines(const std::vector<EntryLine>& lines, size_t encryptedEntries, const std::string& shown,
                     bool verbose) {
    size_t encryptedFailures = 0;
    for (const EntryLine& l : lines) encryptedFailures += l.encryptedFailure;
    bool wrongPassword = encryptedEntries > 0 && encryptedFailures == encryptedEntries;
    for (const EntryLine& l : lines) {
        if (wrongPassword && l.encryptedFailure && !verbose) continue;
        if (l.toStderr) printError("%s: %s", printable(shown).c_str(), l.text.c_str());
        else std::printf("%s\n", l.text.c_str());
    }
    std::fflush(stdout);
    if (wrongPassword)
        printError("%s: the password is probably wrong: %s failed the check (%s)", printable(shown).c_str(),
                   encryptedEntries == 1 ? "the encrypted entry"
                                         : ("all " + std::to_string(encryptedEntries) + " encrypted entries").c_str(),
                   kPasswordHint);
    return wrongPassword;
}

struct TestState {
    std::string password;
    std::vector<EntryLine> lines;
    size_t total = 0;
    size_t failed = 0;
    size_t encrypted = 0;
    size_t unreachable = 0;
};

int testArchive(const std::string& path, const std::string& password, bool verbose) {
    Archive a(path);
    if (!a.open()) return 1;
    TestState state;
    state.password = password;
    archive::WalkVisitor visitor;
    visitor.context = &state;
    // Only the check is wanted: large entries are decoded through the window, never held.
    visitor.stream.above = kHeldEntryBytes;
    visitor.stream.consume = [](void*, const uint8_t*, uint32_t) { return true; };
    visitor.visit = [](void* context, const archive::WalkEntry& entry, archive::EntryResult& result,
                       const char* failure) {
        auto* s = static_cast<TestState*>(context);
        ++s->total;
        if (entry.afterSubBlock) ++s->unreachable;
        if (entry.header.flags & archive::kFileEncrypted) ++s->encrypted;
        std::string name = printable(entry.name);
        EntryLine line;
        if (failure) {
            ++s->failed;
            line.text = "FAILED  " + name + ": " + failure;
        } else if (!result.crcMatches) {
            ++s->failed;
            line.text = "FAILED  " + name + ": " + damageText(result);
            line.encryptedFailure = wrongPasswordShape(entry, result, failure, s->password);
        } else {
            line.text = "OK      " + name;
        }
        s->lines.push_back(line);
        std::free(result.data);
    };
    bool ok = archive::walkArchive(*a.reader, a.input, password.c_str(), visitor);
    std::printf("Testing %s\n", printable(a.shown).c_str());
    printEntryLines(state.lines, state.encrypted, a.shown, verbose);
    std::string shown = printable(a.shown);
    if (!ok) printError("%s: %s", shown.c_str(), a.reader->error);
    if (state.unreachable)
        printError("%s: note: %s a sub-block; the show stops there and cannot fetch them", shown.c_str(),
                   (count(state.unreachable, "entry follows", "entries follow")).c_str());
    if (state.failed)
        printError("%s: %zu of %s failed", shown.c_str(), state.failed, count(state.total, "entry", "entries").c_str());
    else if (ok)
        std::printf("All %s OK\n", count(state.total, "entry", "entries").c_str());
    return ok && state.failed == 0 ? 0 : 1;
}

// ---- extract -----------------------------------------------------------------------

// Opens (creating) each directory of parts[0..count) below rootFd without
// following links. Returns a descriptor or -1 with errno set.
int openDirectories(int rootFd, const std::vector<std::string>& parts, size_t count) {
    int fd = dup(rootFd);
    for (size_t i = 0; i < count && fd >= 0; ++i) {
        int next = openat(fd, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && errno == ENOENT) {
            if (mkdirat(fd, parts[i].c_str(), 0777) == 0 || errno == EEXIST)
                next = openat(fd, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        int saved = errno;
        close(fd);
        errno = saved;
        fd = next;
    }
    return fd;
}

// Makes a folder and its missing parents (mkdir -p).
bool makeFolders(const std::string& path) {
    std::string sofar;
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || (path[i] == '/' && i > 0)) {
            sofar = path.substr(0, i);
            if (mkdir(sofar.c_str(), 0777) != 0 && errno != EEXIST) return false;
        }
    }
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

bool writeAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= size_t(n);
    }
    return true;
}

struct ExtractOptions {
    std::string outDir = ".";
    bool force = false;
    bool keepBroken = false;
    bool flat = false;  // `e`: every file straight into the output folder
    bool verbose = false;
    std::string password;
};

// Where the entry being extracted goes: its temporary file in its folder,
// opened before decoding so a large entry can be written as it decodes.
struct PendingOutput {
    bool ready = false;     // fd and dirFd are open
    bool done = false;      // nothing more to do for this entry (a folder made, a duplicate skipped)
    std::string failure;    // why it cannot be written
    int dirFd = -1;
    int fd = -1;
    std::string temp, leaf, relative;
    bool writeFailed = false;
    int writeErrno = 0;

    void discard() {
        if (fd >= 0) close(fd);
        if (ready) unlinkat(dirFd, temp.c_str(), 0);
        if (dirFd >= 0) close(dirFd);
        *this = PendingOutput{};
    }
};

struct ExtractState {
    const ExtractOptions* options = nullptr;
    std::string shown;
    int rootFd = -1;
    std::vector<std::string> names;  // empty: every entry
    std::vector<bool> nameFound;
    std::set<std::string> written;   // output paths of this run
    std::vector<EntryLine> lines;    // failures, printed when the archive is done
    bool lastWanted = false;         // what wantEntry said of the entry being visited
    size_t extracted = 0;
    size_t failed = 0;
    size_t encrypted = 0;
    PendingOutput pending;  // the entry being extracted
};

// With names given, an entry is wanted when it is the first match of one.
bool wantEntry(void* context, const archive::WalkEntry& entry) {
    auto* s = static_cast<ExtractState*>(context);
    bool wanted = s->names.empty();
    for (size_t i = 0; i < s->names.size(); ++i) {
        if (!s->nameFound[i] && archive::compareEntryNames(s->names[i].c_str(), entry.name) == 0) {
            s->nameFound[i] = true;
            wanted = true;
        }
    }
    s->lastWanted = wanted;
    return wanted;
}

// The stored date and read-only bit, given to the new file before it gets its name.
void restoreAttributes(int fd, const archive::FileHeader& h) {
    std::time_t when = unixTimeOf(h.dateTime);
    if (when != -1) {
        timespec times[2] = {{when, 0}, {when, 0}};
        futimens(fd, times);
    }
    mode_t mask = umask(0);
    umask(mask);
    // Only the read-only bit is taken over; never set-id or other special bits.
    fchmod(fd, (readOnlyAttribute(h) ? 0444 : 0666) & ~mask);
}

void prepareOutput(ExtractState& s, const archive::WalkEntry& entry, PendingOutput& p) {
    const ExtractOptions& o = *s.options;
    p = PendingOutput{};
    std::vector<std::string> parts;
    std::string why;
    if (!safeEntryComponents(entry.name, parts, why)) {
        p.failure = "refused (" + why + "): it would be written outside " + o.outDir;
        return;
    }
    bool directory = isDirectory(entry.header);
    if (o.flat) {
        if (directory) {  // `e` makes no folders
            p.done = true;
            return;
        }
        parts.erase(parts.begin(), parts.end() - 1);
    }
    for (const std::string& part : parts) p.relative += (p.relative.empty() ? "" : "/") + part;
    if (directory) {
        int fd = openDirectories(s.rootFd, parts, parts.size());
        if (fd < 0) p.failure = "cannot create the folder " + p.relative + ": " + std::strerror(errno);
        else close(fd), p.done = true, ++s.extracted;
        return;
    }
    if (!s.written.insert(p.relative).second) {
        s.lines.push_back({"skipped " + printable(entry.name) + ": an earlier entry has the same name", false, false});
        p.done = true;
        return;
    }
    p.dirFd = openDirectories(s.rootFd, parts, parts.size() - 1);
    if (p.dirFd < 0) {
        p.failure = "cannot create the folder of " + p.relative + ": " + std::strerror(errno);
        return;
    }
    p.leaf = parts.back();
    struct stat existing {};
    if (fstatat(p.dirFd, p.leaf.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!o.force) p.failure = p.relative + " exists (use -f to overwrite)";
        else if (S_ISDIR(existing.st_mode)) p.failure = p.relative + " is a folder; it is left as it is";
        if (!p.failure.empty()) return;
    }
    // Written under a temporary name and renamed into place: an existing file
    // is replaced, never written through (it may be a hard or symbolic link to
    // a file elsewhere), and a failure leaves no partial file under the name.
    for (int attempt = 0; p.fd < 0 && attempt < 100; ++attempt) {
        p.temp = ".glimmerwake-extract-" + std::to_string(getpid()) + "-" + std::to_string(attempt);
        p.fd = openat(p.dirFd, p.temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (p.fd < 0 && errno != EEXIST) break;
    }
    if (p.fd < 0) {
        p.failure = "cannot create a file in the folder of " + p.relative + ": " + std::strerror(errno);
        return;
    }
    p.ready = true;
}

// The bytes of a streamed entry as they decode.
bool writeStreamed(void* context, const uint8_t* bytes, uint32_t count) {
    PendingOutput& p = *static_cast<PendingOutput*>(context);
    if (!p.ready) return true;  // refused already: decoded only to go on
    if (!writeAll(p.fd, bytes, count)) {
        p.writeFailed = true;
        p.writeErrno = errno;
        return false;
    }
    return true;
}

void extractEntry(ExtractState& s, PendingOutput& p, const archive::WalkEntry& entry, archive::EntryResult& result,
                  const char* failure) {
    const ExtractOptions& o = *s.options;
    std::string name = printable(entry.name);
    auto fail = [&](const std::string& why, bool encryptedFailure = false) {
        ++s.failed;
        s.lines.push_back({"'" + name + "': " + why, encryptedFailure, true});
        p.discard();
    };
    if (entry.header.flags & archive::kFileEncrypted) ++s.encrypted;
    if (failure) return fail(failure);
    if (result.encryptedWithoutPassword) return fail(damageText(result));
    if (!result.streamed) prepareOutput(s, entry, p);
    if (!p.failure.empty()) return fail(p.failure);
    if (p.done) return p.discard();

    bool ok = result.streamed ? !p.writeFailed : writeAll(p.fd, result.data, result.sizeBytes);
    int writeErrno = result.streamed ? p.writeErrno : errno;
    if (ok) restoreAttributes(p.fd, entry.header);
    int fd = p.fd;
    p.fd = -1;
    if (close(fd) != 0 && ok) {
        ok = false;
        writeErrno = errno;
    }
    if (!ok) return fail("cannot write " + p.relative + ": " + std::strerror(writeErrno));
    if (!result.crcMatches && !o.keepBroken)
        return fail(damageText(result) + "; nothing written (--keep-broken keeps what decoded)",
                    wrongPasswordShape(entry, result, nullptr, o.password));
    int renamed = o.force ? renameat(p.dirFd, p.temp.c_str(), p.dirFd, p.leaf.c_str())
                          : renameat2(p.dirFd, p.temp.c_str(), p.dirFd, p.leaf.c_str(), RENAME_NOREPLACE);
    if (renamed != 0) {
        int renameErrno = errno;
        if (renameErrno == EEXIST) return fail(p.relative + " exists (use -f to overwrite)");
        return fail("cannot write " + p.relative + ": " + std::strerror(renameErrno));
    }
    p.ready = false;  // renamed: nothing to remove
    if (!result.crcMatches) {
        fail(damageText(result) + "; kept as it decoded (--keep-broken)",
             wrongPasswordShape(entry, result, nullptr, o.password));
        return;
    }
    p.discard();
    ++s.extracted;
}

int extractArchive(const std::string& path, const std::vector<std::string>& names, const ExtractOptions& o) {
    Archive a(path);
    if (!a.open()) return 1;
    ExtractState state;
    state.options = &o;
    state.shown = a.shown;
    state.names = names;
    state.nameFound.assign(names.size(), false);
    state.rootFd = open(o.outDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (state.rootFd < 0) {
        printError("cannot open %s: %s", printable(o.outDir).c_str(), std::strerror(errno));
        return 1;
    }
    archive::WalkVisitor visitor;
    visitor.context = &state;
    visitor.wanted = wantEntry;
    visitor.stream.above = kHeldEntryBytes;
    visitor.stream.consume = writeStreamed;
    visitor.stream.context = &state.pending;
    visitor.startStream = [](void* context, const archive::WalkEntry& entry) {
        auto* s = static_cast<ExtractState*>(context);
        prepareOutput(*s, entry, s->pending);
    };
    visitor.visit = [](void* context, const archive::WalkEntry& entry, archive::EntryResult& result,
                       const char* failure) {
        auto* s = static_cast<ExtractState*>(context);
        // Entries not asked for are only decoded for the solid stream; if one
        // fails, the wanted entries after it say so themselves.
        if (s->lastWanted) extractEntry(*s, s->pending, entry, result, failure);
        s->pending.discard();
        s->lastWanted = false;
        std::free(result.data);
    };
    bool ok = archive::walkArchive(*a.reader, a.input, o.password.c_str(), visitor);
    close(state.rootFd);
    std::string shown = printable(a.shown);
    printEntryLines(state.lines, state.encrypted, a.shown, o.verbose);
    if (!ok) printError("%s: %s", shown.c_str(), a.reader->error);
    for (size_t i = 0; i < names.size(); ++i) {
        if (!state.nameFound[i]) {
            ++state.failed;
            printError("%s: no entry '%s'", shown.c_str(), printable(names[i]).c_str());
        }
    }
    std::printf("%s: %s extracted to %s\n", shown.c_str(), count(state.extracted, "entry", "entries").c_str(),
                printable(o.outDir).c_str());
    if (state.failed) {
        std::fflush(stdout);
        printError("%s: %zu failed", shown.c_str(), state.failed);
    }
    return ok && state.failed == 0 ? 0 : 1;
}

int runExtract(const std::vector<std::string>& arguments, const ExtractOptions& o) {
    // The first argument is an archive; so is every later one that is `-` or
    // an existing file starting with an archive marker. The rest are entry names.
    std::vector<std::string> archives, names;
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (i == 0 || looksLikeArchive(arguments[i])) archives.push_back(arguments[i]);
        else names.push_back(arguments[i]);
    }
    if (!makeFolders(o.outDir)) {
        printError("cannot create %s: %s", printable(o.outDir).c_str(), std::strerror(errno));
        return 1;
    }
    return forEachArchive(archives, [&](const std::string& path) { return extractArchive(path, names, o); });
}

}  // namespace

// ---- registration ------------------------------------------------------------------

void registerReadCommands(CLI::App& app, int& exitStatus) {
    struct Options {
        std::vector<std::string> archives;
        std::string archive;
        std::string name;
        std::vector<std::string> arguments;
        std::string password;
        bool technical = false;
        bool verbose = false;
        ExtractOptions extract;
    };
    auto options = std::make_shared<Options>();
    auto addPassword = [&](CLI::App* sub) {
        // The environment variable keeps the password out of the process list.
        sub->add_option("-p,--password", options->password,
                        "archive password (also GLIMMERWAKE_ARCHIVE_PASSWORD; default: none)")
            ->envname("GLIMMERWAKE_ARCHIVE_PASSWORD");
    };

    CLI::App* list = app.add_subcommand("list", "list the entries: size, packed size, ratio, date, method, CRC-32, "
                                                "flags; the archive comment; a total");
    list->alias("l");
    list->add_option("ARCHIVE", options->archives, "archives ('-': standard input)")->required();
    list->add_flag("-v,--technical", options->technical, "also the header fields: level, unpack version, host, "
                                                          "attributes, offset");
    addPassword(list);
    list->callback([options, &exitStatus] {
        bool technical = options->technical;
        exitStatus = forEachArchive(options->archives,
                                    [technical](const std::string& path) { return listArchive(path, technical); });
    });

    CLI::App* cat = app.add_subcommand(
        "cat", "write one entry's bytes to standard output once they pass their check, found as the show finds it");
    cat->add_option("ARCHIVE", options->archive, "the archive ('-': standard input)")->required();
    cat->add_option("NAME", options->name, "entry name ('/' or '\\' separators, any letter case)")->required();
    addPassword(cat);
    cat->callback([options, &exitStatus] { exitStatus = runCat(options->archive, options->name, options->password); });

    CLI::App* test = app.add_subcommand("test", "decode every entry in one pass and check its CRC-32");
    test->alias("t");
    test->add_option("ARCHIVE", options->archives, "archives ('-': standard input)")->required();
    test->add_flag("-v,--verbose", options->verbose, "a line for every failed entry, even when the password is wrong");
    addPassword(test);
    test->callback([options, &exitStatus] {
        exitStatus = forEachArchive(options->archives, [options](const std::string& path) {
            return testArchive(path, options->password, options->verbose);
        });
    });

    auto addExtract = [&](const char* command, const char* alias, bool flat, const char* description) {
        CLI::App* extract = app.add_subcommand(command, description);
        if (alias) extract->alias(alias);
        extract->add_option("ARCHIVE", options->arguments,
                            "archives ('-': standard input), then the entries to extract (default: all)")
            ->required();
        extract->add_option("-o,--output", options->extract.outDir,
                            "folder to extract into, made with its parents when missing (default: the current one)");
        extract->add_flag("-f,--force", options->extract.force, "replace existing files");
        extract->add_flag("--keep-broken", options->extract.keepBroken,
                          "keep what decoded of an entry that fails its check (removed otherwise)");
        extract->add_flag("-v,--verbose", options->extract.verbose,
                          "a line for every failed entry, even when the password is wrong");
        addPassword(extract);
        extract->callback([options, flat, &exitStatus] {
            options->extract.flat = flat;
            options->extract.password = options->password;
            exitStatus = runExtract(options->arguments, options->extract);
        });
    };
    addExtract("extract", "x", false, "extract entries (all, or those named) with their folders");
    addExtract("e", nullptr, true, "extract entries (all, or those named) into one folder, without their folders");
}

}  // namespace archivetool
