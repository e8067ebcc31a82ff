// list, cat, test and extract: reading archives in the show's format.
//
// `cat` finds its entry exactly as the show does (the first entry of that name
// in any letter case or separator, the walk ending at a sub-block); `test` and
// `extract` decode the whole archive in one pass. Every subcommand takes -p for
// the password (none given: the empty password). The exit status is 0 only
// when everything asked for succeeded; a CRC mismatch is a failure.
//
// Sections: output helpers, list, cat, test, extract, registration.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "archive/format.h"
#include "archive/reader.h"
#include "tools/archive/commands.h"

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

// Entry names come from the archive: control characters are shown as '?' so
// a name cannot drive the terminal.
std::string printable(const char* name) {
    std::string out;
    for (const char* p = name; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        out += (c < 0x20 || c == 0x7F) ? '?' : char(c);
    }
    return out;
}

const char* methodName(uint8_t method) {
    static const char* names[] = {"stored", "fastest", "fast", "normal", "good", "best"};
    return method >= archive::kMethodStored && method <= archive::kMethodBest ? names[method - archive::kMethodStored]
                                                                              : "unknown";
}

struct Archive {
    explicit Archive(const std::string& archivePath) : path(archivePath) {}
    std::string path;
    archive::ArchiveInput input;
    std::unique_ptr<archive::ArchiveReader> reader = std::make_unique<archive::ArchiveReader>();

    bool open() {
        if (archive::openArchiveFile(input, path.c_str())) return true;
        printError("%s: cannot open: %s", path.c_str(), std::strerror(errno));
        return false;
    }
    ~Archive() { archive::closeArchive(input); }
};

// The reason an entry failed its check, with the hint a user needs.
std::string damageText(const archive::EntryResult& r) {
    if (r.encryptedWithoutPassword) return "encrypted, and no password was given (use -p PASSWORD)";
    return archive::entryDamageReason(r);
}

// ---- list ------------------------------------------------------------------------

struct ListState {
    std::vector<archive::WalkEntry> entries;
};

int runList(const std::string& path) {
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
    if (!ok && state.entries.empty()) {
        printError("%s: %s", path.c_str(), a.reader->error);
        return 1;
    }
    std::printf("Archive %s%s\n", printable(path.c_str()).c_str(), solid ? " (solid)" : "");
    std::printf("%10s %10s  %-7s %4s  %-5s %-8s  %s\n", "Packed", "Unpacked", "Method", "Ver", "Flags", "CRC-32",
                "Name");
    size_t unreachable = 0;
    for (const archive::WalkEntry& e : state.entries) {
        const archive::FileHeader& h = e.header;
        char flags[4] = "---";
        if (h.flags & archive::kFileEncrypted) flags[0] = 'E';
        if (h.flags & archive::kFileSolid) flags[1] = 'S';
        if (e.afterSubBlock) {
            flags[2] = '!';
            ++unreachable;
        }
        std::printf("%10u %10u  %-7s %2u.%u  %-5s %08x  %s\n", h.packedSize, h.unpackedSize, methodName(h.method),
                    h.unpackVersion / 10, h.unpackVersion % 10, flags, h.dataCrc, printable(e.name).c_str());
    }
    std::printf("%zu %s. Flags: E encrypted, S continues the solid stream", state.entries.size(),
                state.entries.size() == 1 ? "entry" : "entries");
    if (unreachable) std::printf(", ! after a sub-block (the show cannot fetch it)");
    std::printf("\n");
    if (!ok) {
        printError("%s: %s", path.c_str(), a.reader->error);
        return 1;
    }
    return 0;
}

// ---- cat -------------------------------------------------------------------------

int runCat(const std::string& path, const std::string& name, const std::string& password) {
    Archive a(path);
    if (!a.open()) return 1;
    archive::EntryResult result;
    if (!archive::fetchEntry(*a.reader, a.input, name.c_str(), password.c_str(), result)) {
        printError("%s: cannot read '%s': %s", path.c_str(), printable(name.c_str()).c_str(), a.reader->error);
        return 1;
    }
    if (result.encryptedWithoutPassword) {
        std::free(result.data);
        printError("%s: '%s' is encrypted, and no password was given (use -p PASSWORD)", path.c_str(),
                   printable(name.c_str()).c_str());
        return 1;
    }
    size_t written = std::fwrite(result.data, 1, result.sizeBytes, stdout);
    bool writeOk = written == result.sizeBytes && std::fflush(stdout) == 0;
    std::free(result.data);
    if (!writeOk) {
        printError("cannot write to standard output: %s", std::strerror(errno));
        return 1;
    }
    if (!result.crcMatches) {
        printError("%s: '%s' is damaged: %s", path.c_str(), printable(name.c_str()).c_str(),
                   damageText(result).c_str());
        return 1;
    }
    return 0;
}

