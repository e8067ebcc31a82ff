// CRC-32 of the reflected polynomial 0xEDB88320 (start 0xFFFFFFFF, final
// inversion): the checksum of every entry's unpacked bytes, and a table of 256
// fixed words the archive cipher mixes into its keys.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace archive {

using CrcTable = std::array<uint32_t, 256>;

// The standard table: entry 1 is 0x77073096, entry 128 0xEDB88320, entry 255 0x2D02EF8D.
constexpr CrcTable buildCrcTable() {
    CrcTable table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        table[i] = c;
    }
    return table;
}

// Built once at compile time; it never changes.
inline constexpr CrcTable crcTable = buildCrcTable();

// Continues a CRC-32 over more bytes, zlib style: start with crc = 0, pass the
// previous result to continue. crc32Update(0, "123456789", 9) == 0xCBF43926.
uint32_t crc32Update(uint32_t crc, const void* data, size_t sizeBytes);

inline uint32_t crc32Of(const void* data, size_t sizeBytes) { return crc32Update(0, data, sizeBytes); }

// The ways crc32Update may take, the fastest the processor has being chosen
// once: slice tables, or carry-less multiplication on 128-bit or 512-bit
// registers. For tests, which compare them.
enum class CrcMethod { Slices, Fold128, Fold512 };
bool crcMethodAvailable(CrcMethod method);
uint32_t crc32UpdateUsing(CrcMethod method, uint32_t crc, const void* data, size_t sizeBytes);

}  // namespace archive
