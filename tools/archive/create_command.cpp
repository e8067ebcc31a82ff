// create: writes an archive in the show's format from files and folders.
//
// Entry names are the paths as given (relative to -C DIR when given), with
// the separators turned into backslashes and --prefix put in front, so
// `create data.dat -C assets --prefix 'data\' layers` stores
// assets/layers/BG_layer_3.jpg as "data\layers\BG_layer_3.jpg". Folders are
// added with everything below them, in name order. The archive is written to a
// temporary file beside it and renamed into place only when complete, so a
// failure never leaves a half-written archive or destroys an existing one.
// The temporary file is named ARCHIVE.tmp-PID: it is removed on SIGINT and
// SIGTERM, and one left by a killed run (its process gone) is removed by the
// next run. An existing archive keeps its permissions; a symbolic link is
// never replaced.
//
// Sections: helpers, collecting inputs, writing, registration.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "archive/cipher.h"
#include "archive/format.h"
#include "archive/entry_fields.h"
#include "archive/reader.h"
#include "archive/writer_archive.h"
#include "tools/archive/commands.h"
#include "tools/archive/entry_paths.h"
#include "tools/archive/output.h"

namespace archivetool {

namespace {

namespace fs = std::filesystem;

// ---- helpers ----------------------------------------------------------------------

// An error line of this command: "glimmerwake-archive: create: ...".
void createError(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Hands the variadic arguments as a va_list to printCommandError with the command name, so every
// create error carries the same prefix; the format attribute on the declaration lets the compiler
// check each call.
void createError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    printCommandError("create", format, args);
    va_end(args);
}

// The command line fills these in registerCreateCommand and runCreate reads them; the parser
// limits method to four words and level to 1 to 9, and channels stays 0 unless --channels was
// given.
struct CreateOptions {
    std::string archive;
    std::vector<std::string> files;
    std::string directory;
    std::string prefix;
    std::string password;
    bool solid = false;
    std::string method = "auto";
    unsigned channels = 0;
    int level = 6;
    bool quiet = false;
    bool verbose = false;
};

// ---- collecting inputs --------------------------------------------------------------

struct Input {
    fs::path path;     // where to read it
    std::string name;  // entry name
    // The modification time in seconds becomes the entry's DOS time in runCreate, and readOnly
    // becomes the archive's read-only attribute.
    std::time_t modified = 0;
    bool readOnly = false;  // no write permission for its owner
};

// The entry name of a relative path given on the command line (or found below
// one): its components joined with backslashes. Fails on "..".
bool entryNameOf(const std::string& given, const std::string& prefix, std::string* name) {
    // The prefix already ends in a backslash when it is not empty, so the first component follows
    // it directly: "layers//./BG.jpg" with prefix "data\" skips the empty and "." parts and gives
    // "data\layers\BG.jpg".
    std::string out = prefix;
    size_t start = 0;
    bool first = true;
    // The condition uses <= so that the text after the last '/' is handled too; for "a/" the
    // second pass finds an empty part and skips it.
    while (start <= given.size()) {
        size_t end = given.find('/', start);
        if (end == std::string::npos) end = given.size();
        std::string part = given.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") return false;
        if (!first) out += '\\';
        out += part;
        first = false;
    }
    if (first) return false;  // nothing but separators and dots
    *name = out;
    return true;
}

bool hasParentStep(const std::string& path) {
    for (size_t start = 0; start <= path.size();) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        // Only a component that is exactly ".." counts, so "a/../b" is refused as a whole instead
        // of being collapsed, while "..x" or "..." pass.
        if (path.compare(start, end - start, "..") == 0 && end - start == 2) return true;
        start = end + 1;
    }
    return false;
}

bool collectInputs(const CreateOptions& o, std::vector<Input>* inputs) {
    fs::path base = o.directory.empty() ? fs::path() : fs::path(o.directory);
    std::string prefix = o.prefix;
    // Separators in the prefix become backslashes and one is added when missing: "data/" and
    // "data" both become "data\".
    std::replace(prefix.begin(), prefix.end(), '/', '\\');
    if (!prefix.empty() && prefix.back() != '\\') prefix += '\\';
    // Names that extract would refuse to write are refused here already.
    std::vector<std::string> parts;
    std::string why;
    // A prefix that would make every name invalid, such as one starting with a separator or with a
    // drive letter, is refused once, before any file is looked at.
    if (!prefix.empty() && !safeEntryComponents(prefix + "x", parts, why)) {
        createError("--prefix '%s' makes names that extract refuses (%s); use a relative folder such as 'data\\'",
                   printable(o.prefix).c_str(), why.c_str());
        return false;
    }

    // The archive's device and inode let an input that is the archive itself be recognised, such
    // as an old archive inside a folder being added.
    struct stat archiveStat {};
    bool archiveExists = ::stat(o.archive.c_str(), &archiveStat) == 0;
    bool ok = true;
    bool warnedAbsolute = false;

    // Each failure sets ok but returns only from this file, so one run reports every bad input
    // instead of stopping at the first.
    auto addFile = [&](const fs::path& path, const std::string& relative) {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) {
            createError("%s: %s", printable(path.string()).c_str(), std::strerror(errno));
            ok = false;
            return;
        }
        // This input is skipped with a message but ok stays true, so the run goes on without it.
        if (archiveExists && st.st_dev == archiveStat.st_dev && st.st_ino == archiveStat.st_ino) {
            createError("%s: is the archive being written; left out", printable(path.string()).c_str());
            return;
        }
        // Refused before a byte is read: the reader counts an entry's bytes in
        // a signed 32-bit value.
        if (uint64_t(st.st_size) > archive::kMaxEntryBytes) {
            createError("%s: %llu bytes; entries must be smaller than 2 GiB", printable(path.string()).c_str(),
                       static_cast<unsigned long long>(st.st_size));
            ok = false;
            return;
        }
        Input in;
        in.path = path;
        in.modified = st.st_mtime;
        // Only the owner's write bit is looked at.
        in.readOnly = (st.st_mode & S_IWUSR) == 0;
        if (!entryNameOf(relative, prefix, &in.name)) {
            createError("%s: entry names cannot contain '..' (name files relative to a folder given with -C)",
                       printable(relative).c_str());
            ok = false;
            return;
        }
        std::vector<std::string> nameParts;
        std::string nameWhy;
        // The whole name is checked as extract would check it: a file named "c:x" gives the name
        // "c:x", refused as a drive letter, and a Unix name holding "a\..\b" is refused for its
        // '..'.
        if (!safeEntryComponents(in.name, nameParts, nameWhy)) {
            createError("%s: the entry name '%s' is one extract refuses (%s)", printable(relative).c_str(),
                       printable(in.name).c_str(), nameWhy.c_str());
            ok = false;
            return;
        }
        inputs->push_back(in);
    };

