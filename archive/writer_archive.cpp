// Archive blocks, header CRCs, data CRCs, cipher padding and the choice of
// method per entry.
#include "archive/writer_archive.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "archive/cipher.h"
#include "archive/crc32.h"
#include "archive/format.h"
#include "archive/writer_stream.h"

namespace archive {

namespace {

// Input handed to the packer between progress reports.
constexpr size_t kProgressStep = 1u << 20;

void put16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
    put16(p, v);
    put16(p + 2, v >> 16);
}

// Fills in the header CRC: the low 16 bits of the CRC-32 from offset 2 on.
void sealHeader(std::vector<uint8_t>& header) {
    put16(header.data(), crc32Of(header.data() + 2, header.size() - 2) & 0xFFFF);
}

// Method byte of a packed entry: '1' (fastest) to '5' (best), from the level.
uint8_t packedMethodByte(int level) {
    static constexpr uint8_t byLevel[10] = {kMethodNormal, kMethodFastest, kMethodFast, kMethodFast, kMethodNormal,
                                            kMethodNormal, kMethodNormal,  kMethodGood, kMethodGood, kMethodBest};
    return byLevel[std::clamp(level, 1, 9)];
}

uint32_t readLe32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint32_t readLe16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }

}  // namespace

uint32_t dosTimeFromUnix(std::time_t t) {
    std::tm local{};
    if (localtime_r(&t, &local) == nullptr || local.tm_year < 80) return kEarliestDosTime;
    if (local.tm_year > 207) return 0xFF9FBF7D;  // 2107-12-31 23:59:58
    return uint32_t(local.tm_year - 80) << 25 | uint32_t(local.tm_mon + 1) << 21 | uint32_t(local.tm_mday) << 16 |
           uint32_t(local.tm_hour) << 11 | uint32_t(local.tm_min) << 5 | uint32_t(local.tm_sec / 2);
}

bool isPcmWave(const uint8_t* data, size_t size) {
    if (size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0) return false;
    size_t pos = 12;
    while (pos + 8 <= size) {
        uint32_t chunkSize = readLe32(data + pos + 4);
        if (std::memcmp(data + pos, "fmt ", 4) == 0) {
            if (chunkSize < 16 || pos + 8 + 16 > size) return false;
            uint32_t format = readLe16(data + pos + 8);
            uint32_t bits = readLe16(data + pos + 22);
            return (format == 1 || format == 0xFFFE) && bits >= 8 && bits <= 32;
        }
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

bool writeBytes(ArchiveWriterState& s, const void* data, size_t size, std::string& error) {
    if (size != 0 && std::fwrite(data, 1, size, s.out) != size) {
        s.failed = true;
        error = "cannot write the archive";
        return false;
    }
    return true;
}

}  // namespace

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
    std::vector<uint8_t> header(kMainHeaderBytes, 0);
    header[2] = kBlockMain;
    put16(&header[3], options.solid ? kMainSolid : 0);
    put16(&header[5], kMainHeaderBytes);
    sealHeader(header);
    return writeBytes(s, kRarMarker, sizeof kRarMarker, error) && writeBytes(s, header.data(), header.size(), error);
}

bool ArchiveWriter::addEntry(std::string_view name, const uint8_t* data, size_t size, const EntryOptions& options,
                             AddedEntry* result, std::string& error) {
    ArchiveWriterState& s = *state_;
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
    if (method == PackMethod::Automatic) method = isPcmWave(data, size) ? PackMethod::Audio : PackMethod::Lz;
    if (size == 0) method = PackMethod::Store;  // nothing to pack; not part of a solid stream
    pack.lz = true;
    pack.audio = method == PackMethod::Audio;

    std::vector<uint8_t> packed;
    bool continues = false;
    if (method != PackMethod::Store) {
        continues = solid && s.streamStarted;
        s.packer.beginEntry(continues, pack);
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
        continues = false;
        packed.assign(data, data + size);
    }

    if (encrypt) {
        // Whole cipher blocks; the padding after the data decodes to nothing.
        packed.resize((packed.size() + kCipherBlockBytes - 1) / kCipherBlockBytes * kCipherBlockBytes, 0);
        CipherState cipher;
        initCipherKeys(cipher, s.options.password.c_str());
        encryptCipherBlocks(cipher, packed.data(), packed.size());
        wipeCipherState(cipher);
    }
    if (packed.size() > 0xFFFFFFFFu) {
        error = "packed entry larger than 4 GiB";
        return false;
    }

    uint32_t crc = crc32Of(data, size);
    uint16_t flags = kBlockHasData | kFileWindow1M;
    if (encrypt) flags |= kFileEncrypted;
    if (continues) flags |= kFileSolid;
    std::vector<uint8_t> header(kFileHeaderBytes + name.size(), 0);
    header[2] = kBlockFile;
    put16(&header[3], flags);
    put16(&header[5], uint32_t(header.size()));
    put32(&header[7], uint32_t(packed.size()));
    put32(&header[11], uint32_t(size));
    header[15] = kHostMsDos;
    put32(&header[16], crc);
    put32(&header[20], options.dosTime);
    header[24] = kNewestUnpackVersion;
    header[25] = method == PackMethod::Store ? kMethodStored : packedMethodByte(s.options.level);
    put16(&header[26], uint32_t(name.size()));
    put32(&header[28], options.attributes);
    std::memcpy(&header[kFileHeaderBytes], name.data(), name.size());
    sealHeader(header);
    if (!writeBytes(s, header.data(), header.size(), error) || !writeBytes(s, packed.data(), packed.size(), error))
        return false;

    if (result) {
        result->method = method;
        result->packedSize = packed.size();
        result->crc = crc;
        result->continuesStream = continues;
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
    std::vector<uint8_t> header(kBlockCommonBytes, 0);
    header[2] = kBlockEnd;
    put16(&header[3], kBlockSkipIfUnknown);
    put16(&header[5], kBlockCommonBytes);
    sealHeader(header);
    if (!writeBytes(s, header.data(), header.size(), error)) return false;
    if (std::fflush(s.out) != 0) {
        s.failed = true;
        error = "cannot write the archive";
        return false;
    }
    s.out = nullptr;
    return true;
}

}  // namespace archive
