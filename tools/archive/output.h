// What the archive tool's commands share: error lines, names made safe for the
// terminal, counts, the figures of the listing, entry outcomes and the wrong
// password said once, and the archives named on the command line (a file, or
// `-` for standard input).
#pragma once

#include <CLI/CLI.hpp>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "archive/reader.h"

namespace archivetool {

// ---- lines --------------------------------------------------------------------------

// "glimmerwake-archive: " and the message on standard error, one line.
void printError(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same with the command's name after the program's.
void printCommandError(const char* command, const char* format, va_list args);

// Entry names and comments come from the archive, file names from the user:
// control characters are shown as '?' so they cannot drive the terminal.
std::string printable(const std::string& text);

// "1 entry", "3 entries".
std::string count(size_t n, const char* one, const char* many);

// ---- entry figures ----------------------------------------------------------------

// The names create takes: an entry is stored, or packed by the LZ method (its
// blocks may use the multimedia mode; that is chosen inside the stream).
const char* methodName(uint8_t method);
// The effort the method byte names, for -v.
const char* methodLevel(uint8_t method);
// "2024-05-01 13:45" (local time, as stored).
std::string dateText(uint32_t dos);
// Packed size as a percentage of the size, "   -" for an empty entry.
std::string ratioText(uint64_t packed, uint64_t size);

// ---- entry outcomes ---------------------------------------------------------------

// Entries up to this size are held whole and checked before anything of them
// is written; larger ones are written as they decode, so memory stays bounded
// whatever an entry's size.
inline constexpr uint32_t kHeldEntryBytes = 16u << 20;

inline constexpr const char* kPasswordHint = "give it with -p PASSWORD or GLIMMERWAKE_ARCHIVE_PASSWORD";

// The reason an entry failed its check, with the hint a user needs.
std::string damageText(const archive::EntryResult& r);

// One entry's outcome, printed when the archive is done, so that a wrong
// password can be said once instead of once per entry.
struct EntryLine {
    std::string text;
    bool encryptedFailure = false;  // encrypted, decrypted with a password, and failed its check
    bool toStderr = false;          // a failure of extract, said as an error
    bool passed = false;            // an entry that checked out (left out by -q)
};

// Which of the lines to print: all, all but those of entries that passed
// (-q), or none (--json, where the document holds them).
enum class EntryLines { All, Failures, None };

// Whether an entry failed its check the way a wrong password makes it fail.
bool wrongPasswordShape(const archive::WalkEntry& entry, const archive::EntryResult& result, const char* failure,
                        const std::string& password);

// Prints the lines; when every encrypted entry failed as a wrong password
// makes it, one line says so in their place (all of them with verbose).
// Returns whether that line was printed (it is, whichever lines are shown).
bool printEntryLines(const std::vector<EntryLine>& lines, size_t encryptedEntries, const std::string& shown,
                     bool verbose, EntryLines which = EntryLines::All);

// ---- archives ---------------------------------------------------------------------

// An archive named on the command line: a file, or `-` for standard input,
// which is copied to an unnamed temporary file first (the walk seeks).
struct Archive {
    explicit Archive(const std::string& archivePath);
    ~Archive();
    std::string path;
    std::string shown;
    archive::ArchiveInput input;
    std::unique_ptr<archive::ArchiveReader> reader = std::make_unique<archive::ArchiveReader>();
    std::string openError;  // why open failed

    // Opens it; false after saying why. Standard input is checked for an
    // archive marker before anything of it is copied, and copied only as far
    // as the archive's headers reach (archive::openArchiveStream).
    bool open();
};

// Whether a command-line argument names an archive rather than an entry:
// `-`, or an existing file that starts with an archive marker.
bool looksLikeArchive(const std::string& argument);

// Runs one command over every archive; with more than one, a summary line
// (quiet: only when some failed, on standard error).
template <typename Run>
int forEachArchive(const std::vector<std::string>& archives, bool quiet, Run run) {
    size_t failed = 0;
    for (size_t i = 0; i < archives.size(); ++i) {
        if (archives.size() > 1 && i > 0 && !quiet) std::printf("\n");
        if (run(archives[i]) != 0) ++failed;
    }
    if (archives.size() > 1) {
        std::fflush(stdout);
        if (failed) printError("%zu of %s failed", failed, count(archives.size(), "archive", "archives").c_str());
        else if (!quiet) std::printf("All %s OK\n", count(archives.size(), "archive", "archives").c_str());
    }
    return failed ? 1 : 0;
}

// ---- options ------------------------------------------------------------------------

// -p/--password, also from GLIMMERWAKE_ARCHIVE_PASSWORD (which keeps it out
// of the process list); none given: the empty password.
void addPasswordOption(CLI::App* command, std::string& password);

}  // namespace archivetool