    for (const std::string& given : o.files) {
        std::string relative = given;
        // Leading slashes are dropped from the entry name only; the file is still read at the
        // absolute path given, and the warning is printed once.
        if (!relative.empty() && relative.front() == '/') {
            if (!warnedAbsolute && !o.quiet)
                std::fprintf(stderr, "glimmerwake-archive: create: removing the leading '/' from entry names\n");
            warnedAbsolute = true;
            relative.erase(0, relative.find_first_not_of('/'));
        }
        // Checked on the path as given, before it is joined to the -C folder.
        if (hasParentStep(relative)) {
            createError("%s: entry names cannot contain '..' (name files relative to a folder given with -C)",
                       printable(given).c_str());
            ok = false;
            continue;
        }
        // An absolute path is read as given, without -C; a relative one is read below the -C
        // folder, or from the working folder when there is none.
        fs::path path = fs::path(given).is_absolute() ? fs::path(given) : base / given;
        std::error_code ec;
        // fs::status follows symbolic links, so a link to a file is added as that file.
        fs::file_status status = fs::status(path, ec);
        if (ec || !fs::exists(status)) {
            createError("%s: %s", printable(path.string()).c_str(),
                       ec ? ec.message().c_str() : "No such file or directory");
            ok = false;
            continue;
        }
        if (fs::is_regular_file(status)) {
            addFile(path, relative);
            continue;
        }
        if (!fs::is_directory(status)) {
            createError("%s: not a regular file or folder", printable(path.string()).c_str());
            ok = false;
            continue;
        }
        // A folder: every regular file below it, in name order; links to
        // folders are not followed.
        std::vector<fs::path> found;
        // The iterator stops at its first error, and that error fails the whole folder; a file
        // whose type cannot be read sets only fileError and is left out.
        for (fs::recursive_directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code fileError;
            if (it->is_regular_file(fileError)) found.push_back(it->path());
        }
        if (ec) {
            createError("%s: %s", printable(path.string()).c_str(), ec.message().c_str());
            ok = false;
            continue;
        }
        // Sorting the full paths gives the name order; the walk itself returns files in no set
        // order.
        std::sort(found.begin(), found.end());
        // The entry name is the path as given plus the path below the folder, with '/' between, so
        // entryNameOf turns it into a backslash name.
        for (const fs::path& file : found)
            addFile(file, relative + "/" + file.lexically_relative(path).generic_string());
    }

