// extract (x) and e: write the entries of archives in the show's format to
// files, with their folders or all into one. Every entry is checked before it
// gets its name (a temporary file renamed into place), names that would leave
// the output folder are refused, and existing files are replaced only with -f.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "archive/entry_fields.h"
#include "archive/format.h"
#include "archive/reader.h"
#include "tools/archive/commands.h"
#include "tools/archive/entry_paths.h"
#include "tools/archive/output.h"

namespace archivetool {

namespace {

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
    bool quiet = false;  // nothing but errors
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
    size_t undated = 0;  // files written whose stored date is not a valid one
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

// The stored date and read-only bit, given to the new file before it gets its
// name. A stored date that is not a valid one is not set: the file keeps the
// time it was written.
void restoreAttributes(int fd, const archive::BlockHeader& h) {
    std::time_t when = archive::unixTimeFromDos(h.dateTime);
    if (when != -1) {
        timespec times[2] = {{when, 0}, {when, 0}};
        futimens(fd, times);
    }
    mode_t mask = umask(0);
    umask(mask);
    // Only the read-only bit is taken over; never set-id or other special bits.
    fchmod(fd, (archive::isReadOnlyEntry(h) ? 0444 : 0666) & ~mask);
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
    bool directory = archive::isFolderEntry(entry.header);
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
    if (!archive::isValidDosTime(entry.header.dateTime)) ++s.undated;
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
    if (state.undated && !o.quiet)
        std::fprintf(stderr, "glimmerwake-archive: warning: %s: %s no valid date in the archive; %s the time %s written\n",
                     shown.c_str(), count(state.undated, "entry has", "entries have").c_str(),
                     state.undated == 1 ? "its file keeps" : "their files keep",
                     state.undated == 1 ? "it was" : "they were");
    if (!ok) printError("%s: %s", shown.c_str(), a.reader->error);
    for (size_t i = 0; i < names.size(); ++i) {
        if (!state.nameFound[i]) {
            ++state.failed;
            printError("%s: no entry '%s'", shown.c_str(), printable(names[i]).c_str());
        }
    }
    if (!o.quiet)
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
    return forEachArchive(archives, o.quiet,
                          [&](const std::string& path) { return extractArchive(path, names, o); });
}

}  // namespace

void registerExtractCommands(CLI::App& app, int& exitStatus) {
    struct Options {
        std::vector<std::string> arguments;
        std::string password;
        ExtractOptions extract;
    };
    auto options = std::make_shared<Options>();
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
        CLI::Option* verbose = extract->add_flag("-v,--verbose", options->extract.verbose,
                                                 "a line for every failed entry, even when the password is wrong");
        extract->add_flag("-q,--quiet", options->extract.quiet, "print nothing but errors")->excludes(verbose);
        addPasswordOption(extract, options->password);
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
