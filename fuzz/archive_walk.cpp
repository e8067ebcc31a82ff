// libFuzzer target: bytes as an archive, read the way glimmerwake-archive
// reads it. First through the library in memory: every entry in one walk,
// twice, once held whole and once with the larger entries streamed through
// the window, and both must agree entry by entry, byte for byte and in what
// is reported (the tool streams entries above 16 MB; here the bound is small
// so that ordinary entries take that path, beside held ones in one solid
// stream). Then the tool's own list -v, test, extract and cat on the same
// bytes as a file: the listing of dates, attributes and comments, the
// extraction's names, folders and restored attributes.
//
// Byte 0 chooses; the archive follows it.
//   bits 0-1  password: none, "password", "test" (the real archives' own),
//             "fuzz-Pw1" (the mutating target's)
//   bit 2     recompute every block header's CRC first, so that damaged
//             header fields reach the walk instead of its CRC check
//   bits 3-4  the streaming bound: entries above 0, 255, 4096 or 65536 bytes
//             stream
// Seeds: an archive with a byte in front (scripts/fuzz-smoke.sh makes them).
#include <fcntl.h>
#include <ftw.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "archive/crc32.h"
#include "archive/format.h"
#include "archive/reader.h"
#include "tools/archive/commands.h"

namespace {

archive::ArchiveReader& fuzzReader() {
    static archive::ArchiveReader* reader = new archive::ArchiveReader();
    return *reader;
}

uint32_t load16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t load32(const uint8_t* p) { return load16(p) | load16(p + 2) << 16; }

// Gives every block from the main header on the CRC its bytes call for: the
// low 16 bits of the CRC-32 from the type byte to the header's end (for a
// sub-block, on through its data). Stops where the chain of sizes does.
void fixHeaderCrcs(std::vector<uint8_t>& a) {
    size_t at = archive::kMarkerBytes;
    while (at + archive::kBlockCommonBytes <= a.size()) {
        uint8_t* h = a.data() + at;
        size_t headerSize = load16(h + 5);
        if (headerSize < archive::kBlockCommonBytes || at + headerSize > a.size()) return;
        uint32_t flags = load16(h + 3);
        size_t dataSize = (flags & archive::kBlockHasData) && headerSize >= 11 ? load32(h + 7) : 0;
        size_t covered = headerSize;
        if (h[2] == archive::kBlockSub && at + headerSize + dataSize <= a.size()) covered += dataSize;
        uint32_t crc = archive::crc32Of(h + 2, covered - 2);
        h[0] = uint8_t(crc);
        h[1] = uint8_t(crc >> 8);
        if (h[2] == archive::kBlockMain) dataSize = 0;
        at += headerSize + dataSize;
    }
}

// What one walk said of one entry; the streamed bytes are collected here too.
struct Seen {
    std::string name;
    bool failed = false;
    bool streamed = false;
    uint32_t sizeBytes = 0;
    bool crcMatches = false;
    bool packedDataEnded = false;
    bool outputOverflow = false;
    bool encryptedWithoutPassword = false;
    std::vector<uint8_t> bytes;
};

struct WalkLog {
    std::vector<Seen> entries;
    std::vector<uint8_t> streaming;  // the entry being streamed
};

std::vector<Seen> walkOnce(const std::vector<uint8_t>& a, const char* password, const archive::EntryStream* stream,
                           bool& walked) {
    WalkLog log;
    archive::WalkVisitor visitor;
    visitor.context = &log;
    if (stream) {
        visitor.stream = *stream;
        visitor.stream.context = &log;
        visitor.stream.consume = [](void* context, const uint8_t* bytes, uint32_t count) {
            auto* l = static_cast<WalkLog*>(context);
            l->streaming.insert(l->streaming.end(), bytes, bytes + count);
            return true;
        };
        visitor.startStream = [](void* context, const archive::WalkEntry&) {
            static_cast<WalkLog*>(context)->streaming.clear();
        };
    }
    visitor.visit = [](void* context, const archive::WalkEntry& entry, archive::EntryResult& r, const char* failure) {
        auto* l = static_cast<WalkLog*>(context);
        Seen s;
        s.name = entry.name;
        s.failed = failure != nullptr;
        s.streamed = r.streamed;
        s.sizeBytes = r.sizeBytes;
        s.crcMatches = r.crcMatches;
        s.packedDataEnded = r.packedDataEnded;
        s.outputOverflow = r.outputOverflow;
        s.encryptedWithoutPassword = r.encryptedWithoutPassword;
        if (r.streamed) s.bytes.swap(l->streaming);
        else if (r.data) s.bytes.assign(r.data, r.data + r.sizeBytes);
        l->streaming.clear();
        std::free(r.data);
        l->entries.push_back(std::move(s));
    };
    archive::ArchiveInput input = archive::memoryArchive(a.data(), a.size());
    walked = archive::walkArchive(fuzzReader(), input, password, visitor);
    return log.entries;
}

// The tool reads a named file; the input is written to one in memory.
int memoryFile() {
    static int fd = memfd_create("archive-walk", 0);
    return fd;
}

// Extract writes into a fresh folder, removed with what it holds after the
// input (libFuzzer ends without running exit handlers).
struct ExtractFolder {
    std::string path;
    ExtractFolder() {
        char pattern[] = "/tmp/fuzz-archive-walk-XXXXXX";
        if (!mkdtemp(pattern)) __builtin_trap();
        path = pattern;
    }
    ~ExtractFolder() {
        nftw(
            path.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return remove(p), 0; }, 16,
            FTW_DEPTH | FTW_PHYS);
    }
};