    // Maps each lookup key to the first name that produced it, so a later name with the same key,
    // such as "Logo.png" beside "logo.png", is reported together with the first.
    std::map<std::string, std::string> seen;
    for (const Input& in : *inputs) {
        // Both checks run for every input, so all long and clashing names are reported in one run.
        if (in.name.size() > archive::kMaxNameLength) {
            createError("%s: entry name longer than %zu bytes", printable(in.name).c_str(), archive::kMaxNameLength);
            ok = false;
        }
        auto [it, inserted] = seen.emplace(archive::entryLookupKey(in.name), in.name);
        if (!inserted) {
            createError("'%s' and '%s' name the same entry for the show (letter case and separators do not count)",
                       printable(it->second).c_str(), printable(in.name).c_str());
            ok = false;
        }
    }
    return ok;
}

// ---- writing ------------------------------------------------------------------------

bool readWholeFile(const fs::path& path, std::vector<uint8_t>* data) {
    // Reads in 64 KiB blocks into data; a false return leaves errno from the failed open or read
    // for the caller's message.
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    data->clear();
    uint8_t buffer[1 << 16];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
        data->insert(data->end(), buffer, buffer + n);
        // Reading stops once past the limit, so a file that grew after collectInputs looked at it
        // is not read whole; runCreate refuses it by its size.
        if (data->size() > archive::kMaxEntryBytes) break;
    }
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

// Shows how far a large entry has got, on a terminal only.
struct Progress {
    // Decided per entry in runCreate; when false, update and finish print nothing.
    bool enabled = false;
    std::string name;
    int lastPercent = -1;

    void update(uint64_t done, uint64_t total) {
        if (!enabled || total == 0) return;
        // For example 3 MiB done of 8 MiB gives 37; a line is written only when that whole number
        // changes, and '\r' makes each overwrite the last.
        int percent = int(done * 100 / total);
        if (percent == lastPercent) return;
        lastPercent = percent;
        std::fprintf(stderr, "\rpacking %s  %3d%%", name.c_str(), percent);
        std::fflush(stderr);
    }
    void finish() {
        // The line is cleared only when something was printed, so no escape sequence is written
        // for an entry that showed no progress.
        if (enabled && lastPercent >= 0) std::fprintf(stderr, "\r\033[K");
    }
};

// 4 MiB: smaller entries show no progress.
constexpr uint64_t kProgressFromBytes = 4u << 20;

// ---- the temporary archive -----------------------------------------------------------

// The temporary file being written, for the signal handler (which may only
// call async-signal-safe functions, so the path sits in a fixed buffer).
char gTempPath[4096];

