// The fixed tables and symbol numbers of the RAR 2.x LZ method, shared by the
// decoder and by encoders.
//
// Main alphabet (298 symbols): 0..255 literals; 256 repeat the last match;
// 257..260 reuse the 1st..4th newest distance (length from the repeat-length
// table); 261..268 short matches of length 2; 269 new tables follow; 270..297
// length codes of a new match (distance from the distance table). Code lengths
// of all tables are sent through a 19-symbol pre-code: 0..15 a length (added to
// the previous table's length when bit 0x4000 of the table header is set), 16
// repeat the previous length 3..6 times (2 extra bits), 17 zeros 3..10 times
// (3 bits), 18 zeros 11..138 times (7 bits). Audio tables have 257 symbols per
// channel: 0..255 a predictor symbol, 256 new tables follow.
#pragma once

#include <cstdint>

namespace archive {

inline constexpr uint32_t kMainSymbols = 298;
inline constexpr uint32_t kDistanceSymbols = 48;
inline constexpr uint32_t kRepeatLengthSymbols = 28;
inline constexpr uint32_t kPreCodeSymbols = 19;
inline constexpr uint32_t kAudioSymbols = 257;
inline constexpr uint32_t kLzTableLengths = kMainSymbols + kDistanceSymbols + kRepeatLengthSymbols;  // 374
inline constexpr uint32_t kMaxTableLengths = 4 * kAudioSymbols;                                      // 1028
// Where the distance and repeat-length tables' lengths start in an LZ table read.
inline constexpr uint32_t kDistanceTableStart = kMainSymbols;
inline constexpr uint32_t kRepeatLengthTableStart = kMainSymbols + kDistanceSymbols;

inline constexpr uint32_t kSymbolRepeatMatch = 256;
inline constexpr uint32_t kSymbolOldDistance = 257;  // ..260
inline constexpr uint32_t kSymbolShortMatch = 261;   // ..268
inline constexpr uint32_t kSymbolNewTables = 269;
inline constexpr uint32_t kSymbolMatch = 270;        // ..297
inline constexpr uint32_t kAudioSymbolNewTables = 256;

// Table header: two bits (0x8000 audio mode, 0x4000 lengths coded as changes),
// then in audio mode two bits of channel count - 1.
inline constexpr uint32_t kTableHeaderAudio = 0x8000;
inline constexpr uint32_t kTableHeaderKeepLengths = 0x4000;

inline constexpr uint32_t kWindowBytes = 0x100000;  // 1 MB; positions are 20-bit
inline constexpr uint32_t kWindowMask = kWindowBytes - 1;

inline constexpr uint8_t lengthBase[28] = {0,  1,  2,  3,  4,  5,  6,  7,  8,   10,  12,  14,  16,  20,
                                           24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
inline constexpr uint8_t lengthExtraBits[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                                2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
inline constexpr uint32_t distanceBase[48] = {
    0,      1,      2,      3,      4,      6,      8,      12,     16,     24,     32,     48,
    64,     96,     128,    192,    256,    384,    512,    768,    1024,   1536,   2048,   3072,
    4096,   6144,   8192,   12288,  16384,  24576,  32768,  49152,  65536,  98304,  131072, 196608,
    262144, 327680, 393216, 458752, 524288, 589824, 655360, 720896, 786432, 851968, 917504, 983040};
inline constexpr uint8_t distanceExtraBits[48] = {0,  0,  0,  0,  1,  1,  2,  2,  3,  3,  4,  4,  5,  5,  6,  6,
                                                  7,  7,  8,  8,  9,  9,  10, 10, 11, 11, 12, 12, 13, 13, 14, 14,
                                                  15, 15, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16};
inline constexpr uint8_t shortDistanceBase[8] = {0, 4, 8, 16, 32, 64, 128, 192};
inline constexpr uint8_t shortDistanceExtraBits[8] = {2, 2, 3, 4, 5, 6, 6, 6};

// Length bonuses: a new match (270..297) gets +1 from distance 0x2000 and +1
// more from 0x40000; an old-distance match (257..260) also +1 from 0x101.
inline constexpr uint32_t kLongDistance1 = 0x101;
inline constexpr uint32_t kLongDistance2 = 0x2000;
inline constexpr uint32_t kLongDistance3 = 0x40000;

// How much longer than its coded length a match at this distance is.
constexpr uint32_t newMatchBonus(uint32_t distance) {
    return (distance >= kLongDistance2) + (distance >= kLongDistance3);
}
constexpr uint32_t earlierMatchBonus(uint32_t distance) {
    return (distance >= kLongDistance1) + (distance >= kLongDistance2) + (distance >= kLongDistance3);
}

}  // namespace archive
