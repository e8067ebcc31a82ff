// Fixture builders: see fixture_builder.h.
#include "tests/support/archive_fixture.h"

#include <cstdlib>
#include <stdexcept>

#include "archive/cipher.h"
#include "archive/crc32.h"
#include "archive/format.h"
#include "archive/huffman.h"
#include "archive/lz_tables.h"

namespace testsupport {

// Writes the low count bits of value, highest first. For example, put(5, 3) on an empty writer
// gives one byte, 0xA0. A count above 32 writes its leading bits as zeros.
void BitWriter::put(uint32_t value, uint32_t count) {
    for (uint32_t i = count; i-- > 0;) {
        // A new zero byte is added each time the bit position reaches a byte boundary, so the
        // trailing bits of the last byte stay zero.
        if (bits_ % 8 == 0) out_.push_back(0);
        if (i < 32 && ((value >> i) & 1)) out_.back() |= uint8_t(0x80 >> (bits_ % 8));
        ++bits_;
    }
}

void CodeTable::assign(const std::vector<uint8_t>& codeLengths) {
    lengths = codeLengths;
    codes.assign(lengths.size(), 0);
    // Afterwards codes holds one entry per symbol; a symbol whose length is 0 keeps a 0 code, and
    // code() refuses to write it.
    archive::buildCanonicalCodes(lengths.data(), uint32_t(lengths.size()), codes.data());
}

void StreamWriter::code(const CodeTable& table, uint32_t symbol) {
    // Covers symbols past the end of the table and symbols without a code, both of which would
    // otherwise write bits the decoder could not match.
    if (symbol >= table.lengths.size() || table.lengths[symbol] == 0)
        throw std::logic_error("symbol has no code in this table");
    bits.put(table.codes[symbol], table.lengths[symbol]);
}

void StreamWriter::tableHeader(bool audio, bool keepLengths, uint32_t channels) {
    bits.put(audio ? 1 : 0, 1);
    bits.put(keepLengths ? 1 : 0, 1);
    // Channel counts 1..4 are written as 0..3 in two bits.
    if (audio) bits.put(channels - 1, 2);
    // A fresh table drops the remembered lengths, so a later keepLengths send takes its
    // differences from zeros.
    if (!keepLengths) previous_.assign(1028, 0);
}

void StreamWriter::preCode(const std::vector<uint8_t>& preLengths) {
    for (uint8_t l : preLengths) bits.put(l, 4);
    pre_.assign(preLengths);
}

void StreamWriter::sendLengths(const std::vector<uint8_t>& lengths, bool keepLengths) {
    // The pre-code is always 19 symbols of 5 bits each, so every length value 0..18 can be sent as
    // a plain symbol.
    preCode(flatLengths(19, 5));
    for (size_t i = 0; i < lengths.size(); ++i) {
        // With keepLengths, only the change is sent, modulo 16. For example, a length that was 9
        // and is now 6 is sent as (6 - 9) & 15 = 13.
        uint32_t s = keepLengths ? (lengths[i] - previous_[i]) & 15 : lengths[i];
        preSymbol(s);
    }
    // Positions beyond the lengths just sent are reset to 0, so a later, shorter set is compared
    // against zeros there.
    std::vector<uint8_t> next(1028, 0);
    for (size_t i = 0; i < lengths.size(); ++i) next[i] = lengths[i];
    previous_ = next;
}

void StreamWriter::lzTables(const std::vector<uint8_t>& main, const std::vector<uint8_t>& distance,
                            const std::vector<uint8_t>& repeatLength, bool keepLengths) {
    tableHeader(false, keepLengths);
    // All three alphabets go out as one list, main first, then distance, then repeat, matching the
    // order the lengths are split back apart.
    std::vector<uint8_t> all = main;
    all.insert(all.end(), distance.begin(), distance.end());
    all.insert(all.end(), repeatLength.begin(), repeatLength.end());
    sendLengths(all, keepLengths);
    main_.assign(main);
    distance_.assign(distance);
    repeat_.assign(repeatLength);
}

void StreamWriter::audioTables(uint32_t channels, bool keepLengths) {
    tableHeader(true, keepLengths, channels);
    std::vector<uint8_t> all(channels * 257, 9);
    sendLengths(all, keepLengths);
    // The local tables are flat 9-bit codes whatever was sent, so a keepLengths send must still
    // come out to 9s on the decoder side.
    for (uint32_t c = 0; c < channels; ++c) audio_[c].assign(flatLengths(257, 9));
}

static uint32_t lengthCode(uint32_t codedLength, uint32_t base, uint32_t& extra, uint32_t& extraBits) {
    // Scans slots from the top down and takes the highest slot whose base plus the offset does not
    // exceed the length; what is left over goes into the extra bits.
    for (uint32_t j = 28; j-- > 0;) {
        if (archive::lengthBase[j] + base <= codedLength) {
            extra = codedLength - archive::lengthBase[j] - base;
            extraBits = archive::lengthExtraBits[j];
            // The leftover has to fit in the slot's extra bits; otherwise the length cannot be
            // expressed in this table.
            if (extra >= (1u << extraBits)) throw std::logic_error("length out of range");
            return j;
        }
    }
    throw std::logic_error("length too short");
}

void StreamWriter::match(uint32_t length, uint32_t distance) {
    uint32_t coded = length;
    // The caller gives the length the decoder will end up with. Each long-distance threshold
    // passed takes 1 off what is coded, so a length of 10 at a distance beyond both thresholds is
    // coded as 8.
    if (distance >= archive::kLongDistance2) coded -= 1;
    if (distance >= archive::kLongDistance3) coded -= 1;
    uint32_t extra, extraBits;
    uint32_t j = lengthCode(coded, 3, extra, extraBits);
    code(main_, archive::kSymbolMatch + j);
    if (extraBits) bits.put(extra, extraBits);
    // Walks down from the last distance slot to the highest one whose base + 1 is no greater than
    // the distance.
    uint32_t d = 47;
    while (archive::distanceBase[d] + 1 > distance) --d;
    code(distance_, d);
    // The extra bits hold distance - 1 - base, so the decoder adds base + 1 back.
    if (archive::distanceExtraBits[d]) bits.put(distance - 1 - archive::distanceBase[d], archive::distanceExtraBits[d]);
}

void StreamWriter::oldDistance(uint32_t which, uint32_t codedLength) {
    // which = 1..4 picks main symbols 257..260.
    code(main_, 256 + which);
    uint32_t extra, extraBits;
    // Repeat lengths use an offset of 2 rather than the 3 a new match uses, and are coded on the
    // repeat table.
    uint32_t r = lengthCode(codedLength, 2, extra, extraBits);
    code(repeat_, r);
    if (extraBits) bits.put(extra, extraBits);
}

void StreamWriter::shortMatch(uint32_t distance) {
    for (uint32_t j = 8; j-- > 0;) {
        if (archive::shortDistanceBase[j] + 1u <= distance) {
            code(main_, archive::kSymbolShortMatch + j);
            // A slot with no extra bits writes nothing here, since put with a count of 0 loops
            // zero times.
            bits.put(distance - 1 - archive::shortDistanceBase[j], archive::shortDistanceExtraBits[j]);
            return;
        }
    }
    throw std::logic_error("short distance out of range");
}

// ---- archives ---------------------------------------------------------------------

static void put16(Bytes& b, uint32_t v) {
    // Little-endian: put32 with 0x12345678 appends 78 56 34 12.
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
static void put32(Bytes& b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

Bytes buildArchive(const ArchiveSpec& spec) {
    // The CRC offsets below count on the marker being seven bytes long, as the default one is.
    Bytes out = spec.marker;
    // Main header: CRC, type 0x73, flags, size, 6 reserved bytes.
    put16(out, 0);
    out.push_back(archive::kBlockMain);
    put16(out, spec.mainFlags);
    put16(out, uint32_t(13 + spec.mainHeaderExtra.size()));
    put16(out, 0);
    put32(out, 0);
    // The header CRC covers the fixed 13 bytes from the type on (a comment
    // after them is outside it), as RAR writes it.
    if (spec.headerCrcs) {
        // Bytes 9..19 run from the type through the reserved bytes; only the low 16 bits of the
        // CRC-32 are stored.
        uint32_t crc = archive::crc32Of(out.data() + 9, 11);
        out[7] = uint8_t(crc);
        out[8] = uint8_t(crc >> 8);
    }
    // The extra bytes are counted in the size field but are added after the CRC has been taken.
    out.insert(out.end(), spec.mainHeaderExtra.begin(), spec.mainHeaderExtra.end());

    for (const BlockSpec& b : spec.blocks) {
        Bytes h;
        put16(h, 0);
        h.push_back(b.type);
        put16(h, b.flags);
        // The layout is CRC at 0..1, type at 2, flags at 3..4, and size at 5..6.
        put16(h, 0);  // header size, patched below
        if (b.type == archive::kBlockFile) {
            // An override changes only the packed size that is recorded; all of data is still
            // written after the header.
            put32(h, b.packedSizeOverride >= 0 ? uint32_t(b.packedSizeOverride) : uint32_t(b.data.size()));
            put32(h, b.unpackedSize);
            h.push_back(3);  // host
            put32(h, b.dataCrc);
            put32(h, 0x5A6B0000);  // date and time
            h.push_back(b.unpackVersion);
            h.push_back(b.method);
            put16(h, b.nameSizeOverride >= 0 ? uint32_t(b.nameSizeOverride) : uint32_t(b.name.size()));
            put32(h, 0x20);
            h.insert(h.end(), b.name.begin(), b.name.end());
            h.insert(h.end(), b.afterName.begin(), b.afterName.end());
        } else {
            // Other block types carry a data size only when their flags say they have data.
            if (b.flags & archive::kBlockHasData) put32(h, uint32_t(b.data.size()));
            h.insert(h.end(), b.rawHeader.begin(), b.rawHeader.end());
        }
        // An override changes only the size that is stored; the header bytes themselves are
        // written in full.
        uint32_t headerSize = b.headerSizeOverride >= 0 ? uint32_t(b.headerSizeOverride) : uint32_t(h.size());
        h[5] = uint8_t(headerSize);
        h[6] = uint8_t(headerSize >> 8);
        if (spec.headerCrcs) {
            // Covers the header from the type to its end, including the patched size, but none of
            // the data that follows.
            uint32_t crc = archive::crc32Of(h.data() + 2, h.size() - 2);
            h[0] = uint8_t(crc);
            h[1] = uint8_t(crc >> 8);
        }
        out.insert(out.end(), h.begin(), h.end());
        out.insert(out.end(), b.data.begin(), b.data.end());
    }
    // The end block is fixed bytes, so headerCrcs = false leaves it unchanged.
    if (spec.endBlock) {
        put16(out, 0x3DC4);
        out.push_back(archive::kBlockEnd);
        put16(out, 0x4000);
        put16(out, 7);
    }
    return out;
}

Bytes toBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }
std::string toString(const uint8_t* data, size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

Bytes encryptData(const Bytes& plain, const std::string& password) {
    Bytes padded = plain;
    // Rounds the length up to a whole number of 16-byte blocks, padding with zeros: 17 bytes
    // become 32, and an empty input stays empty.
    padded.resize((plain.size() + 15) / 16 * 16, 0);
    auto state = std::make_unique<archive::CipherState>();
    archive::initCipherKeys(*state, password.c_str());
    archive::encryptCipherBlocks(*state, padded.data(), padded.size());
    return padded;
}

BlockSpec storedEntry(const std::string& name, const Bytes& content, const std::string& password) {
    BlockSpec b;
    b.name = name;
    b.method = archive::kMethodStored;
    b.unpackedSize = uint32_t(content.size());
    b.dataCrc = archive::crc32Of(content.data(), content.size());
    // The CRC and unpacked size describe the plain content, while data may be longer once it is
    // padded for encryption.
    b.data = password.empty() ? content : encryptData(content, password);
    if (!password.empty()) b.flags |= archive::kFileEncrypted;
    return b;
}

BlockSpec compressedEntry(const std::string& name, const Bytes& packed, const Bytes& content,
                          const std::string& password) {
    BlockSpec b;
    b.name = name;
    b.method = 0x33;
    b.unpackedSize = uint32_t(content.size());
    b.dataCrc = archive::crc32Of(content.data(), content.size());
    // As with a stored entry, the CRC is taken over the decoded content rather than over the
    // packed or encrypted bytes.
    b.data = password.empty() ? packed : encryptData(packed, password);
    if (!password.empty()) b.flags |= archive::kFileEncrypted;
    return b;
}

Fetched fetchFromMemory(const Bytes& archiveBytes, const char* name, const char* password) {
    auto reader = std::make_unique<archive::ArchiveReader>();
    archive::ArchiveInput input = archive::memoryArchive(archiveBytes.data(), archiveBytes.size());
    Fetched f;
    // The reader's error is copied whether or not the fetch succeeded.
    f.ok = archive::fetchEntry(*reader, input, name, password, f.result);
    f.error = reader->error;
    if (f.result.data) f.data.assign(f.result.data, f.result.data + f.result.sizeBytes);
    // The result buffer is released with std::free and its pointer cleared, so the Fetched value
    // keeps only its own copy in data.
    std::free(f.result.data);
    f.result.data = nullptr;
    return f;
}

Fetched decodeStream(const Bytes& packed, const std::string& expected) {
    // Size and CRC come from the expected text, so a wrong decode shows up as a CRC or size
    // mismatch.
    return decodeStream(packed, uint32_t(expected.size()), archive::crc32Of(expected.data(), expected.size()));
}

Fetched decodeStream(const Bytes& packed, uint32_t unpackedSize, uint32_t dataCrc) {
    ArchiveSpec spec;
    BlockSpec entry;
    entry.name = "stream";
    entry.unpackedSize = unpackedSize;
    entry.dataCrc = dataCrc;
    // The entry keeps its defaults, a compressed method with header CRCs and an end block, and has
    // no password.
    entry.data = packed;
    spec.blocks.push_back(entry);
    return fetchFromMemory(buildArchive(spec), "stream");
}

}  // namespace testsupport