// ---- test ------------------------------------------------------------------------

struct TestState {
    size_t total = 0;
    size_t failed = 0;
    size_t unreachable = 0;
};

int runTest(const std::string& path, const std::string& password) {
    Archive a(path);
    if (!a.open()) return 1;
    TestState state;
    archive::WalkVisitor visitor;
    visitor.context = &state;
    visitor.visit = [](void* context, const archive::WalkEntry& entry, archive::EntryResult& result,
                       const char* failure) {
        auto* s = static_cast<TestState*>(context);
        ++s->total;
        if (entry.afterSubBlock) ++s->unreachable;
        std::string name = printable(entry.name);
        if (failure) {
            ++s->failed;
            std::printf("FAILED  %s: %s\n", name.c_str(), failure);
        } else if (!result.crcMatches) {
            ++s->failed;
            std::printf("FAILED  %s: %s\n", name.c_str(), damageText(result).c_str());
        } else {
            std::printf("OK      %s\n", name.c_str());
        }
        std::free(result.data);
    };
    bool ok = archive::walkArchive(*a.reader, a.input, password.c_str(), visitor);
    std::fflush(stdout);
    if (!ok) printError("%s: %s", path.c_str(), a.reader->error);
    if (state.unreachable)
        printError("%s: note: %zu entries follow a sub-block; the show stops there and cannot fetch them",
                   path.c_str(), state.unreachable);
    if (state.failed) printError("%s: %zu of %zu entries failed", path.c_str(), state.failed, state.total);
    else if (ok) std::printf("All %zu entries OK\n", state.total);
    return ok && state.failed == 0 ? 0 : 1;
}

// ---- extract -----------------------------------------------------------------------

// Splits an entry name into path components below the output folder, or
// explains why it may not be written there: absolute paths, drive letters and
// ".." would leave the folder.
bool safeComponents(const char* name, std::vector<std::string>& parts, std::string& why) {
    parts.clear();
    std::string n = name;
    if (n.empty()) {
        why = "empty name";
        return false;
    }
    if (n[0] == '\\' || n[0] == '/') {
        why = "absolute path";
        return false;
    }
    if (n.size() >= 2 && n[1] == ':') {
        why = "drive letter";
        return false;
    }
    std::string part;
    for (size_t i = 0; i <= n.size(); ++i) {
        if (i == n.size() || n[i] == '\\' || n[i] == '/') {
            if (part == "..") {
                why = "'..' in the path";
                return false;
            }
            if (!part.empty() && part != ".") parts.push_back(part);
            part.clear();
        } else {
            part += n[i];
        }
    }
    if (parts.empty()) {
        why = "no file name";
        return false;
    }
    return true;
}

// Opens (creating) each directory of parts[0..count) below dirFd without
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

struct ExtractState {
    std::string archivePath;
    std::string outDir;
    int rootFd = -1;
    bool force = false;
    std::vector<std::string> names;  // empty: every entry
    std::vector<bool> nameFound;
    std::set<std::string> written;   // output paths of this run
    bool lastWanted = false;         // what wantEntry said of the entry being visited
    size_t extracted = 0;
    size_t failed = 0;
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

void extractEntry(ExtractState& s, const archive::WalkEntry& entry, archive::EntryResult& result,
                  const char* failure) {
    std::string name = printable(entry.name);
    auto fail = [&](const std::string& why) {
        ++s.failed;
        printError("%s: '%s': %s", s.archivePath.c_str(), name.c_str(), why.c_str());
    };
    if (failure) return fail(failure);
    if (result.encryptedWithoutPassword) return fail(damageText(result));

    std::vector<std::string> parts;
    std::string why;
    if (!safeComponents(entry.name, parts, why)) return fail("refused (" + why + "): it would be written outside " + s.outDir);
    std::string relative;
    for (const std::string& p : parts) relative += (relative.empty() ? "" : "/") + p;

    // RAR 2.x marks directories by all three window-size bits of the flags.
    bool directory = (entry.header.flags & archive::kFileWindowMask) == archive::kFileWindowMask;
    if (directory) {
        int fd = openDirectories(s.rootFd, parts, parts.size());
        if (fd < 0) return fail("cannot create the folder " + relative + ": " + std::strerror(errno));
        close(fd);
        ++s.extracted;
        return;
    }
    if (!s.written.insert(relative).second) {
        std::printf("skipped %s: an earlier entry has the same name\n", name.c_str());
        return;
    }
    int dirFd = openDirectories(s.rootFd, parts, parts.size() - 1);
    if (dirFd < 0) return fail("cannot create the folder of " + relative + ": " + std::strerror(errno));
    int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (s.force ? O_TRUNC : O_EXCL);
    int fd = openat(dirFd, parts.back().c_str(), flags, 0666);
    int openErrno = errno;
    close(dirFd);
    if (fd < 0) {
        if (openErrno == EEXIST) return fail(relative + " exists (use -f to overwrite)");
        if (openErrno == ELOOP) return fail(relative + " is a link; links are never followed");
        return fail("cannot create " + relative + ": " + std::strerror(openErrno));
    }
    bool ok = writeAll(fd, result.data, result.sizeBytes);
    int writeErrno = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        writeErrno = errno;
    }
    if (!ok) return fail("cannot write " + relative + ": " + std::strerror(writeErrno));
    if (!result.crcMatches) return fail(damageText(result) + "; written as it decoded");
    ++s.extracted;
}

