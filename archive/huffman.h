// Canonical Huffman codes of the RAR 2.x method. A table is given as one code
// length (0..15, 0 = no code) per symbol; codes are assigned shortest first and,
// within one length, by symbol value, and are read most significant bit first.
//
// Decoding looks at the next 16 bits of input, left-justified. limits[L] is the
// 16-bit value below which codes of length at most L lie (capped at 0xFFFF); the
// length is the smallest L (1..14) with value < limits[L], else 15, and the
// symbol's index in `symbols` follows from firstIndex[L]. An index at or past
// symbolCount (possible with incomplete or over-subscribed lengths) gives
// symbols[0]. decodeHuffmanBits answers from a lookup table of the first
// kHuffmanLookupBits bits and falls back to the limits for longer codes; it gives
// exactly the symbol and length of the comparison tree decodeHuffmanBitsByTree.
#pragma once

#include <cstddef>
#include <cstdint>

namespace archive {

inline constexpr uint32_t kMaxHuffmanSymbols = 298;  // the largest alphabet (main table)
inline constexpr uint32_t kMaxCodeLength = 15;
inline constexpr uint32_t kHuffmanLookupBits = 10;

struct HuffmanTable {
    uint32_t symbolCount;                  // symbols of the alphabet
    uint32_t limits[16];                   // limits[0] = 0
    uint32_t firstIndex[16];               // index in symbols of each length's first symbol
    uint16_t symbols[kMaxHuffmanSymbols];  // coded symbols by length, then value; the rest 0
    // lookup[v >> 6] for a 16-bit value v: (symbol << 4) | length when the code's
    // length is at most kHuffmanLookupBits, else 0 (decode through the limits).
    uint16_t lookup[1u << kHuffmanLookupBits];
};
static_assert(kMaxHuffmanSymbols < (1u << 12), "lookup entries keep the symbol in 12 bits");
static_assert(kHuffmanLookupBits <= 16 - 6, "lookup entries cover aligned runs of at least 64 values");

struct HuffmanSymbol {
    uint32_t symbol;
    uint32_t length;  // bits the code takes
};

// Writes n copies of value from dst on. The lookups are filled by runs of one
// code, most of them many entries long: stored 8 and 32 bytes at a time, a
// table fills several times faster than entry by entry.
template <typename T>
inline void fillLookupRun(T* dst, T value, uint32_t n) {
    static_assert(sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8, "entries of 2, 4 or 8 bytes");
    const size_t bytes = size_t(n) * sizeof(T);
    if (bytes < 8 || bytes % 8 != 0) {
        for (uint32_t i = 0; i < n; ++i) dst[i] = value;
        return;
    }
    uint64_t pattern = uint64_t(value);
    if (sizeof(T) == 2) pattern *= 0x0001000100010001ull;
    if (sizeof(T) == 4) pattern *= 0x0000000100000001ull;
    uint8_t* p = reinterpret_cast<uint8_t*>(dst);
    size_t i = 0;
    for (; i + 32 <= bytes; i += 32) {
        __builtin_memcpy(p + i, &pattern, 8);
        __builtin_memcpy(p + i + 8, &pattern, 8);
        __builtin_memcpy(p + i + 16, &pattern, 8);
        __builtin_memcpy(p + i + 24, &pattern, 8);
    }
    for (; i < bytes; i += 8) __builtin_memcpy(p + i, &pattern, 8);
}

// Builds the table for count lengths (count at most kMaxHuffmanSymbols).
void buildHuffmanTable(const uint8_t* lengths, HuffmanTable& table, uint32_t count);

// The symbol at the front of `bits`: the next 16 input bits, most significant
// first (bit 0 is ignored, as the format's decoder masks it).
inline HuffmanSymbol decodeHuffmanBitsSlow(const HuffmanTable& table, uint32_t bits);
inline HuffmanSymbol decodeHuffmanBits(const HuffmanTable& table, uint32_t bits) {
    uint32_t entry = table.lookup[(bits & 0xFFFF) >> (16 - kHuffmanLookupBits)];
    if (entry != 0) return {entry >> 4, entry & 15};
    return decodeHuffmanBitsSlow(table, bits);
}

// Lengths above kHuffmanLookupBits: search the limits from there on.
inline HuffmanSymbol decodeHuffmanBitsSlow(const HuffmanTable& table, uint32_t bits) {
    uint32_t v = bits & 0xFFFE;
    uint32_t length = kHuffmanLookupBits + 1;
    while (length < kMaxCodeLength && v >= table.limits[length]) ++length;
    uint32_t index = table.firstIndex[length] + ((v - table.limits[length - 1]) >> (16 - length));
    if (index >= table.symbolCount) index = 0;
    return {table.symbols[index], length};
}

// The reference decoder: the fixed tree of four comparisons on limits.
HuffmanSymbol decodeHuffmanBitsByTree(const HuffmanTable& table, uint32_t bits);

// For encoders: the code of every symbol (lengths[i] bits, most significant
// first, 0 where lengths[i] is 0), as the decoder above reads it.
void buildCanonicalCodes(const uint8_t* lengths, uint32_t count, uint16_t* codes);

}  // namespace archive
