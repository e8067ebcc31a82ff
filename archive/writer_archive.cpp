// Archive blocks, header CRCs, data CRCs, cipher padding and the choice of
// method per entry.
#include "archive/writer_archive.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "archive/block_header.h"
#include "archive/cipher.h"
#include "archive/crc32.h"
#include "archive/format.h"
#include "archive/writer_stream.h"

namespace archive {

namespace {

// Input handed to the packer between progress reports.
constexpr size_t kProgressStep = 1u << 20;

// A header of another type than a file entry: the common part, then zeros.
std::vector<uint8_t> sealedHeader(uint8_t type, uint16_t flags, size_t size) {
    // Zero-filling the buffer keeps every byte past the common fields at zero; size must fit the
    // 16-bit header size it is cast into.
    std::vector<uint8_t> header(size, 0);
    BlockHeader h{};
    h.blockType = type;
    h.flags = flags;
    h.headerSize = uint16_t(size);
    encodeBlockHeader(h, header.data());
    // Sealing must stay the last step, since the header CRC covers the bytes encoded before it.
    sealBlockHeader(header.data(), header.size());
    return header;
}

// Method byte of a packed entry: '1' (fastest) to '5' (best), from the level.
uint8_t packedMethodByte(int level) {
    static constexpr uint8_t byLevel[10] = {kMethodNormal, kMethodFastest, kMethodFast, kMethodFast, kMethodNormal,
                                            kMethodNormal, kMethodNormal,  kMethodGood, kMethodGood, kMethodBest};
    // The level is clamped to 1..9 before indexing, so level 0 or below maps to the fastest method
    // and 12 maps to level 9, the best; level 6 gives the normal method.
    return byLevel[std::clamp(level, 1, 9)];
}

}  // namespace

// Checks "RIFF" at offset 0 and "WAVE" at offset 8, then walks the chunks from offset 12, each an
// 8-byte id and size header followed by its body, and decides at the first "fmt " chunk; without
// one the answer is false.
bool isPcmWave(const uint8_t* data, size_t size) {
    if (size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0) return false;
    size_t pos = 12;
    while (pos + 8 <= size) {
        uint32_t chunkSize = load32(data + pos + 4);
        if (std::memcmp(data + pos, "fmt ", 4) == 0) {
            // The first 16 bytes of the fmt body must be present: the format tag sits at body
            // offset 0 and the bits per sample at body offset 14.
            if (chunkSize < 16 || pos + 8 + 16 > size) return false;
            uint32_t format = load16(data + pos + 8);
            uint32_t bits = load16(data + pos + 22);
            return (format == 1 || format == 0xFFFE) && bits >= 8 && bits <= 32;
        }
        // Chunk bodies are padded to an even length: a chunk of size 5 advances pos by 8 + 5 + 1 =
        // 14.
        pos += 8 + size_t(chunkSize) + (chunkSize & 1);
    }
    return false;
}

const char* packMethodName(PackMethod method) {
    switch (method) {
        case PackMethod::Store: return "store";
        case PackMethod::Lz: return "lz";
        case PackMethod::Audio: return "audio";
        case PackMethod::Automatic: return "auto";
    }
    return "?";
}

// Shared by begin, addEntry and finish; the packer lives here so that, in a solid archive, each
// packed entry can continue the stream left by the one before.
struct ArchiveWriterState {
    std::FILE* out = nullptr;
    ArchiveOptions options;
    StreamPacker packer;
    bool streamStarted = false;  // a packed entry of the solid stream has been written
    bool failed = false;
};

ArchiveWriter::ArchiveWriter() : state_(std::make_unique<ArchiveWriterState>()) {}
ArchiveWriter::~ArchiveWriter() = default;

namespace {

// A zero-size write succeeds without calling fwrite; a short write marks the writer failed, which
// makes later addEntry and finish calls refuse.
bool writeBytes(ArchiveWriterState& s, const void* data, size_t size, std::string& error) {
    if (size != 0 && std::fwrite(data, 1, size, s.out) != size) {
        s.failed = true;
        error = "cannot write the archive";
        return false;
    }
    return true;
}

}  // namespace

// The password is checked before any state changes, so a rejected call leaves the writer as it
// was; otherwise the flags are reset, so one writer can begin a new archive after finish.
bool ArchiveWriter::begin(std::FILE* out, const ArchiveOptions& options, std::string& error) {
    ArchiveWriterState& s = *state_;
    if (options.password.size() > kMaxPasswordLength) {
        error = "password longer than 254 bytes";
        return false;
    }
    if (options.password.find('\0') != std::string::npos) {
        error = "password contains a zero byte";
        return false;
    }
    s.out = out;
    s.options = options;
    s.streamStarted = false;
    s.failed = false;
    std::vector<uint8_t> header = sealedHeader(kBlockMain, options.solid ? kMainSolid : 0, kMainHeaderBytes);
    return writeBytes(s, kRarMarker, sizeof kRarMarker, error) && writeBytes(s, header.data(), header.size(), error);
}

bool ArchiveWriter::addEntry(std::string_view name, const uint8_t* data, size_t size, const EntryOptions& options,
                             AddedEntry* result, std::string& error) {
    ArchiveWriterState& s = *state_;
    // A null out means begin was never called or finish has already run.
    if (s.out == nullptr || s.failed) {
        error = "the archive is not open";
        return false;
    }
    if (name.empty() || name.size() > kMaxNameLength || name.find('\0') != std::string_view::npos) {
        error = "entry names must have 1 to 259 bytes and no zero byte";
        return false;
    }
    if (size > kMaxEntryBytes) {
        error = "entries must be smaller than 2 GiB";
        return false;
    }
    const bool encrypt = !s.options.password.empty();
    const bool solid = s.options.solid;

    PackMethod method = options.method;
    PackOptions pack;
    pack.level = s.options.level;
    pack.channels = std::min<uint32_t>(options.channels, 4);
    // Automatic is resolved before packing by sniffing the data, and an empty entry is always
    // stored.
    if (method == PackMethod::Automatic) method = isPcmWave(data, size) ? PackMethod::Audio : PackMethod::Lz;
    if (size == 0) method = PackMethod::Store;  // nothing to pack; not part of a solid stream
    pack.lz = true;
    pack.audio = method == PackMethod::Audio;

    std::vector<uint8_t> packed;
    bool continues = false;
    if (method != PackMethod::Store) {
        // Only an entry after an earlier packed entry of a solid archive continues the stream;
        // stored entries never start it.
        continues = solid && s.streamStarted;
        s.packer.beginEntry(continues, pack);
        // Input goes to the packer in 1 MiB steps with a progress report after each, so 2.5 MiB
        // reports 1 MiB, 2 MiB and 2.5 MiB.
        for (size_t done = 0; done < size;) {
            size_t step = std::min(kProgressStep, size - done);
            s.packer.pack(data + done, step);
            done += step;
            if (options.progress) options.progress(done, size);
        }
        // In a solid archive another entry may continue the stream, so the
        // last tables keep their switch symbol.
        packed = s.packer.finishEntry(solid, encrypt);
        const auto& stats = s.packer.entryStats();
        // The method comes from what the packer actually emitted: an Audio request with no audio
        // blocks ends as Lz.
        method = stats.audioBytes != 0 ? PackMethod::Audio : PackMethod::Lz;
        // Storing pays when packing saves less than 1 %; a solid stream keeps
        // every entry so that later ones can refer to it.
        if (options.method == PackMethod::Automatic && !solid && packed.size() >= size - size / 100) {
            method = PackMethod::Store;
            packed.clear();
        }
        if (solid && method != PackMethod::Store) s.streamStarted = true;
    }
    if (method == PackMethod::Store) {
        // A stored entry never carries the solid flag, even in a solid archive.
        continues = false;
        packed.assign(data, data + size);
    }

    if (encrypt) {
        // Whole cipher blocks; the padding after the data decodes to nothing.
        packed.resize((packed.size() + kCipherBlockBytes - 1) / kCipherBlockBytes * kCipherBlockBytes, 0);
        CipherState cipher;
        // Keys are derived from the password anew for each entry, and the state is wiped right
        // after use.
        initCipherKeys(cipher, s.options.password.c_str());
        encryptCipherBlocks(cipher, packed.data(), packed.size());
        wipeCipherState(cipher);
    }
    // The header's packed size field is 32 bits wide.
    if (packed.size() > 0xFFFFFFFFu) {
        error = "packed entry larger than 4 GiB";
        return false;
    }

    // The CRC covers the entry's original bytes, not the packed or encrypted ones.
    uint32_t crc = crc32Of(data, size);
    uint16_t flags = kBlockHasData | kFileWindow1M;
    if (encrypt) flags |= kFileEncrypted;
    if (continues) flags |= kFileSolid;
    BlockHeader h{};
    h.blockType = kBlockFile;
    h.flags = flags;
    // The header is the fixed part followed by the name, which is copied in at kAtName before
    // sealing.
    h.headerSize = uint16_t(kFileHeaderBytes + name.size());
    h.packedSize = uint32_t(packed.size());
    h.unpackedSize = uint32_t(size);
    h.hostSystem = kHostMsDos;
    h.dataCrc = crc;
    h.dateTime = options.dosTime;
    h.unpackVersion = kNewestUnpackVersion;
    // Packed entries take their method byte from the archive's level, not from the entry's
    // options.
    h.method = method == PackMethod::Store ? kMethodStored : packedMethodByte(s.options.level);
    h.nameSize = uint16_t(name.size());
    h.attributes = options.attributes;
    std::vector<uint8_t> header(h.headerSize, 0);
    encodeBlockHeader(h, header.data());
    std::memcpy(&header[kAtName], name.data(), name.size());
    sealBlockHeader(header.data(), header.size());
    // On failure the header may already be partly written; writeBytes has marked the writer
    // failed.
    if (!writeBytes(s, header.data(), header.size(), error) || !writeBytes(s, packed.data(), packed.size(), error))
        return false;

    if (result) {
        result->method = method;
        result->packedSize = packed.size();
        result->crc = crc;
        result->continuesStream = continues;
        // A stored entry reports empty stats rather than the packer's stats from an earlier entry.
        result->stats = method == PackMethod::Store ? StreamPacker::EntryStats{} : s.packer.entryStats();
    }
    return true;
}

bool ArchiveWriter::finish(std::string& error) {
    ArchiveWriterState& s = *state_;
    if (s.out == nullptr || s.failed) {
        error = "the archive is not open";
        return false;
    }
    // The end block is just the common part, flagged so readers that do not know it skip it.
    std::vector<uint8_t> header = sealedHeader(kBlockEnd, kBlockSkipIfUnknown, kBlockCommonBytes);
    if (!writeBytes(s, header.data(), header.size(), error)) return false;
    if (std::fflush(s.out) != 0) {
        s.failed = true;
        error = "cannot write the archive";
        return false;
    }
    // Clearing out makes later calls fail as not open; the FILE itself is left for the caller to
    // close.
    s.out = nullptr;
    return true;
}

}  // namespace archive