int runExtract(const std::string& path, const std::vector<std::string>& names, const std::string& outDir, bool force,
               const std::string& password) {
    Archive a(path);
    if (!a.open()) return 1;
    if (mkdir(outDir.c_str(), 0777) != 0 && errno != EEXIST) {
        printError("cannot create %s: %s", outDir.c_str(), std::strerror(errno));
        return 1;
    }
    ExtractState state;
    state.archivePath = path;
    state.outDir = outDir;
    state.force = force;
    state.names = names;
    state.nameFound.assign(names.size(), false);
    state.rootFd = open(outDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (state.rootFd < 0) {
        printError("cannot open %s: %s", outDir.c_str(), std::strerror(errno));
        return 1;
    }
    archive::WalkVisitor visitor;
    visitor.context = &state;
    visitor.wanted = wantEntry;
    visitor.visit = [](void* context, const archive::WalkEntry& entry, archive::EntryResult& result,
                       const char* failure) {
        auto* s = static_cast<ExtractState*>(context);
        // Entries not asked for are only decoded for the solid stream; if one
        // fails, the wanted entries after it say so themselves.
        if (s->lastWanted) extractEntry(*s, entry, result, failure);
        s->lastWanted = false;
        std::free(result.data);
    };
    bool ok = archive::walkArchive(*a.reader, a.input, password.c_str(), visitor);
    close(state.rootFd);
    if (!ok) printError("%s: %s", path.c_str(), a.reader->error);
    for (size_t i = 0; i < names.size(); ++i) {
        if (!state.nameFound[i]) {
            ++state.failed;
            printError("%s: no entry '%s'", path.c_str(), printable(names[i].c_str()).c_str());
        }
    }
    std::printf("%zu %s extracted to %s\n", state.extracted, state.extracted == 1 ? "entry" : "entries", outDir.c_str());
    return ok && state.failed == 0 ? 0 : 1;
}

}  // namespace

// ---- registration ------------------------------------------------------------------

void registerReadCommands(CLI::App& app, int& exitStatus) {
    struct Options {
        std::string archive;
        std::string name;
        std::vector<std::string> names;
        std::string password;
        std::string outDir;
        bool force = false;
    };
    auto options = std::make_shared<Options>();
    auto addPassword = [&](CLI::App* sub) {
        // The environment variable keeps the password out of the process list.
        sub->add_option("-p,--password", options->password,
                        "archive password (also GLIMMERWAKE_ARCHIVE_PASSWORD; default: none)")
            ->envname("GLIMMERWAKE_ARCHIVE_PASSWORD");
    };

    CLI::App* list = app.add_subcommand("list", "list the entries: sizes, method, unpack version, flags, CRC-32");
    list->add_option("ARCHIVE", options->archive, "the archive")->required();
    addPassword(list);
    list->callback([options, &exitStatus] { exitStatus = runList(options->archive); });

    CLI::App* cat = app.add_subcommand("cat", "write one entry's bytes to standard output, found as the show finds it");
    cat->add_option("ARCHIVE", options->archive, "the archive")->required();
    cat->add_option("NAME", options->name, "entry name ('/' or '\\' separators, any letter case)")->required();
    addPassword(cat);
    cat->callback([options, &exitStatus] { exitStatus = runCat(options->archive, options->name, options->password); });

    CLI::App* test = app.add_subcommand("test", "decode every entry in one pass and check its CRC-32");
    test->add_option("ARCHIVE", options->archive, "the archive")->required();
    addPassword(test);
    test->callback([options, &exitStatus] { exitStatus = runTest(options->archive, options->password); });

    CLI::App* extract = app.add_subcommand("extract", "extract entries (all, or those named) into a folder");
    extract->add_option("ARCHIVE", options->archive, "the archive")->required();
    extract->add_option("NAME", options->names, "entries to extract (default: all)");
    extract->add_option("-o,--output", options->outDir, "folder to extract into")->required();
    extract->add_flag("-f,--force", options->force, "overwrite existing files");
    addPassword(extract);
    extract->callback([options, &exitStatus] {
        exitStatus = runExtract(options->archive, options->names, options->outDir, options->force, options->password);
    });
}

}  // namespace archivetool
