// Builders for archive fixtures in code: a bit writer, an LZ/audio stream
// writer that speaks the RAR 2.x code tables, and an archive writer for the
// marker, main header and blocks. Tests state the fault they show in a few
// lines instead of shipping opaque blobs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archive/format.h"
#include "archive/reader.h"

namespace testsupport {

using Bytes = std::vector<uint8_t>;

// Bits most significant first, as the decoder reads them; the last byte is
// padded with zero bits.
class BitWriter {
public:
    void put(uint32_t value, uint32_t bitCount);
    size_t bitCount() const { return bits_; }
    Bytes bytes() const { return out_; }

private:
    Bytes out_;
    size_t bits_ = 0;
};

// The code of every symbol of one alphabet (canonical, from code lengths).
struct CodeTable {
    std::vector<uint8_t> lengths;
    std::vector<uint16_t> codes;
    void assign(const std::vector<uint8_t>& codeLengths);
};

// Writes an LZ/audio stream symbol by symbol. Tables default to flat codes
// (every symbol coded, equal lengths) so any symbol can be written.
class StreamWriter {
public:
    BitWriter bits;

    // A table header and the lengths of the mode's tables, sent through a flat
    // pre-code (every length as a plain symbol, or as a change against the
    // previous lengths when keepLengths).
    void lzTables(const std::vector<uint8_t>& main, const std::vector<uint8_t>& distance,
                  const std::vector<uint8_t>& repeatLength, bool keepLengths = false);
    void lzTables() { lzTables(flatLengths(298, 9), flatLengths(48, 6), flatLengths(28, 5)); }
    void audioTables(uint32_t channels, bool keepLengths = false);  // flat 9-bit codes per channel

    // Raw pieces of a table read, for damaged or unusual tables.
    void tableHeader(bool audio, bool keepLengths, uint32_t channels = 1);
    void preCode(const std::vector<uint8_t>& preLengths);  // 19 lengths of 4 bits; sets the pre-code
    void preSymbol(uint32_t symbol) { code(pre_, symbol); }

    // LZ symbols.
    void literal(uint8_t byte) { code(main_, byte); }
    void literals(const std::string& text) {
        for (char c : text) literal(uint8_t(c));
    }
    // A new match (symbols 270..297) of the given final length (the length
    // bonus of long distances included) and distance.
    void match(uint32_t length, uint32_t distance);
    void repeatLast() { code(main_, 256); }
    // An earlier distance: which = 1 newest .. 4 oldest. The length is given
    // before the bonus the decoder adds for the distance it picks (2..260).
    void oldDistance(uint32_t which, uint32_t codedLength);
    void shortMatch(uint32_t distance);  // length 2, distance 1..255
    void newTablesSymbol() { code(main_, 269); }

    // Audio symbols on the table of a channel.
    void audioSymbol(uint32_t channel, uint32_t symbol) { code(audio_[channel], symbol); }

    void code(const CodeTable& table, uint32_t symbol);
    Bytes bytes() const { return bits.bytes(); }

    static std::vector<uint8_t> flatLengths(uint32_t count, uint8_t length) {
        return std::vector<uint8_t>(count, length);
    }

private:
    void sendLengths(const std::vector<uint8_t>& lengths, bool keepLengths);

    CodeTable pre_, main_, distance_, repeat_, audio_[4];
    std::vector<uint8_t> previous_ = std::vector<uint8_t>(1028, 0);
};

// One block of an archive.
struct BlockSpec {
    uint8_t type = archive::kBlockFile;
    uint16_t flags = archive::kBlockHasData;
    // File entries.
    std::string name;
    uint32_t unpackedSize = 0;
    uint32_t dataCrc = 0;
    uint8_t unpackVersion = 20;
    uint8_t method = 0x33;
    Bytes afterName;  // more header bytes after the name (a comment, say)
    // Any block: its data (a file entry's packed bytes).
    Bytes data;
    // Overrides for damaged headers.
    int headerSizeOverride = -1;
    int packedSizeOverride = -1;
    int nameSizeOverride = -1;
    Bytes rawHeader;  // other block types: the header bytes after the 7-byte common part
};

struct ArchiveSpec {
    Bytes marker = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
    uint16_t mainFlags = 0;
    Bytes mainHeaderExtra;  // after the 13 bytes (an archive comment, say)
    std::vector<BlockSpec> blocks;
    bool endBlock = true;
    bool headerCrcs = true;  // false: every header CRC left 0 (damaged headers)
};

Bytes buildArchive(const ArchiveSpec& spec);

// A stored entry holding `content`; encrypted with `password` when not empty
// (the data padded to whole 16-byte blocks).
BlockSpec storedEntry(const std::string& name, const Bytes& content, const std::string& password = "");
// A compressed entry: packed stream and the bytes it must decode to.
BlockSpec compressedEntry(const std::string& name, const Bytes& packed, const Bytes& content,
                          const std::string& password = "");

Bytes toBytes(const std::string& text);
std::string toString(const uint8_t* data, size_t size);

// Encrypts whole blocks (zero-padded to 16) with a fresh key set-up.
Bytes encryptData(const Bytes& plain, const std::string& password);

// Fetches `name` from an archive in memory with a reader of its own.
struct Fetched {
    bool ok = false;
    std::string error;
    Bytes data;
    archive::EntryResult result;  // data released; the flags remain
};
Fetched fetchFromMemory(const Bytes& archiveBytes, const char* name, const char* password = nullptr);

// Decodes a raw packed stream as one compressed entry of `unpackedSize` bytes
// whose header holds `dataCrc`.
Fetched decodeStream(const Bytes& packed, uint32_t unpackedSize, uint32_t dataCrc = 0);
// The same, with size and CRC-32 of the bytes it should decode to.
Fetched decodeStream(const Bytes& packed, const std::string& expected);

}  // namespace testsupport
