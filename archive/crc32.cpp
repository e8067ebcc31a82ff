// CRC-32, eight bytes per step: slice tables derived from crcTable.
#include "archive/crc32.h"

namespace archive {

namespace {

// slices[k][b]: the CRC contribution of byte b followed by k zero bytes.
constexpr std::array<CrcTable, 8> buildSliceTables() {
    std::array<CrcTable, 8> slices{};
    slices[0] = crcTable;
    for (int k = 1; k < 8; ++k)
        for (int b = 0; b < 256; ++b) {
            uint32_t prev = slices[k - 1][b];
            slices[k][b] = (prev >> 8) ^ crcTable[prev & 0xFF];
        }
    return slices;
}

constexpr std::array<CrcTable, 8> sliceTables = buildSliceTables();

}  // namespace

uint32_t crc32Update(uint32_t crc, const void* data, size_t sizeBytes) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    uint32_t c = ~crc;
    while (sizeBytes >= 8) {
        uint32_t lo = c ^ (uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
        c = sliceTables[7][lo & 0xFF] ^ sliceTables[6][(lo >> 8) & 0xFF] ^ sliceTables[5][(lo >> 16) & 0xFF] ^
            sliceTables[4][lo >> 24] ^ sliceTables[3][p[4]] ^ sliceTables[2][p[5]] ^ sliceTables[1][p[6]] ^
            sliceTables[0][p[7]];
        p += 8;
        sizeBytes -= 8;
    }
    while (sizeBytes--) c = crcTable[(c ^ *p++) & 0xFF] ^ (c >> 8);
    return ~c;
}

}  // namespace archive