// After removing the file, the default action is put back and the signal raised again, so the
// process still ends by that signal.
extern "C" void removeTempAndDie(int signalNumber) {
    if (gTempPath[0]) unlink(gTempPath);
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

// Removes ARCHIVE.tmp-PID files beside the archive whose process is gone:
// what a run killed outright (SIGKILL, a power cut) left behind.
void removeLeftovers(const std::string& archivePath, bool quiet) {
    fs::path archive(archivePath);
    // An archive named without a folder is looked for in the working folder.
    fs::path folder = archive.parent_path().empty() ? fs::path(".") : archive.parent_path();
    std::string stem = archive.filename().string() + ".tmp-";
    DIR* dir = opendir(folder.c_str());
    if (!dir) return;
    while (dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        // The name must start with "ARCHIVE.tmp-" and have something after it.
        if (name.compare(0, stem.size(), stem) != 0 || name.size() == stem.size()) continue;
        std::string digits = name.substr(stem.size());
        // Only digits are accepted, at most 9 of them, so std::stol cannot fail on them.
        if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 9) continue;
        pid_t pid = pid_t(std::stol(digits));
        // The file is removed only when kill reports that no such process exists; a live process,
        // this run's own and one kill may not signal are all left alone.
        if (pid <= 0 || pid == getpid() || kill(pid, 0) == 0 || errno != ESRCH) continue;
        fs::path leftover = folder / name;
        if (unlink(leftover.c_str()) == 0 && !quiet)
            std::fprintf(stderr, "glimmerwake-archive: create: removed %s, left by an interrupted run\n",
                         printable(leftover.string()).c_str());
    }
    closedir(dir);
}