// Runs glimmerwake-archive's read commands as its main does, their output
// thrown away (sanitizer reports go to the descriptor, not through stdio).
void runTool(std::vector<std::string> arguments) {
    static std::FILE* nowhere = std::fopen("/dev/null", "w");
    std::FILE* out = stdout;
    std::FILE* err = stderr;
    stdout = nowhere;
    stderr = nowhere;
    CLI::App app{"glimmerwake-archive"};
    app.require_subcommand(1);
    int exitStatus = 0;
    archivetool::registerListCommand(app, exitStatus);
    archivetool::registerCatCommand(app, exitStatus);
    archivetool::registerTestCommand(app, exitStatus);
    archivetool::registerExtractCommands(app, exitStatus);
    arguments.insert(arguments.begin(), "glimmerwake-archive");
    std::vector<const char*> argv;
    for (const std::string& a : arguments) argv.push_back(a.c_str());
    try {
        app.parse(int(argv.size()), argv.data());
    } catch (const CLI::ParseError&) {
        __builtin_trap();  // the arguments here are always well formed
    }
    std::fflush(nowhere);
    stdout = out;
    stderr = err;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const char* const passwords[] = {nullptr, "password", "test", "fuzz-Pw1"};
    static const uint32_t bounds[] = {0, 255, 4096, 65536};
    const uint8_t options = data[0];
    const char* password = passwords[options & 3];
    std::vector<uint8_t> a(data + 1, data + size);
    if (options & 4) fixHeaderCrcs(a);

    // Held whole, then streamed above the bound: the same entries, the same bytes.
    bool heldWalked = false, streamedWalked = false;
    std::vector<Seen> held = walkOnce(a, password, nullptr, heldWalked);
    std::string heldError = fuzzReader().error;
    archive::EntryStream stream;
    stream.above = bounds[(options >> 3) & 3];
    std::vector<Seen> streamed = walkOnce(a, password, &stream, streamedWalked);
    if (heldWalked != streamedWalked || (!heldWalked && heldError != fuzzReader().error) ||
        held.size() != streamed.size())
        __builtin_trap();
    for (size_t i = 0; i < held.size(); ++i) {
        const Seen& h = held[i];
        const Seen& s = streamed[i];
        if (h.name != s.name || h.failed != s.failed || h.streamed) __builtin_trap();
        if (h.failed) continue;
        if (h.sizeBytes != s.sizeBytes || h.crcMatches != s.crcMatches || h.packedDataEnded != s.packedDataEnded ||
            h.outputOverflow != s.outputOverflow || h.encryptedWithoutPassword != s.encryptedWithoutPassword ||
            h.bytes != s.bytes)
            __builtin_trap();
    }

    // The tool on the same bytes.
    int fd = memoryFile();
    if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, a.data(), a.size(), 0) != ssize_t(a.size())) __builtin_trap();
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    std::vector<std::string> withPassword;
    if (password) withPassword = {"-p", password};
    // Options first, then "--": an entry name may start with '-'.
    auto run = [&](std::vector<std::string> command, const std::vector<std::string>& operands) {
        command.insert(command.end(), withPassword.begin(), withPassword.end());
        command.push_back("--");
        command.insert(command.end(), operands.begin(), operands.end());
        runTool(command);
    };
    run({"list", "-v"}, {path});
    run({"test"}, {path});
    {
        ExtractFolder folder;
        run({"extract", "-o", folder.path}, {path});
    }
    if (!held.empty()) run({"cat"}, {path, held.back().name});
    return 0;
}
