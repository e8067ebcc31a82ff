// Huffman code lengths and code-table headers for the RAR 2.x writer.
//
// A table read starts with a 2-bit header (bit 1: audio tables follow; bit 0:
// lengths are coded as changes to the previous table's), for audio 2 more bits
// of channel count - 1, then 19 four-bit lengths of the pre-code, then every
// code length through the pre-code: 0..15 a length (as (new - previous) & 15
// in change mode), 16 "repeat the last length 3..6 times" (2 extra bits), 17
// "3..10 zeros" (3 extra bits), 18 "11..138 zeros" (7 extra bits). Run symbols
// write absolute values in both modes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "archive/lz_tables.h"
#include "archive/writer_bits.h"

namespace archive {

// Code lengths of at most maxLength bits (at most 15) minimising the sum of
// frequency x length (package-merge). Symbols of frequency 0 get length 0. The
// code is always complete (Kraft sum exactly 1) and has at least two symbols:
// when fewer than two symbols occur, the lowest unused ones are added, so
// strict decoders that refuse incomplete codes accept every table we write.
void buildLimitedCodeLengths(const uint32_t* frequencies, uint32_t count, uint32_t maxLength, uint8_t* lengths);

// Sum of frequency x length.
uint64_t codedBits(const uint32_t* frequencies, const uint8_t* lengths, uint32_t count);

// One table read as the decoder sees it: LZ (374 lengths: main, distance,
// repeat-length) or audio (channelCount x 257 lengths).
struct CodeTableSet {
    bool audio = false;
    uint32_t channelCount = 1;  // 1..4, audio only
    uint32_t count = 0;         // lengths used: 374 or channelCount x 257
    uint8_t lengths[kMaxTableLengths] = {};
};

// The decoder's previousLengths after a table read, and how many of them that
// read defined. A read defines only as many lengths as it codes; what a decoder
// holds past them is not fixed by the format, so change mode is used only when
// the new table codes no more lengths than the last one did.
struct PreviousLengths {
    uint8_t lengths[kMaxTableLengths] = {};
    uint32_t definedCount = 0;  // 0 at the start of a stream
};

// Bits the table header would take, in its shorter mode.
size_t codeTablesBits(const CodeTableSet& tables, const PreviousLengths& previous);

// Writes the header in its shorter mode and records it in previous.
void writeCodeTables(BitWriter& out, const CodeTableSet& tables, PreviousLengths& previous);

}  // namespace archive
