// Block headers as the reader and the writer see them: the fields of the
// layout in format.h, read from and written to header bytes in one place.
#pragma once

#include <cstddef>
#include <cstdint>

#include "archive/format.h"

namespace archive {

inline uint16_t load16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t load32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void store16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void store32(uint8_t* p, uint32_t v) {
    store16(p, v);
    store16(p + 2, v >> 16);
}

// The main header's fields that mean anything.
struct MainHeader {
    uint16_t flags;
    uint16_t headerSize;
};

// The fixed part of any block header. For blocks other than file entries only
// blockType, flags, headerSize and (with kBlockHasData) packedSize, the data
// size, mean anything.
struct BlockHeader {
    uint16_t headerCrc;
    uint8_t blockType;
    uint16_t flags;
    uint16_t headerSize;
    uint32_t packedSize;  // the block's data size
    uint32_t unpackedSize;
    uint8_t hostSystem;
    uint32_t dataCrc;
    uint32_t dateTime;
    uint8_t unpackVersion;
    uint8_t method;
    uint16_t nameSize;
    uint32_t attributes;
};

// Reads the fields from the first kFileHeaderBytes bytes of a header.
void decodeBlockHeader(const uint8_t* bytes, BlockHeader& header);

// Writes the common part (and for a file entry the fields up to its name) of
// header to bytes, which hold at least kFileHeaderBytes for a file entry and
// kBlockCommonBytes otherwise. The CRC is left for sealBlockHeader.
void encodeBlockHeader(const BlockHeader& header, uint8_t* bytes);

// Fills in the CRC of a whole header of size bytes: the low 16 bits of the
// CRC-32 from the type byte on.
void sealBlockHeader(uint8_t* bytes, size_t size);

}  // namespace archive
