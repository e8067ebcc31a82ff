// Block header fields to and from bytes (layout: format.h).
#include "archive/block_header.h"

#include "archive/crc32.h"

namespace archive {

// Reads every field whatever the block type, so the bytes must reach kFileHeaderBytes even for a
// short block; past the common part the fields mean nothing unless it is a file entry.
void decodeBlockHeader(const uint8_t* h, BlockHeader& f) {
    f.headerCrc = load16(h + kAtHeaderCrc);
    f.blockType = h[kAtBlockType];
    f.flags = load16(h + kAtFlags);
    f.headerSize = load16(h + kAtHeaderSize);
    f.packedSize = load32(h + kAtPackedSize);
    f.unpackedSize = load32(h + kAtUnpackedSize);
    f.hostSystem = h[kAtHostSystem];
    f.dataCrc = load32(h + kAtDataCrc);
    f.dateTime = load32(h + kAtDateTime);
    f.unpackVersion = h[kAtUnpackVersion];
    f.method = h[kAtMethod];
    f.nameSize = load16(h + kAtNameSize);
    f.attributes = load32(h + kAtAttributes);
}

void encodeBlockHeader(const BlockHeader& f, uint8_t* h) {
    store16(h + kAtHeaderCrc, f.headerCrc);
    h[kAtBlockType] = f.blockType;
    store16(h + kAtFlags, f.flags);
    store16(h + kAtHeaderSize, f.headerSize);
    // Other block types stop after the common fields, so bytes past kBlockCommonBytes are left as
    // they were.
    if (f.blockType != kBlockFile) return;
    store32(h + kAtPackedSize, f.packedSize);
    store32(h + kAtUnpackedSize, f.unpackedSize);
    h[kAtHostSystem] = f.hostSystem;
    store32(h + kAtDataCrc, f.dataCrc);
    store32(h + kAtDateTime, f.dateTime);
    h[kAtUnpackVersion] = f.unpackVersion;
    h[kAtMethod] = f.method;
    store16(h + kAtNameSize, f.nameSize);
    store32(h + kAtAttributes, f.attributes);
}

void sealBlockHeader(uint8_t* bytes, size_t size) {
    // The sum starts after the CRC field itself and runs to size, so it must come last, once every
    // field and the name are in place.
    store16(bytes + kAtHeaderCrc, crc32Of(bytes + kAtBlockType, size - kAtBlockType) & 0xFFFF);
}

}  // namespace archive
