// The archive tool's shared helpers (output.h).
#include "tools/archive/output.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "archive/entry_fields.h"
#include "archive/format.h"

namespace archivetool {

// ---- lines --------------------------------------------------------------------------

void printCommandError(const char* command, const char* format, va_list args) {
    // Lines look like "glimmerwake-archive: [command: ]message", followed by a newline.
    std::fputs("glimmerwake-archive: ", stderr);
    if (command) std::fprintf(stderr, "%s: ", command);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
}

void printError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    printCommandError(nullptr, format, args);
    va_end(args);
}

// Bytes below 0x20 and DEL become '?'. Bytes of 0x80 and up are kept, so UTF-8 names still print;
// for example, "a\tb" prints as "a?b".
std::string printable(const std::string& text) {
    std::string out;
    for (unsigned char c : text) out += (c < 0x20 || c == 0x7F) ? '?' : char(c);
    return out;
}

// For example, count(1, "entry", "entries") gives "1 entry" and count(0, ...) gives "0 entries".
std::string count(size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// ---- entry figures ----------------------------------------------------------------

const char* methodName(uint8_t method) {
    // Every method from just above stored up to best is named "lz"; any value outside stored..best
    // is "unknown".
    if (method == archive::kMethodStored) return "store";
    if (method > archive::kMethodStored && method <= archive::kMethodBest) return "lz";
    return "unknown";
}

const char* methodLevel(uint8_t method) {
    // The table is indexed by the method minus kMethodStored. Values outside stored..best never
    // reach the table and give "unknown".
    static const char* names[] = {"stored", "fastest", "fast", "normal", "good", "best"};
    return method >= archive::kMethodStored && method <= archive::kMethodBest ? names[method - archive::kMethodStored]
                                                                              : "unknown";
}

std::string dateText(uint32_t dos) {
    archive::DosTime t = archive::splitDosTime(dos);
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u", t.year, t.month, t.day, t.hour, t.minute);
    return text;
}

// The result is always four characters wide. Zero size gives "   -", and the percentage is capped
// at 999. For example, packed 250 with size 1000 gives " 25%".
std::string ratioText(uint64_t packed, uint64_t size) {
    if (size == 0) return "   -";
    char text[16];
    std::snprintf(text, sizeof text, "%3u%%", unsigned(packed * 100 / size > 999 ? 999 : packed * 100 / size));
    return text;
}

// ---- entry outcomes ---------------------------------------------------------------

std::string damageText(const archive::EntryResult& r) {
    // Missing-password failures get this tool's hint; every other failure takes the library's
    // reason.
    if (r.encryptedWithoutPassword) return std::string("encrypted, and no password was given (") + kPasswordHint + ")";
    return archive::entryDamageReason(r);
}

bool wrongPasswordShape(const archive::WalkEntry& entry, const archive::EntryResult& result, const char* failure,
                        const std::string& password) {
    // This is true only for the mismatch a wrong password would cause: no earlier failure, a
    // password given, an encrypted entry whose CRC fails, not the old cipher and not an unknown
    // method.
    return !failure && !password.empty() && (entry.header.flags & archive::kFileEncrypted) && !result.crcMatches &&
           !result.encryptedOldCipher && !result.unknownMethod;
}

bool printEntryLines(const std::vector<EntryLine>& lines, size_t encryptedEntries, const std::string& shown,
                     bool verbose, EntryLines which) {
    size_t encryptedFailures = 0;
    for (const EntryLine& l : lines) encryptedFailures += l.encryptedFailure;
    // The password is judged wrong when the lines marked as encrypted failures number as many as
    // the encrypted entries. For example, 3 encrypted entries with 3 such lines counts as a wrong
    // password, and 3 with 2 does not.
    bool wrongPassword = encryptedEntries > 0 && encryptedFailures == encryptedEntries;
    for (const EntryLine& l : lines) {
        // When the password is judged wrong, those per-entry lines are hidden unless -v is given,
        // and one summary line below stands for them.
        if (wrongPassword && l.encryptedFailure && !verbose) continue;
        // None prints no entry lines, and Failures skips the passed ones; the wrong-password
        // summary is still printed.
        if (which == EntryLines::None || (which == EntryLines::Failures && l.passed)) continue;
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

// ---- archives ---------------------------------------------------------------------

Archive::Archive(const std::string& archivePath)
    : path(archivePath), shown(archivePath == "-" ? "(stdin)" : archivePath) {}

Archive::~Archive() { archive::closeArchive(input); }

// "-" reads standard input. The error is printed here, so callers only need to return 1.
bool Archive::open() {
    bool opened = path == "-" ? archive::openArchiveStream(input, stdin, openError)
                              : archive::openArchiveFile(input, path.c_str(), openError);
    if (opened) return true;
    if (path == "-") printError("%s: %s", printable(shown).c_str(), openError.c_str());
    else printError("%s: cannot open: %s", printable(shown).c_str(), openError.c_str());
    return false;
}

bool looksLikeArchive(const std::string& argument) {
    if (argument == "-") return true;
    std::FILE* f = std::fopen(argument.c_str(), "rb");
    if (!f) return false;
    uint8_t marker[archive::kMarkerBytes] = {};
    // A file shorter than the marker, or starting with neither marker, does not count as an
    // archive.
    bool is = std::fread(marker, 1, sizeof marker, f) == sizeof marker &&
              (std::memcmp(marker, archive::kRarMarker, sizeof marker) == 0 ||
               std::memcmp(marker, archive::kAltMarker, sizeof marker) == 0);
    std::fclose(f);
    return is;
}

// ---- options ------------------------------------------------------------------------

void addPasswordOption(CLI::App* command, std::string& password) {
    // When -p is absent, CLI11 takes the value from the environment variable.
    command->add_option("-p,--password", password, "archive password (also GLIMMERWAKE_ARCHIVE_PASSWORD; default: none)")
        ->envname("GLIMMERWAKE_ARCHIVE_PASSWORD");
}

}  // namespace archivetool
