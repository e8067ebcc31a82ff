// Building canonical Huffman decode tables, the reference comparison tree, and
// the code assignment an encoder needs.
#include "archive/huffman.h"

#include <cstring>

namespace archive {

void buildHuffmanTable(const uint8_t* lengths, HuffmanTable& table, uint32_t count) {
    if (count > kMaxHuffmanSymbols) count = kMaxHuffmanSymbols;
    uint32_t lengthCount[16] = {};
    for (uint32_t i = 0; i < count; ++i) lengthCount[lengths[i] & 15] += 1;
    lengthCount[0] = 0;

    // n counts, in units of the current length, the codes of this length and
    // shorter (times two); over-subscribed lengths push limits past 0xFFFF.
    uint32_t next[16];
    uint32_t n = 0;
    table.limits[0] = 0;
    table.firstIndex[0] = 0;
    for (uint32_t length = 1; length <= kMaxCodeLength; ++length) {
        n = 2 * (n + lengthCount[length]);
        uint32_t limit = n << (15 - length);
        table.limits[length] = limit > 0xFFFF ? 0xFFFF : limit;
        table.firstIndex[length] = table.firstIndex[length - 1] + lengthCount[length - 1];
        next[length] = table.firstIndex[length];
    }

    // Slots no code fills stay 0, so a stray index decodes the same whatever
    // table was built here before.
    std::memset(table.symbols, 0, sizeof table.symbols);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t length = lengths[i] & 15;
        if (length != 0) table.symbols[next[length]++] = uint16_t(i);
    }
    table.symbolCount = count;

    // Lookup: the limits are multiples of 2^(16 - L) (or 0xFFFF, above every
    // 16-bit value with bit 0 clear), so codes of length L <= kHuffmanLookupBits
    // decide the same for every value of an aligned run of 2^(16 - bits) values.
    // The prefixes of length L run from limits[L - 1] to limits[L], each index
    // for 2^(kHuffmanLookupBits - L) of them.
    constexpr uint32_t shift = 16 - kHuffmanLookupBits;
    constexpr uint32_t prefixes = 1u << kHuffmanLookupBits;
    uint32_t prefix = 0;
    for (uint32_t length = 1; length <= kHuffmanLookupBits && prefix < prefixes; ++length) {
        uint32_t end = (table.limits[length] + (1u << shift) - 1) >> shift;
        if (end > prefixes) end = prefixes;
        const uint32_t run = 1u << (kHuffmanLookupBits - length);
        for (uint32_t index = table.firstIndex[length]; prefix < end; prefix += run, ++index) {
            uint32_t symbol = index < table.symbolCount ? table.symbols[index] : table.symbols[0];
            uint16_t entry = uint16_t((symbol << 4) | length);
            fillLookupRun(table.lookup + prefix, entry, run);
        }
    }
    if (prefix < prefixes) std::memset(table.lookup + prefix, 0, (prefixes - prefix) * sizeof table.lookup[0]);
}

HuffmanSymbol decodeHuffmanBitsByTree(const HuffmanTable& table, uint32_t bits) {
    const uint32_t* l = table.limits;
    uint32_t v = bits & 0xFFFE;
    uint32_t length;
    if (v < l[8]) {
        if (v < l[4]) {
            if (v < l[2]) length = v < l[1] ? 1 : 2;
            else length = v < l[3] ? 3 : 4;
        } else {
            if (v < l[6]) length = v < l[5] ? 5 : 6;
            else length = v < l[7] ? 7 : 8;
        }
    } else {
        if (v < l[12]) {
            if (v < l[10]) length = v < l[9] ? 9 : 10;
            else length = v < l[11] ? 11 : 12;
        } else {
            if (v < l[14]) length = v < l[13] ? 13 : 14;
            else length = 15;
        }
    }
    uint32_t index = table.firstIndex[length] + ((v - l[length - 1]) >> (16 - length));
    if (index >= table.symbolCount) index = 0;
    return {table.symbols[index], length};
}

void buildCanonicalCodes(const uint8_t* lengths, uint32_t count, uint16_t* codes) {
    uint32_t lengthCount[16] = {};
    for (uint32_t i = 0; i < count; ++i) lengthCount[lengths[i] & 15] += 1;
    lengthCount[0] = 0;
    uint32_t nextCode[16] = {};
    uint32_t code = 0;
    for (uint32_t length = 1; length <= kMaxCodeLength; ++length) {
        code = (code + lengthCount[length - 1]) << 1;
        nextCode[length] = code;
    }
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t length = lengths[i] & 15;
        codes[i] = length ? uint16_t(nextCode[length]++) : 0;
    }
}

}  // namespace archive
