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
// match) of bytes not yet flushed.
//
// Sections: bit input, code tables, window and output, the pass loop.
#include <cstdlib>
#include <cstring>

#include "archive/reader.h"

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

void refillInput(ArchiveReader& reader) {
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

void readCodeTables(ArchiveReader& reader) {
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
        buildHuffmanTable(lengths + kMainSymbols, u.distanceTable, kDistanceSymbols);
        buildHuffmanTable(lengths + kMainSymbols + kDistanceSymbols, u.repeatLengthTable, kRepeatLengthSymbols);
    }
    std::memcpy(u.previousLengths, lengths, sizeof lengths);
}

// New tables may follow the last symbol of an entry; a following solid entry
// decodes with them.
void readTrailingTables(ArchiveReader& reader) {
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

// Room for `needed` output bytes (never more than the unpacked size: the
// caller has checked). Grows geometrically so a large entry copies few times.
bool reserveOutput(ArchiveReader& reader, uint32_t needed) {
    if (needed <= reader.outputCapacity && reader.outputBlock) return true;
    uint32_t limit = reader.fileHeader.unpackedSize;
    uint64_t grown = uint64_t(reader.outputCapacity) * 2;
    if (grown < kFirstOutputBytes) grown = kFirstOutputBytes;
    if (grown > limit) grown = limit;
    if (grown < needed) grown = needed;
    if (grown == 0) grown = 1;  // an empty entry still gets a block of its own
    void* block = std::realloc(reader.outputBlock, size_t(grown));
    if (!block) {
        reader.outOfMemory = true;
        return false;
    }
    reader.outputBlock = static_cast<uint8_t*>(block);
    reader.outputCapacity = uint32_t(grown);
    return true;
}

}  // namespace

bool reserveEntryOutput(ArchiveReader& reader, uint32_t needed) { return reserveOutput(reader, needed); }

void flushWindow(ArchiveReader& reader) {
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

// ---- the pass loop ---------------------------------------------------------------

void resetUnpackState(ArchiveReader& reader, bool newStream) {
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
    std::memset(u.window, 0, u.windowDirtyBytes);
    u.windowDirtyBytes = 0;
    std::memset(u.previousLengths, 0, sizeof u.previousLengths);
    u.unpackPos = 0;
    u.flushPos = 0;
}

void unpackEntry(ArchiveReader& reader) {
    UnpackState& u = reader.unpack;
    bool newStream = !(reader.fileHeader.flags & kFileSolid);
    resetUnpackState(reader, newStream);
    u.inputTop = readPackedBytes(reader, u.inputBuffer, kInputBufferBytes);
    u.inputEnd = u.inputTop;
    u.inputPos = 0;
    if (newStream) readCodeTables(reader);

    uint8_t* window = u.window;
    reader.unpackRemaining -= 1;
    while (reader.unpackRemaining >= 0) {
        if (pastInputEnd(u)) {
            u.inputExhausted = true;
            break;
        }
        if (u.inputPos > kRefillBeforeSymbol) refillInput(reader);
        if (((u.flushPos - u.unpackPos) & kWindowMask) < kFlushMargin && u.flushPos != u.unpackPos)
            flushWindow(reader);

        if (u.audioMode) {
            uint32_t s = decodeSymbol(u, u.audioTables[u.currentChannel & 3]);
            if (s == kAudioSymbolNewTables) {
                readCodeTables(reader);
                continue;
            }
            window[u.unpackPos] = decodeAudioByte(u.audio, u.currentChannel, s);
            u.unpackPos = (u.unpackPos + 1) & kWindowMask;
            if (++u.currentChannel >= u.channelCount) u.currentChannel = 0;
            reader.unpackRemaining -= 1;
            continue;
        }

        uint32_t s = decodeSymbol(u, u.mainTable);
        if (s < 256) {
            window[u.unpackPos] = uint8_t(s);
            u.unpackPos = (u.unpackPos + 1) & kWindowMask;
            reader.unpackRemaining -= 1;
            continue;
        }
        uint32_t length;
        uint32_t distance;
        if (s >= kSymbolMatch) {
            uint32_t j = s - kSymbolMatch;
            length = lengthBase[j] + 3 + readExtraBits(u, lengthExtraBits[j]);
            uint32_t d = decodeSymbol(u, u.distanceTable);
            distance = distanceBase[d] + 1 + readExtraBits(u, distanceExtraBits[d]);
            if (distance >= kLongDistance2) {
                length += 1;
                if (distance >= kLongDistance3) length += 1;
            }
        } else if (s == kSymbolRepeatMatch) {
            length = u.lastLength;
            distance = u.lastDistance;
        } else if (s < kSymbolShortMatch) {
            distance = u.oldDistances[(u.oldDistIndex - (s - kSymbolRepeatMatch)) & 3];
            uint32_t r = decodeSymbol(u, u.repeatLengthTable);
            length = lengthBase[r] + 2 + readExtraBits(u, lengthExtraBits[r]);
            if (distance >= kLongDistance1) {
                length += 1;
                if (distance >= kLongDistance2) {
                    length += 1;
                    if (distance >= kLongDistance3) length += 1;
                }
            }
        } else if (s < kSymbolNewTables) {
            uint32_t j = s - kSymbolShortMatch;
            distance = shortDistanceBase[j] + 1 + readExtraBits(u, shortDistanceExtraBits[j]);
            length = 2;
        } else {
            readCodeTables(reader);
            continue;
        }

        u.oldDistances[u.oldDistIndex & 3] = distance;
        u.oldDistIndex += 1;
        u.lastDistance = distance;
        u.lastLength = length;
        reader.unpackRemaining -= length;
        copyMatch(u, distance, length);
    }

    if (!u.inputExhausted) readTrailingTables(reader);
    flushWindow(reader);
}

}  // namespace archive
