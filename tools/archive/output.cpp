// The archive tool's shared helpers (output.h).
#include "tools/archive/output.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "archive/entry_fields.h"
#include "archive/format.h"

namespace archivetool {

// ---- lines --------------------------------------------------------------------------

void printCommandError(const char* command, const char* format, va_list args) {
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

std::string printable(const std::string& text) {
    std::string out;
    for (unsigned char c : text) out += (c < 0x20 || c == 0x7F) ? '?' : char(c);
    return out;
}

std::string count(size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// ---- entry figures ----------------------------------------------------------------

const char* methodName(uint8_t method) {
    if (method == archive::kMethodStored) return "store";
    if (method > archive::kMethodStored && method <= archive::kMethodBest) return "lz";
    return "unknown";
}

const char* methodLevel(uint8_t method) {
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

std::string ratioText(uint64_t packed, uint64_t size) {
    if (size == 0) return "   -";
    char text[16];
    std::snprintf(text, sizeof text, "%3u%%", unsigned(packed * 100 / size > 999 ? 999 : packed * 100 / size));
    return text;
}

// ---- entry outcomes ---------------------------------------------------------------

std::string damageText(const archive::EntryResult& r) {
    if (r.encryptedWithoutPassword) return std::string("encrypted, and no password was given (") + kPasswordHint + ")";
    return archive::entryDamageReason(r);
}

bool wrongPasswordShape(const archive::WalkEntry& entry, const archive::EntryResult& result, const char* failure,
                        const std::string& password) {
    return !failure && !password.empty() && (entry.header.flags & archive::kFileEncrypted) && !result.crcMatches &&
           !result.encryptedOldCipher && !result.unknownMethod;
}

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

// ---- archives ---------------------------------------------------------------------

Archive::Archive(const std::string& archivePath)
    : path(archivePath), shown(archivePath == "-" ? "(stdin)" : archivePath) {}

Archive::~Archive() { archive::closeArchive(input); }

bool Archive::open() {
    if (path == "-") return openStandardInput();
    std::string error;
    if (archive::openArchiveFile(input, path.c_str(), error)) return true;
    printError("%s: cannot open: %s", printable(shown).c_str(), error.c_str());
    return false;
}

bool Archive::openStandardInput() {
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

// ---- options ------------------------------------------------------------------------

void addPasswordOption(CLI::App* command, std::string& password) {
    command->add_option("-p,--password", password, "archive password (also GLIMMERWAKE_ARCHIVE_PASSWORD; default: none)")
        ->envname("GLIMMERWAKE_ARCHIVE_PASSWORD");
}

}  // namespace archivetool