int runCreate(const CreateOptions& o) {
    archive::PackMethod method;
    // Any other value counts as auto; the parser accepts only the four words.
    if (o.method == "store") method = archive::PackMethod::Store;
    else if (o.method == "lz") method = archive::PackMethod::Lz;
    else if (o.method == "audio") method = archive::PackMethod::Audio;
    else method = archive::PackMethod::Automatic;
    if (o.password.size() > archive::kMaxPasswordLength) {
        createError("the password is longer than %zu bytes", archive::kMaxPasswordLength);
        return 1;
    }

    struct stat existing {};
    // lstat looks at a link itself, not at what it points to, so the check below can see it.
    bool replacing = lstat(o.archive.c_str(), &existing) == 0;
    if (replacing && S_ISLNK(existing.st_mode)) {
        createError("%s is a symbolic link; it is not replaced (name the file it points to)",
                   printable(o.archive).c_str());
        return 1;
    }
    if (replacing && !S_ISREG(existing.st_mode)) {
        createError("%s exists and is not a file; it is not replaced", printable(o.archive).c_str());
        return 1;
    }

    std::vector<Input> inputs;
    // Inputs are collected before any file is created, so an error in them leaves nothing on disk.
    if (!collectInputs(o, &inputs)) return 1;

    // Written beside the archive, renamed over it when complete.
    removeLeftovers(o.archive, o.quiet);
    std::string tempPath = o.archive + ".tmp-" + std::to_string(getpid());
    // The path and its terminating NUL must fit in gTempPath for the signal handler.
    if (tempPath.size() >= sizeof gTempPath) {
        createError("%s: path too long", printable(o.archive).c_str());
        return 1;
    }
    // The path is in place before the handlers are installed, so a signal arriving right after
    // them finds it.
    std::memcpy(gTempPath, tempPath.c_str(), tempPath.size() + 1);
    signal(SIGINT, removeTempAndDie);
    signal(SIGTERM, removeTempAndDie);
    signal(SIGHUP, removeTempAndDie);
    // O_EXCL makes the open fail when the name already exists and O_NOFOLLOW refuses a link there,
    // so no existing file is written through; the 0600 mode holds until fchmod below.
    int fd = open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        // Cleared so a later signal does not remove a file of that name that this run did not
        // create.
        gTempPath[0] = 0;
        createError("%s: cannot create a file beside it: %s", printable(o.archive).c_str(), std::strerror(errno));
        return 1;
    }
    // A replaced archive keeps its permissions; a new one gets the usual ones.
    mode_t mask = umask(0);
    umask(mask);
    // For example, with umask 022 a new archive gets 0644; a replaced one gets its old permission
    // bits.
    fchmod(fd, replacing ? (existing.st_mode & 0777) : (0666 & ~mask));
    std::FILE* out = fdopen(fd, "wb");
    // The single failure path from here on: it closes the stream when one is open, removes the
    // temporary file, clears the handler's path and returns 1 so callers can return its result.
    auto abandon = [&](const char* what, const std::string& why) {
        createError("%s: %s", what, why.c_str());
        if (out) std::fclose(out);
        unlink(tempPath.c_str());
        gTempPath[0] = 0;
        return 1;
    };
    if (!out) return abandon(o.archive.c_str(), std::strerror(errno));

    archive::ArchiveOptions archiveOptions;
    archiveOptions.solid = o.solid;
    archiveOptions.password = o.password;
    archiveOptions.level = o.level;
    archive::ArchiveWriter writer;
    std::string error;
    if (!writer.begin(out, archiveOptions, error)) return abandon(o.archive.c_str(), error);

    // Whether standard error is a terminal is checked once for all entries.
    const bool terminal = isatty(STDERR_FILENO) != 0;
    uint64_t totalIn = 0, totalOut = 0;
    std::vector<uint8_t> data;
    for (const Input& in : inputs) {
        if (!readWholeFile(in.path, &data))
            return abandon(printable(in.path.string()).c_str(), std::strerror(errno));
        if (data.size() > archive::kMaxEntryBytes)
            return abandon(printable(in.path.string()).c_str(), "entries must be smaller than 2 GiB");
        Progress progress;
        // Progress appears only on a terminal, without -q, for entries of at least 4 MiB.
        progress.enabled = terminal && !o.quiet && data.size() >= kProgressFromBytes;
        progress.name = printable(in.name);
        archive::EntryOptions entry;
        entry.method = method;
        entry.channels = o.channels;
        entry.dosTime = archive::dosTimeFromUnix(in.modified);
        entry.attributes = archive::kAttributeArchive | (in.readOnly ? archive::kAttributeReadOnly : 0);
        // The callback holds progress by reference, which lives only through this addEntry call.
        entry.progress = [&progress](uint64_t done, uint64_t total) { progress.update(done, total); };
        archive::AddedEntry added;
        bool ok = writer.addEntry(in.name, data.data(), data.size(), entry, &added, error);
        // The progress line is cleared before the entry's summary line is printed.
        progress.finish();
        if (!ok) return abandon(printable(in.name).c_str(), error);
        totalIn += data.size();
        totalOut += added.packedSize;
        if (!o.quiet) {
            // Packed size as a share of the file's size: 1000 bytes packed to 250 shows 25.0%; an
            // empty file shows 100%.
            double percent = data.empty() ? 100.0 : 100.0 * double(added.packedSize) / double(data.size());
            std::printf("  %-5s %10zu -> %10llu %6.1f%%  %s\n", archive::packMethodName(added.method), data.size(),
                        static_cast<unsigned long long>(added.packedSize), percent, printable(in.name).c_str());
            const auto& st = added.stats;
            // Stored entries have no coding statistics to show.
            if (o.verbose && added.method != archive::PackMethod::Store)
                std::printf("        %llu bytes LZ, %llu audio; %u table reads; %llu literals, %llu new matches, "
                            "%llu repeats, %llu earlier distances, %llu short matches\n",
                            (unsigned long long)st.lzBytes, (unsigned long long)st.audioBytes, st.tableReads,
                            (unsigned long long)st.literals, (unsigned long long)st.newMatches,
                            (unsigned long long)st.repeats, (unsigned long long)st.earlierDistances,
                            (unsigned long long)st.shortMatches);
        }
    }
    if (!writer.finish(error)) return abandon(o.archive.c_str(), error);
    // The data is flushed and synced to disk before the rename, so the name never points at an
    // archive whose bytes are not yet written.
    if (std::fflush(out) != 0 || fsync(fileno(out)) != 0) return abandon(o.archive.c_str(), std::strerror(errno));
    if (std::fclose(out) != 0) {
        // The stream is gone even when fclose fails, so abandon must not close it again.
        out = nullptr;
        return abandon(o.archive.c_str(), std::strerror(errno));
    }
    out = nullptr;
    // The rename replaces the archive in one step within the same folder, so readers see the old
    // archive or the complete new one.
    if (std::rename(tempPath.c_str(), o.archive.c_str()) != 0)
        return abandon(o.archive.c_str(), std::strerror(errno));
    // Once renamed, the temporary name no longer exists, so a later signal has nothing to remove.
    gTempPath[0] = 0;
    if (!o.quiet)
        std::printf("%zu %s, %llu bytes -> %llu bytes of data in %s\n", inputs.size(),
                    inputs.size() == 1 ? "entry" : "entries", static_cast<unsigned long long>(totalIn),
                    static_cast<unsigned long long>(totalOut), printable(o.archive).c_str());
    return 0;
}

}  // namespace

