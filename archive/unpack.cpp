// The RAR 2.x decompressor: Huffman-coded LZ77 over a 1 MB circular window,
// with a multimedia mode whose symbols feed the audio predictor.
//
// Input bits are taken most significant first from an 8192-byte buffer that is
// refilled 8160 bytes at a time, the last 32 bytes carried to its front. A
// stream starts with a table header (2 bits: audio mode, keep lengths; audio
// adds 2 bits of channel count - 1), 19 pre-code lengths of 4 bits, then the
// code lengths of the mode's tables through the pre-code (lz_tables.h). LZ
// symbols are literals, matches (new, repeated, old-distance, short) or a switch
// to new tables; audio symbols are predictor differences or a table switch.
// Decoded bytes go to the window and are flushed to the output in large
// chunks, each time the writer comes within 270 bytes (longer than the longest
// match) of bytes not yet flushed. The wanted entry is decoded straight into
// its output block instead, with the same result (see that section), and so
// is an entry before it in a solid stream, into a scratch block.
//
// Sections: bit input, code tables, window and output, the wanted entry
// decoded in place, the pass loop.
#include <sys/mman.h>
#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "archive/crc32.h"
#include "archive/reader_internal.h"

namespace archive {

namespace {

// Refill thresholds: each leaves enough bytes in the buffer for the longest
// step that follows it (a whole match, a table header with its pre-code, one
// code length with its run bits), so no read passes kInputBufferBytes.
constexpr uint32_t kRefillBeforeSymbol = 8162;
constexpr uint32_t kRefillBeforeTables = 8167;
constexpr uint32_t kRefillBeforeLength = 8187;
constexpr uint32_t kFlushMargin = 270;
constexpr uint32_t kFirstOutputBytes = 64 * 1024;

// ---- bit input -----------------------------------------------------------------

// The next 16 bits, left-justified, without consuming them.
inline uint32_t peekBits(const UnpackState& u) {
    const uint8_t* b = u.inputBuffer + u.inputPos;
    uint32_t v = (uint32_t(b[0]) << 16) | (uint32_t(b[1]) << 8) | uint32_t(b[2]);
    return (v >> (8 - u.inputBit)) & 0xFFFF;
}

inline void skipBits(UnpackState& u, uint32_t n) {
    u.inputBit += n;
    u.inputPos += u.inputBit >> 3;
    u.inputBit &= 7;
}

// An extra-bits field of n bits (0..16).
inline uint32_t readExtraBits(UnpackState& u, uint32_t n) {
    if (n == 0) return 0;
    uint32_t v = peekBits(u) >> (16 - n);
    skipBits(u, n);
    return v;
}

inline uint32_t decodeSymbol(UnpackState& u, const HuffmanTable& table) {
    HuffmanSymbol s = decodeHuffmanBits(table, peekBits(u));
    skipBits(u, s.length);
    return s.symbol;
}

// Bits consumed beyond the real bytes of the entry's packed data: the stream
// is cut short or damaged, and what follows would decode stale buffer bytes.
inline bool pastInputEnd(const UnpackState& u) {
    return u.inputPos > u.inputEnd || (u.inputPos == u.inputEnd && u.inputBit > 0);
}

}  // namespace

void refillInput(ReaderState& reader) {
    UnpackState& u = reader.unpack;
    constexpr uint32_t carryFrom = kInputBufferBytes - kInputCarryBytes;
    std::memmove(u.inputBuffer, u.inputBuffer + carryFrom, kInputCarryBytes);
    u.inputPos &= kInputCarryBytes - 1;
    uint32_t carriedReal = u.inputEnd > carryFrom ? u.inputEnd - carryFrom : 0;
    uint32_t r = readPackedBytes(reader, u.inputBuffer + kInputCarryBytes, carryFrom);
    if (r > 0) {
        u.inputTop = r + kInputCarryBytes;
        u.inputEnd = r + kInputCarryBytes;
    } else {
        u.inputTop = u.inputPos;
        u.inputEnd = carriedReal;
    }
}

// ---- code tables ---------------------------------------------------------------

// Fast entries, one per leading kHuffmanLookupBits bits; 0 for a longer code.
// In every entry bits 0-4 are the bits to consume: the code's, and for a
// match part its extra bits too; bit 5 is clear, so a 64-bit shift by the
// entry takes exactly those. A match part (new match, repeat length,
// distance) holds in bits 8-13 its code length and in bits 14-19 63 minus its
// extra bits: the shifts that read the extra value from the bits as they were
// before the entry was consumed.
// Main: a literal sets bit 31 and holds its byte in bits 8-15; a new match
// sets bit 30 and holds its length base + 3 in bits 20-27; symbols 256 to 269
// hold the symbol in bits 16-24. Repeat length: base + 2 in bits 20-27.
// Distance (64 bits): base + 1 in bits 32-63.
constexpr uint32_t kFastLiteral = 1u << 31;
constexpr uint32_t kFastNewMatch = 1u << 30;

constexpr uint32_t matchPartFields(uint32_t codeLength, uint32_t extraBits) {
    return (codeLength + extraBits) | codeLength << 8 | (63 - extraBits) << 14;
}

// The extra value of a match part, from the bits before it was consumed.
inline uint32_t extraValue(uint64_t bits, uint32_t entry) {
    return uint32_t(((bits << ((entry >> 8) & 63)) >> ((entry >> 14) & 63)) >> 1);
}

inline uint32_t mainFastEntry(uint32_t symbol, uint32_t length) {
    if (symbol < 256) return kFastLiteral | symbol << 8 | length;
    if (symbol >= kSymbolMatch) {
        uint32_t j = symbol - kSymbolMatch;
        return kFastNewMatch | matchPartFields(length, lengthExtraBits[j]) | (uint32_t(lengthBase[j]) + 3) << 20;
    }
    return symbol << 16 | length;
}

inline uint64_t distanceFastEntry(uint32_t symbol, uint32_t length) {
    return matchPartFields(length, distanceExtraBits[symbol]) | uint64_t(distanceBase[symbol] + 1) << 32;
}

inline uint32_t repeatLengthFastEntry(uint32_t symbol, uint32_t length) {
    return matchPartFields(length, lengthExtraBits[symbol]) | (uint32_t(lengthBase[symbol]) + 2) << 20;
}

// A lookup holds each short code's entry over an aligned run of
// 2^(kHuffmanLookupBits - length) prefixes (huffman.cpp); the fast table gets
// entryOf(symbol, length) over the same runs, and 0 where the code is longer.
template <typename Entry, typename EntryOf>
void fillFastByRuns(const HuffmanTable& table, Entry* fast, EntryOf entryOf) {
    constexpr uint32_t prefixes = 1u << kHuffmanLookupBits;
    for (uint32_t p = 0; p < prefixes;) {
        uint32_t e = table.lookup[p];
        if (e == 0) {
            fast[p++] = 0;
            continue;
        }
        uint32_t length = e & 15;
        Entry value = entryOf(e >> 4, length);
        uint32_t end = p + (1u << (kHuffmanLookupBits - length));
        if (end > prefixes) end = prefixes;
        fillLookupRun(fast + p, value, end - p);
        p = end;
    }
}

static void buildFastTables(UnpackState& u) {
    fillFastByRuns(u.mainTable, u.mainFast, mainFastEntry);
    fillFastByRuns(u.distanceTable, u.distanceFast, distanceFastEntry);
    fillFastByRuns(u.repeatLengthTable, u.repeatLengthFast, repeatLengthFastEntry);
}

void readCodeTables(ReaderState& reader) {
    UnpackState& u = reader.unpack;
    if (u.inputPos > kRefillBeforeTables) refillInput(reader);

    uint32_t header = peekBits(u);
    u.audioMode = (header & kTableHeaderAudio) != 0;
    if (!(header & kTableHeaderKeepLengths)) std::memset(u.previousLengths, 0, sizeof u.previousLengths);
    skipBits(u, 2);

    uint32_t count;
    if (u.audioMode) {
        u.channelCount = ((header >> 12) & 3) + 1;
        if (u.currentChannel >= u.channelCount) u.currentChannel = 0;
        skipBits(u, 2);
        count = u.channelCount * kAudioSymbols;
    } else {
        count = kLzTableLengths;
    }

    uint8_t preLengths[kPreCodeSymbols];
    for (uint32_t i = 0; i < kPreCodeSymbols; ++i) {
        preLengths[i] = uint8_t(peekBits(u) >> 12);
        skipBits(u, 4);
    }
    buildHuffmanTable(preLengths, u.preCodeTable, kPreCodeSymbols);

    // Lengths past count stay 0: they become previous lengths only for a later
    // table that reads more of them.
    uint8_t lengths[kMaxTableLengths] = {};
    for (uint32_t i = 0; i < count;) {
        if (u.inputPos > kRefillBeforeLength) refillInput(reader);
        uint32_t s = decodeSymbol(u, u.preCodeTable);
        if (s < 16) {
            lengths[i] = uint8_t((s + u.previousLengths[i]) & 15);
            ++i;
            continue;
        }
        uint32_t run;
        uint8_t value = 0;
        if (s == 16) {
            run = (peekBits(u) >> 14) + 3;
            skipBits(u, 2);
            value = i > 0 ? lengths[i - 1] : 0;  // a damaged stream may open with a repeat
        } else if (s == 17) {
            run = (peekBits(u) >> 13) + 3;
            skipBits(u, 3);
        } else {
            run = (peekBits(u) >> 9) + 11;
            skipBits(u, 7);
        }
        for (; run > 0 && i < count; --run) lengths[i++] = value;
    }

    if (u.audioMode) {
        for (uint32_t c = 0; c < u.channelCount; ++c)
            buildHuffmanTable(lengths + c * kAudioSymbols, u.audioTables[c], kAudioSymbols);
    } else {
        buildHuffmanTable(lengths, u.mainTable, kMainSymbols);
        buildHuffmanTable(lengths + kDistanceTableStart, u.distanceTable, kDistanceSymbols);
        buildHuffmanTable(lengths + kRepeatLengthTableStart, u.repeatLengthTable, kRepeatLengthSymbols);
        buildFastTables(u);
    }
    std::memcpy(u.previousLengths, lengths, sizeof lengths);
}

// New tables may follow the last symbol of an entry; a following solid entry
// decodes with them.
void readTrailingTables(ReaderState& reader) {
    UnpackState& u = reader.unpack;
    if (u.inputTop < u.inputPos + 5) return;
    if (u.audioMode) {
        if (decodeSymbol(u, u.audioTables[u.currentChannel & 3]) == kAudioSymbolNewTables) readCodeTables(reader);
    } else {
        if (decodeSymbol(u, u.mainTable) == kSymbolNewTables) readCodeTables(reader);
    }
}

// ---- window and output -----------------------------------------------------------

namespace {

// A large block is taken aligned to 2 MiB and offered to the kernel for huge
// pages: filling 16 MiB through 4 KiB pages costs some 4,000 page faults, a
// measurable part of a whole `cat` of such an entry.
constexpr uint64_t kHugePageBytes = 2u << 20;

void* allocateBlock(uint64_t size) {
    if (size < 2 * kHugePageBytes) return std::malloc(size_t(size));
    uint64_t rounded = (size + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
    void* block = std::aligned_alloc(size_t(kHugePageBytes), size_t(rounded));
    if (block) madvise(block, size_t(rounded), MADV_HUGEPAGE);  // only advice: failure changes nothing
    return block;
}

// Room for `needed` bytes in the output block: it at least doubles, starts at
// `first` bytes, and is never made larger than `limit` (unless needed is).
bool growOutput(ReaderState& reader, uint64_t needed, uint64_t limit, uint64_t first) {
    if (needed <= reader.outputCapacity && reader.outputBlock) return true;
    uint64_t grown = uint64_t(reader.outputCapacity) * 2;
    if (grown < first) grown = first;
    if (grown > limit) grown = limit;
    if (grown < needed) grown = needed;
    if (grown == 0) grown = 1;  // an empty entry still gets a block of its own
    void* block = reader.outputBlock ? std::realloc(reader.outputBlock, size_t(grown)) : allocateBlock(grown);
    if (!block) {
        reader.outOfMemory = true;
        return false;
    }
    reader.outputBlock = static_cast<uint8_t*>(block);
    reader.outputCapacity = uint32_t(grown);
    return true;
}

// Room for `needed` output bytes (never more than the unpacked size: the
// caller has checked). Grows geometrically so a large entry copies few times.
bool reserveOutput(ReaderState& reader, uint32_t needed) {
    return growOutput(reader, needed, reader.fileHeader.unpackedSize, kFirstOutputBytes);
}

}  // namespace

bool reserveEntryOutput(ReaderState& reader, uint32_t needed) { return reserveOutput(reader, needed); }

void flushWindow(ReaderState& reader) {
    UnpackState& u = reader.unpack;
    // Writes since the last flush cover flushPos..unpackPos; a span that wraps
    // has touched the whole window.
    if (u.unpackPos < u.flushPos) u.windowDirtyBytes = kWindowBytes;
    else if (u.unpackPos > u.windowDirtyBytes) u.windowDirtyBytes = u.unpackPos;
    if (reader.entryFound) {
        uint32_t n = (u.unpackPos - u.flushPos) & kWindowMask;
        if (uint64_t(reader.outputWritten) + n > reader.fileHeader.unpackedSize) {
            // More bytes than the entry holds: the stream is inconsistent.
            // This chunk is dropped and decoding ends.
            reader.unpackRemaining = -1;
            reader.outputOverflow = true;
        } else if (n > 0 && reader.streamOutput) {
            uint32_t first = kWindowBytes - u.flushPos;
            if (first > n) first = n;
            const uint8_t* spans[2] = {u.window + u.flushPos, u.window};
            uint32_t sizes[2] = {first, n - first};
            for (int i = 0; i < 2 && !reader.streamFailed; ++i) {
                if (sizes[i] == 0) continue;
                reader.outputCrc = crc32Update(reader.outputCrc, spans[i], sizes[i]);
                if (!reader.streamOutput(reader.streamContext, spans[i], sizes[i])) reader.streamFailed = true;
            }
            reader.outputWritten += n;
            reader.outputCrcBytes = reader.outputWritten;
            if (reader.streamFailed) reader.unpackRemaining = -1;
        } else if (n > 0) {
            if (!reserveOutput(reader, reader.outputWritten + n)) {
                reader.unpackRemaining = -1;
            } else {
                uint8_t* out = reader.outputBlock + reader.outputWritten;
                uint32_t first = kWindowBytes - u.flushPos;
                if (first >= n) {
                    std::memcpy(out, u.window + u.flushPos, n);
                } else {
                    std::memcpy(out, u.window + u.flushPos, first);
                    std::memcpy(out + first, u.window, n - first);
                }
                reader.outputWritten += n;
            }
        }
    }
    u.flushPos = u.unpackPos;
}

namespace {

// Clears what a stale window holds, before the window's first use.
void clearStaleWindow(UnpackState& u) {
    if (!u.windowStale) return;
    std::memset(u.window, 0, u.windowDirtyBytes);
    u.windowDirtyBytes = 0;
    u.windowStale = false;
}

// Copies a match forward byte by byte (a distance shorter than the length
// repeats the latest bytes); a block copy where source and target neither
// overlap nor wrap gives the same bytes.
inline void copyMatch(UnpackState& u, uint32_t distance, uint32_t length) {
    uint8_t* w = u.window;
    uint32_t dst = u.unpackPos;
    uint32_t src = (dst - distance) & kWindowMask;
    uint32_t gap = (dst - src) & kWindowMask;
    if (gap >= length && kWindowBytes - gap >= length && src + length <= kWindowBytes &&
        dst + length <= kWindowBytes) {
        std::memcpy(w + dst, w + src, length);
        u.unpackPos = (dst + length) & kWindowMask;
        return;
    }
    for (uint32_t i = 0; i < length; ++i) {
        w[dst] = w[src];
        dst = (dst + 1) & kWindowMask;
        src = (src + 1) & kWindowMask;
    }
    u.unpackPos = dst;
}

}  // namespace

// ---- before each symbol ------------------------------------------------------------

// False when the packed data is used up (the entry is marked exhausted); else
// the buffer is refilled when the next symbol might run past it.
static inline bool readyForSymbol(ReaderState& reader) {
    UnpackState& u = reader.unpack;
    if (pastInputEnd(u)) {
        u.inputExhausted = true;
        return false;
    }
    if (u.inputPos > kRefillBeforeSymbol) refillInput(reader);
    return true;
}

// ---- one symbol the careful way ----------------------------------------------------
//
// Both loops below take symbols one at a time this way where the fast loop
// cannot: the window loop always, the in-place loop at limits and special
// symbols. The step keeps the match history and reads new tables itself; the
// caller stores the byte or copies the match.

namespace {

struct CarefulStep {
    enum Kind { Byte, Match, Tables } kind;
    uint8_t value;      // byte
    uint32_t length;    // match
    uint32_t distance;  // match
};

inline CarefulStep decodeCarefulSymbol(ReaderState& reader) {
    UnpackState& u = reader.unpack;
    if (u.audioMode) {
        uint32_t s = decodeSymbol(u, u.audioTables[u.currentChannel & 3]);
        if (s == kAudioSymbolNewTables) {
            readCodeTables(reader);
            return {CarefulStep::Tables, 0, 0, 0};
        }
        uint8_t value = decodeAudioByte(u.audio, u.currentChannel, s);
        if (++u.currentChannel >= u.channelCount) u.currentChannel = 0;
        return {CarefulStep::Byte, value, 0, 0};
    }
    uint32_t s = decodeSymbol(u, u.mainTable);
    if (s < 256) return {CarefulStep::Byte, uint8_t(s), 0, 0};
    uint32_t length;
    uint32_t distance;
    if (s >= kSymbolMatch) {
        uint32_t j = s - kSymbolMatch;
        length = lengthBase[j] + 3 + readExtraBits(u, lengthExtraBits[j]);
        uint32_t d = decodeSymbol(u, u.distanceTable);
        distance = distanceBase[d] + 1 + readExtraBits(u, distanceExtraBits[d]);
        length += newMatchBonus(distance);
    } else if (s == kSymbolRepeatMatch) {
        length = u.lastLength;
        distance = u.lastDistance;
    } else if (s < kSymbolShortMatch) {
        distance = u.oldDistances[(u.oldDistIndex - (s - kSymbolRepeatMatch)) & 3];
        uint32_t r = decodeSymbol(u, u.repeatLengthTable);
        length = lengthBase[r] + 2 + readExtraBits(u, lengthExtraBits[r]) + earlierMatchBonus(distance);
    } else if (s < kSymbolNewTables) {
        uint32_t j = s - kSymbolShortMatch;
        distance = shortDistanceBase[j] + 1 + readExtraBits(u, shortDistanceExtraBits[j]);
        length = 2;
    } else {
        readCodeTables(reader);
        return {CarefulStep::Tables, 0, 0, 0};
    }
    u.oldDistances[u.oldDistIndex & 3] = distance;
    u.oldDistIndex += 1;
    u.lastDistance = distance;
    u.lastLength = length;
    return {CarefulStep::Match, 0, length, distance};
}

}  // namespace

// ---- the wanted entry, decoded in place ---------------------------------------------
//
// The wanted entry's bytes are decoded straight into its output block, which
// then serves as the window: every byte the entry has produced so far is in
// it, and matches reaching back before the entry's first byte read the window
// as it was when the entry began (the stream's earlier bytes, or zeros). The
// window's positions and flushes are kept as if the bytes went through it, so
// what is delivered, an overflowing last chunk included, is exactly what the
// window would have delivered; afterwards the window receives the entry's last
// megabyte for a solid stream that goes on.

namespace {

// Room past the produced bytes: a whole match begun just before the limit,
// and the 32-byte steps of a copy, which may write up to 31 bytes past its end.
constexpr uint32_t kDirectSlack = 512;
// A flush is due when this many bytes are unflushed (270 short of the window).
constexpr uint32_t kFlushDueBytes = kWindowBytes - kFlushMargin + 1;

inline uint64_t loadBigEndian64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return __builtin_bswap64(v);
}

struct DirectOutput {
    uint32_t startPos;      // window position of the entry's first byte
    uint32_t produced;      // bytes in the output block, flushed or not
    uint64_t firstReserve;  // the block's first size: as much as the entry can plausibly need
};

// The most bytes one packed byte can stand for: a 1-bit code repeating the
// last match of up to 260 bytes, eight times.
constexpr uint64_t kMostBytesPerPackedByte = 8 * 260;
// The first block is never larger than this, whatever the header says; past
// it the block grows as bytes are produced.
constexpr uint64_t kMostFirstReserve = 256u << 20;

// The first block for the entry: all of it at once when its header is
// plausible, judged by the packed bytes the archive really holds after the
// entry's start, so that a damaged header costs only what decodes.
uint64_t firstReserve(const ReaderState& reader) {
    uint64_t packed = reader.fileHeader.packedSize;
    const ArchiveInput& input = *reader.input;
    uint64_t total = input.sizeBytes;
    struct stat st;
    if (input.file) total = fstat(fileno(input.file), &st) == 0 ? uint64_t(st.st_size) : 0;
    uint64_t start = uint64_t(reader.blockStart) + reader.fileHeader.headerSize;
    uint64_t left = total > start ? total - start : 0;
    if (packed > left) packed = left;
    uint64_t reserve = packed * kMostBytesPerPackedByte + kFirstOutputBytes;
    return reserve < kMostFirstReserve ? reserve : kMostFirstReserve;
}

bool reserveDirect(ReaderState& reader, const DirectOutput& d, uint64_t needed) {
    return growOutput(reader, needed, uint64_t(reader.fileHeader.unpackedSize) + kDirectSlack, d.firstReserve);
}

// The flush the window would make now: the bytes since the last one become
// output, unless they would pass the entry's size.
void flushDirect(ReaderState& reader, const DirectOutput& d) {
    UnpackState& u = reader.unpack;
    uint32_t unpackPos = (d.startPos + d.produced) & kWindowMask;
    if (unpackPos < u.flushPos) u.windowDirtyBytes = kWindowBytes;
    else if (unpackPos > u.windowDirtyBytes) u.windowDirtyBytes = unpackPos;
    uint32_t n = (unpackPos - u.flushPos) & kWindowMask;
    if (uint64_t(reader.outputWritten) + n > reader.fileHeader.unpackedSize) {
        reader.unpackRemaining = -1;
        reader.outputOverflow = true;
    } else {
        reader.outputWritten += n;
    }
    u.flushPos = unpackPos;
}

// A match into the output; sources before the entry's first byte come from the window.
void copyDirectSlow(ReaderState& reader, DirectOutput& d, uint32_t distance, uint32_t length) {
    uint8_t* out = reader.outputBlock;
    const uint8_t* window = reader.unpack.window;
    // Distance 0 (only in a damaged stream) copies a window position onto
    // itself: the byte written there a whole window ago.
    uint32_t back = distance == 0 ? kWindowBytes : distance;
    if (back > d.produced) clearStaleWindow(reader.unpack);  // reaches before the entry
    for (uint32_t i = 0; i < length; ++i) {
        uint32_t at = d.produced + i;
        out[at] = back <= at ? out[at - back] : window[(d.startPos + at - back) & kWindowMask];
    }
    d.produced += length;
}

inline void copyDirect(uint8_t* out, uint32_t produced, uint32_t distance, uint32_t length) {
    uint8_t* dst = out + produced;
    const uint8_t* src = dst - distance;
    if (distance >= 8) {
        // The first 32 bytes in 8-byte steps whatever the length or distance
        // (most matches are shorter), so the common case has no branch to
        // mispredict; each step reads only bytes already written.
        std::memcpy(dst, src, 8);
        std::memcpy(dst + 8, src + 8, 8);
        std::memcpy(dst + 16, src + 16, 8);
        std::memcpy(dst + 24, src + 24, 8);
        if (length > 32) {
            if (distance >= 32) {
                for (uint32_t i = 32; i < length; i += 32) std::memcpy(dst + i, src + i, 32);
            } else {
                for (uint32_t i = 32; i < length; i += 8) std::memcpy(dst + i, src + i, 8);
            }
        }
    } else if (distance == 1) {
        // A run of one byte, 8 at a time (a call to memset costs more than
        // the short runs that are most of them).
        const uint64_t run = src[0] * 0x0101010101010101ull;
        for (uint32_t i = 0; i < length; i += 8) std::memcpy(dst + i, &run, 8);
    } else {
        for (uint32_t i = 0; i < length; ++i) dst[i] = src[i];
    }
}

enum class FastStop { Limit, Special };

// A new match's length bonus by distance >> 13: +1 from 0x2000, +2 from 0x40000.
constexpr uint32_t kNewMatchBonusShift = 13;
static_assert(kLongDistance2 == 1u << kNewMatchBonusShift && kLongDistance3 % kLongDistance2 == 0);
constexpr auto kNewMatchBonus = [] {
    std::array<uint8_t, (kWindowBytes >> kNewMatchBonusShift) + 1> bonus{};
    for (uint32_t i = 0; i < bonus.size(); ++i)
        bonus[i] = uint8_t(newMatchBonus(i << kNewMatchBonusShift));
    return bonus;
}();


// Where a fast loop must hand back to the careful one: the output count at
// which a flush falls due, the entry is complete or the block is full, and
// the last bit position a symbol may start at (where the careful loop would
// refill, and 8 bytes before the end of the real bytes, so every bit read is
// a real one). False when no symbol may start at all.
struct FastLimits {
    uint32_t stopAt;
    uint32_t bitLimit;
};

bool fastLimits(const ReaderState& reader, const DirectOutput& d, FastLimits& limits) {
    const UnpackState& u = reader.unpack;
    uint32_t unflushed = ((d.startPos + d.produced) - u.flushPos) & kWindowMask;
    uint64_t stop = uint64_t(d.produced) + (kFlushDueBytes - unflushed);
    if (stop > reader.fileHeader.unpackedSize) stop = reader.fileHeader.unpackedSize;
    if (stop + kDirectSlack > reader.outputCapacity) {
        uint64_t room = reader.outputCapacity > kDirectSlack ? reader.outputCapacity - kDirectSlack : 0;
        if (stop > room) stop = room;
    }
    uint32_t lastPos = kRefillBeforeSymbol;
    if (u.inputEnd < lastPos + 8) {
        if (u.inputEnd < 8) return false;
        lastPos = u.inputEnd - 8;
    }
    limits.stopAt = uint32_t(stop);
    limits.bitLimit = lastPos * 8 + 7;
    return true;
}

// Audio bytes while only bytes need doing (as for LZ below). Stops at a table
// switch or a limit.
//
// The loop takes whole frames, a byte of each channel in turn, so that each
// channel's record sits at a fixed place; it starts only on channel 0 and
// leaves a frame it cannot finish to the careful loop, which takes symbols
// one at a time. The predictor works on a copy, with the shared change in a
// local: stores to the output could otherwise alias its state and force it
// back to memory every byte. Input bits come through a 64-bit window as in
// the LZ loop below; a refill leaves at least 56 bits, enough for three
// symbols of up to 16 bits each (the lookup peeks at 16).
template <uint32_t Channels>
__attribute__((noinline)) FastStop decodeAudioFrames(ReaderState& reader, DirectOutput& d) {
    UnpackState& u = reader.unpack;
    FastLimits limits;
    if (u.currentChannel != 0 || !fastLimits(reader, d, limits)) return FastStop::Limit;
    // Each refill reads 8 bytes and moves on at most 7: a frame starting at
    // or before this reads only real bytes, and its symbols start before
    // the last position a symbol may start at.
    constexpr uint32_t kFrameReach = 7 * ((Channels - 1) / 3);
    uint32_t lastPos = limits.bitLimit >> 3;
    if (lastPos < u.inputPos + kFrameReach || limits.stopAt < Channels) return FastStop::Limit;
    const uint8_t* const frameLimit = u.inputBuffer + (lastPos - kFrameReach);
    const uint32_t frameStop = limits.stopAt - Channels;
    uint8_t* const out = reader.outputBlock;
    uint32_t produced = d.produced;
    AudioPredictor audio = u.audio;
    int32_t channelDelta = audio.channelDelta;
    uint32_t stoppedAt = 0;  // the channel whose symbol switches tables

    const uint8_t* next = u.inputBuffer + u.inputPos;
    uint64_t window = 0;
    uint32_t count = 0;  // low 6 bits: valid bits in the window
    auto refill = [&] {
        window |= loadBigEndian64(next) >> (count & 63);
        next += (~count & 63) >> 3;
        count |= 56;
    };
    refill();
    window <<= u.inputBit;
    count -= u.inputBit;
    // One byte of channel C; false at a table switch (its symbol left unread).
    auto oneByte = [&]<uint32_t C>() __attribute__((always_inline)) {
        if constexpr (C % 3 == 0) refill();
        // A lookup entry is symbol << 4 | length, 0 for a code too long for
        // the lookup: one test finds both that and the table switch (256).
        uint32_t entry = u.audioTables[C].lookup[window >> (64 - kHuffmanLookupBits)];
        HuffmanSymbol h = {entry >> 4, entry & 15};
        if (entry - 1 >= (kAudioSymbolNewTables << 4) - 1) [[unlikely]] {
            if (entry == 0) h = decodeHuffmanBitsSlow(u.audioTables[C], uint32_t(window >> 48));
            if (h.symbol == kAudioSymbolNewTables) {
                stoppedAt = C;
                return false;
            }
        }
        window <<= h.length;
        count -= h.length;
        out[produced + C] = uint8_t(stepAudioChannel<false>(audio.channels[C], channelDelta, h.symbol));
        return true;
    };
    auto oneFrame = [&]<uint32_t... C>(std::integer_sequence<uint32_t, C...>) __attribute__((always_inline)) {
        return (oneByte.template operator()<C>() && ...);
    };
    FastStop why = FastStop::Limit;
    while (next <= frameLimit && produced <= frameStop) {
        if (!oneFrame(std::make_integer_sequence<uint32_t, Channels>{})) {
            why = FastStop::Special;  // new tables: the careful loop reads them
            produced += stoppedAt;
            break;
        }
        produced += Channels;
    }
    uint32_t bitPos = uint32_t(next - u.inputBuffer) * 8 - (count & 63);
    u.inputPos = bitPos >> 3;
    u.inputBit = bitPos & 7;
    u.currentChannel = why == FastStop::Special ? stoppedAt : 0;
    audio.channelDelta = channelDelta;
    u.audio = audio;
    d.produced = produced;
    reader.unpackRemaining = int64_t(reader.fileHeader.unpackedSize) - 1 - produced;
    return why;
}

FastStop decodeAudioDirect(ReaderState& reader, DirectOutput& d) {
    switch (reader.unpack.channelCount) {
        case 1: return decodeAudioFrames<1>(reader, d);
        case 2: return decodeAudioFrames<2>(reader, d);
        case 3: return decodeAudioFrames<3>(reader, d);
        default: return decodeAudioFrames<4>(reader, d);
    }
}

// LZ symbols while only symbols need doing: the next symbol lies whole in the
// input buffer, no flush is due, the entry wants more bytes and the output
// block has room. Stops at a table switch, a match reaching before the entry,
// or a limit.
//
// The loop keeps the next symbol's table entry in hand across a copy, so the
// lookup overlaps the copy; it runs until a few bytes before stopAt (a run of
// literals writes up to kMostLiteralRun bytes without looking) and while the
// next refill reads real bytes of the buffer.
constexpr uint32_t kMostLiteralRun = 3;

// Kept out of line: on its own the loop keeps its state in registers.
__attribute__((noinline)) FastStop decodeLzDirect(ReaderState& reader, DirectOutput& d) {
    UnpackState& u = reader.unpack;
    FastLimits limits;
    if (!fastLimits(reader, d, limits)) return FastStop::Limit;
    if (limits.stopAt <= kMostLiteralRun) return FastStop::Limit;
    const uint32_t stop = limits.stopAt - kMostLiteralRun;
    // Every refill reads 8 bytes from a position checked against this, and a
    // symbol with its extra bits (at most 51 bits) starts before it: both stay
    // inside the real bytes.
    const uint32_t lastPos = limits.bitLimit >> 3;
    if (u.inputPos > lastPos) return FastStop::Limit;

    // The state the loop changes lives in locals: stores to the output could
    // otherwise alias it and force it back to memory every time. Tables are
    // read through u, whose address serves them all. The last distance is
    // always the newest of the four kept distances, so it needs no local.
    const uint8_t* const nextLimit = u.inputBuffer + lastPos;
    uint8_t* const out = reader.outputBlock;
    uint32_t produced = d.produced;
    uint32_t old[4] = {u.oldDistances[0], u.oldDistances[1], u.oldDistances[2], u.oldDistances[3]};
    uint32_t oldIndex = u.oldDistIndex;
    uint32_t lastLength = u.lastLength;
    FastStop why = FastStop::Limit;

    // A 64-bit window of input bits, most significant first: the low 6 bits
    // of `count` say how many are valid (the bits above are left as whole
    // entries were subtracted; shifts of a 64-bit value use only the low 6).
    // A refill tops it up to at least 56, enough for a whole match (15 + 5 +
    // 15 + 16 bits) or three literals; it leaves the leading bits as they
    // were, so a table entry looked up before it stays good.
    const uint8_t* next = u.inputBuffer + u.inputPos;
    uint64_t window = 0;
    uint32_t count = 0;
    auto refill = [&] {
        window |= loadBigEndian64(next) >> (count & 63);
        next += (~count & 63) >> 3;
        count |= 56;
    };
    auto consume = [&](uint32_t n) {
        window <<= n;
        count -= n;
    };
    // A fast entry's bits: its low 6 bits (bit 5 clear).
    auto consumeEntry = [&](uint32_t entry) {
        window <<= (entry & 63);
        count -= entry;
    };
    auto take = [&](uint32_t n) {  // n = 0..16 bits
        uint32_t v = uint32_t((window >> (63 - n)) >> 1);
        consume(n);
        return v;
    };
    refill();
    consume(u.inputBit);
    constexpr uint32_t kTop = 64 - kHuffmanLookupBits;
    // The next symbol's entry, looked up as soon as its bits are known. An
    // entry is good while at least kHuffmanLookupBits bits are in hand: a
    // refill only adds bits behind them.
    uint32_t e = u.mainFast[window >> kTop];

    // Symbols 256 to 269 once their code is consumed: the last match again, an
    // old distance with a new length, a short match, or new tables (distance
    // 0: the careful loop reads them). At most 15 + 5 more bits.
    auto otherSymbol = [&](uint32_t s, uint32_t& length, uint32_t& distance) __attribute__((always_inline)) {
        if (s >= kSymbolShortMatch) {
            if (s < kSymbolNewTables) {
                uint32_t j = s - kSymbolShortMatch;
                distance = shortDistanceBase[j] + 1 + take(shortDistanceExtraBits[j]);
                length = 2;
            } else {
                distance = 0;
                length = 0;
            }
        } else if (s == kSymbolRepeatMatch) {
            length = lastLength;
            distance = old[(oldIndex - 1) & 3];
        } else {
            distance = old[(oldIndex - (s - kSymbolRepeatMatch)) & 3];
            uint32_t re = u.repeatLengthFast[window >> kTop];
            if (re != 0) {
                const uint64_t lengthBits = window;
                consumeEntry(re);
                length = ((re >> 20) & 0xFF) + extraValue(lengthBits, re);
            } else {
                HuffmanSymbol x = decodeHuffmanBitsSlow(u.repeatLengthTable, uint32_t(window >> 48));
                consume(x.length);
                length = lengthBase[x.symbol] + 2 + take(lengthExtraBits[x.symbol]);
            }
            length += earlierMatchBonus(distance);
        }
    };

    while (next <= nextLimit && produced < stop) {
        refill();
        if (e & kFastLiteral) {
            // Up to kMostLiteralRun literals (10 bits each at most) from one refill.
            consumeEntry(e);
            out[produced++] = uint8_t(e >> 8);
            e = u.mainFast[window >> kTop];
            if (e & kFastLiteral) {
                consumeEntry(e);
                out[produced++] = uint8_t(e >> 8);
                e = u.mainFast[window >> kTop];
                if (e & kFastLiteral) {
                    consumeEntry(e);
                    out[produced++] = uint8_t(e >> 8);
                    e = u.mainFast[window >> kTop];
                }
            }
            continue;
        }
        // At least 56 bits in hand. A match takes at most 51; the paths that
        // may leave fewer than kHuffmanLookupBits refill before the next lookup.
        const uint64_t savedWindow = window;
        const uint32_t savedCount = count;
        const uint8_t* const savedNext = next;
        uint32_t length, distance;
        if (e & kFastNewMatch) {
            // Code and extra bits go in one step; the extra value is read
            // from the bits as they were, beside the next lookup.
            consumeEntry(e);
            length = ((e >> 20) & 0xFF) + extraValue(savedWindow, e);
            uint64_t de = u.distanceFast[window >> kTop];
            if (de == 0) {
                HuffmanSymbol x = decodeHuffmanBitsSlow(u.distanceTable, uint32_t(window >> 48));
                de = distanceFastEntry(x.symbol, x.length);
            }
            const uint64_t distanceBits = window;
            consumeEntry(uint32_t(de));
            distance = uint32_t(de >> 32) + extraValue(distanceBits, uint32_t(de));
            length += kNewMatchBonus[distance >> kNewMatchBonusShift];
        } else if (e != 0) {
            // Symbols 256 to 269 with short codes: at most 10 + 15 + 5 bits,
            // so the next lookup needs no refill.
            consumeEntry(e);
            otherSymbol(e >> 16, length, distance);
        } else {
            // A main code longer than the lookup: any symbol.
            HuffmanSymbol h = decodeHuffmanBitsSlow(u.mainTable, uint32_t(window >> 48));
            const uint32_t s = h.symbol;
            consume(h.length);
            if (s < 256) {
                out[produced++] = uint8_t(s);
                e = u.mainFast[window >> kTop];
                continue;
            }
            if (s >= kSymbolMatch) {
                uint32_t j = s - kSymbolMatch;
                length = lengthBase[j] + 3 + take(lengthExtraBits[j]);
                HuffmanSymbol x = decodeHuffmanBits(u.distanceTable, uint32_t(window >> 48));
                consume(x.length);
                distance = distanceBase[x.symbol] + 1 + take(distanceExtraBits[x.symbol]);
                length += newMatchBonus(distance);
            } else {
                otherSymbol(s, length, distance);
            }
            // Up to 15 + 5 + 15 + 16 bits may be gone: refill before the next lookup.
            refill();
        }
        if (distance - 1 >= produced) {
            // New tables, or a match reaching before the entry: the careful
            // loop takes this symbol again from its start.
            window = savedWindow;
            count = savedCount;
            next = savedNext;
            why = FastStop::Special;
            break;
        }
        old[oldIndex & 3] = distance;
        oldIndex += 1;
        lastLength = length;
        e = u.mainFast[window >> kTop];
        copyDirect(out, produced, distance, length);
        produced += length;
    }
    uint32_t bitPos = uint32_t(next - u.inputBuffer) * 8 - (count & 63);

    u.inputPos = bitPos >> 3;
    u.inputBit = bitPos & 7;
    std::memcpy(u.oldDistances, old, sizeof old);
    u.oldDistIndex = oldIndex;
    u.lastDistance = old[(oldIndex - 1) & 3];
    u.lastLength = lastLength;
    d.produced = produced;
    reader.unpackRemaining = int64_t(reader.fileHeader.unpackedSize) - 1 - produced;
    return why;
}

}  // namespace

// Output is checksummed during decoding in steps of at least this many bytes.
constexpr uint32_t kCrcStepBytes = 16 * 1024;

static void unpackIntoOutput(ReaderState& reader) {
    UnpackState& u = reader.unpack;
    DirectOutput d{u.unpackPos, 0, firstReserve(reader)};
    reader.unpackRemaining -= 1;
    while (reader.unpackRemaining >= 0) {
        if (!readyForSymbol(reader)) break;
        uint32_t unpackPos = (d.startPos + d.produced) & kWindowMask;
        if (((u.flushPos - unpackPos) & kWindowMask) < kFlushMargin && u.flushPos != unpackPos) {
            flushDirect(reader, d);
            if (reader.unpackRemaining < 0) break;
        }
        if (!reserveDirect(reader, d, uint64_t(d.produced) + kDirectSlack)) break;

        uint32_t before = d.produced;
        FastStop why = u.audioMode ? decodeAudioDirect(reader, d) : decodeLzDirect(reader, d);
        if (d.produced - reader.outputCrcBytes >= kCrcStepBytes) {
            // The bytes just made are final: checksum them while they are in the cache.
            reader.outputCrc = crc32Update(reader.outputCrc, reader.outputBlock + reader.outputCrcBytes,
                                           d.produced - reader.outputCrcBytes);
            reader.outputCrcBytes = d.produced;
        }
        if (why == FastStop::Limit && d.produced != before) continue;
        if (reader.unpackRemaining < 0) break;
        // One symbol the careful way: as the window loop, into the output.
        CarefulStep step = decodeCarefulSymbol(reader);
        if (step.kind == CarefulStep::Byte) {
            reader.outputBlock[d.produced++] = step.value;
            reader.unpackRemaining -= 1;
        } else if (step.kind == CarefulStep::Match) {
            reader.unpackRemaining -= step.length;
            copyDirectSlow(reader, d, step.distance, step.length);
        }
    }

    if (!u.inputExhausted) readTrailingTables(reader);
    flushDirect(reader, d);
    // The window as the bytes would have left it, for a solid stream that goes
    // on (a fetch ends here, and skips the copy of up to a megabyte).
    uint32_t keep = !reader.streamGoesOn ? 0 : d.produced < kWindowBytes ? d.produced : kWindowBytes;
    uint32_t from = d.produced - keep;
    if (keep > 0) clearStaleWindow(u);
    for (uint32_t done = 0; done < keep;) {
        uint32_t at = (d.startPos + from + done) & kWindowMask;
        uint32_t n = keep - done;
        if (n > kWindowBytes - at) n = kWindowBytes - at;
        std::memcpy(u.window + at, reader.outputBlock + from + done, n);
        done += n;
    }
    u.unpackPos = (d.startPos + d.produced) & kWindowMask;
}

// An entry before the wanted one in a solid stream: only the window needs its
// bytes, yet it is decoded in place all the same, by the fast loop, into a
// scratch block the reader keeps for the walk or fetch, and its last megabyte
// then goes to the window, exactly as the window loop would have left it.
// Entries larger than this go through the window, so the scratch block stays
// bounded.
constexpr uint32_t kMostPassedInPlace = 16u << 20;

static void passOverInPlace(ReaderState& reader) {
    uint8_t* const block = reader.outputBlock;
    const uint32_t capacity = reader.outputCapacity;
    const uint32_t written = reader.outputWritten;
    const bool goesOn = reader.streamGoesOn;
    reader.outputBlock = reader.passBlock;
    reader.outputCapacity = reader.passCapacity;
    reader.outputWritten = 0;
    reader.streamGoesOn = true;
    unpackIntoOutput(reader);
    reader.passBlock = reader.outputBlock;
    reader.passCapacity = reader.outputCapacity;
    reader.outputBlock = block;
    reader.outputCapacity = capacity;
    reader.outputWritten = written;
    reader.streamGoesOn = goesOn;
    reader.outputOverflow = false;
    reader.outputCrc = 0;
    reader.outputCrcBytes = 0;
}

// ---- the pass loop ---------------------------------------------------------------

void resetUnpackState(ReaderState& reader, bool newStream) {
    UnpackState& u = reader.unpack;
    u.inputPos = 0;
    u.inputBit = 0;
    u.inputExhausted = false;
    if (!newStream) return;
    resetAudioPredictor(u.audio);
    std::memset(u.oldDistances, 0, sizeof u.oldDistances);
    u.oldDistIndex = 0;
    u.lastDistance = 0;
    u.lastLength = 0;
    u.currentChannel = 0;
    u.windowStale = true;
    std::memset(u.previousLengths, 0, sizeof u.previousLengths);
    u.unpackPos = 0;
    u.flushPos = 0;
}

void unpackEntry(ReaderState& reader) {
    UnpackState& u = reader.unpack;
    bool newStream = !(reader.fileHeader.flags & kFileSolid);
    resetUnpackState(reader, newStream);
    u.inputTop = readPackedBytes(reader, u.inputBuffer, kInputBufferBytes);
    u.inputEnd = u.inputTop;
    u.inputPos = 0;
    if (newStream) readCodeTables(reader);
    if (reader.entryFound && !reader.decodeThroughWindow && !reader.streamOutput) {
        unpackIntoOutput(reader);
        return;
    }
    if (!reader.entryFound && !reader.decodeThroughWindow && reader.fileHeader.unpackedSize <= kMostPassedInPlace) {
        passOverInPlace(reader);
        return;
    }

    clearStaleWindow(u);
    uint8_t* window = u.window;
    reader.unpackRemaining -= 1;
    while (reader.unpackRemaining >= 0) {
        if (!readyForSymbol(reader)) break;
        if (((u.flushPos - u.unpackPos) & kWindowMask) < kFlushMargin && u.flushPos != u.unpackPos)
            flushWindow(reader);

        CarefulStep step = decodeCarefulSymbol(reader);
        if (step.kind == CarefulStep::Byte) {
            window[u.unpackPos] = step.value;
            u.unpackPos = (u.unpackPos + 1) & kWindowMask;
            reader.unpackRemaining -= 1;
        } else if (step.kind == CarefulStep::Match) {
            reader.unpackRemaining -= step.length;
            copyMatch(u, step.distance, step.length);
        }
    }

    if (!u.inputExhausted) readTrailingTables(reader);
    flushWindow(reader);
}

}  // namespace archive