// ---- registration ---------------------------------------------------------------------

void registerCreateCommand(CLI::App& app, int& exitStatus) {
    // Shared so the options outlive this function: the parser writes into them and the callback
    // reads them when the command is chosen.
    auto o = std::make_shared<CreateOptions>();
    CLI::App* create = app.add_subcommand(
        "create", "write an archive in the show's format (RAR 2.x) from files and folders");
    create->alias("c");
    create->add_option("ARCHIVE", o->archive, "the archive to write (replaced when complete)")->required();
    // All remaining positional arguments go into files.
    create->add_option("FILE", o->files, "files and folders to add (folders with everything below them)")
        ->required();
    create->add_option("-C,--directory", o->directory, "read FILEs relative to DIR; entry names start below it")
        ->type_name("DIR");
    create->add_option("--prefix", o->prefix,
                       "put in front of every entry name, e.g. 'data\\' (a backslash is added when missing)");
    // Kept so the callback can tell whether -p was given at all, even with an empty value.
    CLI::Option* password = create->add_option(
        "-p,--password", o->password,
        "encrypt every entry with this password (RAR 2.0 cipher); also GLIMMERWAKE_ARCHIVE_PASSWORD");
    create->add_flag("--solid", o->solid, "one compressed stream across the entries");
    create->add_option("--method", o->method,
                       "store, lz, audio (multimedia mode with LZ where it codes better), or auto: per entry, "
                       "store when packing does not pay, audio for PCM WAV files, LZ otherwise")
        ->check(CLI::IsMember({"store", "lz", "audio", "auto"}))
        ->capture_default_str();
    create->add_option("--channels", o->channels, "audio channels 1-4 (default: chosen as the data suits)")
        ->check(CLI::Range(1, 4));
    create->add_option("--level", o->level, "match search effort 1-9")
        ->check(CLI::Range(1, 9))
        ->capture_default_str();
    CLI::Option* verbose = create->add_flag("-v,--verbose", o->verbose,
                                            "also how each packed entry was coded: LZ and audio bytes, table "
                                            "reads, symbols by kind");
    create->add_flag("-q,--quiet", o->quiet, "print nothing but errors")->excludes(verbose);
    create->callback([o, password, &exitStatus] {
        // The environment keeps the password out of the process list; -p wins,
        // and -p '' asks for no encryption.
        if (password->count() == 0) {
            // An empty variable counts as unset.
            const char* fromEnvironment = std::getenv("GLIMMERWAKE_ARCHIVE_PASSWORD");
            if (fromEnvironment && *fromEnvironment) {
                o->password = fromEnvironment;
                if (!o->quiet)
                    std::fprintf(stderr,
                                 "glimmerwake-archive: create: encrypting with the password in "
                                 "GLIMMERWAKE_ARCHIVE_PASSWORD\n");
            }
        }
        exitStatus = runCreate(*o);
    });
}

}  // namespace archivetool
