// The RAR 2.x packed stream writer.
//
// Sections:
//   Format constants   length, distance and short-distance slots
//   State              match history, blocks, the packer's record
//   LZ parse           lazy matching with the decoder's symbol kinds and costs
//   Audio              predicting a chunk with 1 to 4 channels
//   Blocks             estimating, merging and flushing blocks
//   Emission           table switches, tables, symbols
//   Interface          StreamPacker
#include "archive/writer_stream.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <cstring>

#include "archive/audio_predictor.h"
#include "archive/huffman.h"
#include "archive/lz_tables.h"
#include "archive/writer_bits.h"
#include "archive/writer_huffman.h"
#include "archive/writer_match.h"

namespace archive {

// ---------------------------------------------------------------------------
// Format constants
// ---------------------------------------------------------------------------

namespace {

// A chunk is the unit of the LZ / audio decision; a multiple of 1, 2, 3 and 4
// so that audio channels keep their byte phase across chunks of the other mode.
constexpr uint32_t kChunkBytes = 12 * 8192;
// A block (one set of tables) covers at most this much input.
constexpr uint64_t kMaxBlockBytes = 1u << 20;

// Zero bytes after the last symbol of an entry: fewer than the 5 bytes after
// which a reader looks for new tables.
constexpr size_t kTrailingSlackBytes = 2;

// Slot of a length value 0..255 (length minus its kind's minimum).
constexpr std::array<uint8_t, 256> lengthSlots = [] {
    std::array<uint8_t, 256> slots{};
    for (uint32_t j = 0; j < 28; ++j)
        for (uint32_t v = lengthBase[j]; v < lengthBase[j] + (1u << lengthExtraBits[j]) && v < 256; ++v)
            slots[v] = uint8_t(j);
    return slots;
}();

// Slot of distance - 1 (0..1048575).
inline uint32_t distanceSlot(uint32_t v) {
    if (v < 4) return v;
    if (v >= 262144) return 36 + ((v - 262144) >> 16);
    uint32_t top = 31 - uint32_t(__builtin_clz(v));
    return 2 * top + ((v >> (top - 1)) & 1);
}

// Slot of distance - 1 for short matches (0..255).
inline uint32_t shortDistanceSlot(uint32_t v) {
    if (v < 8) return v >> 2;
    if (v >= 192) return 7;
    if (v >= 128) return 6;
    return 31 - uint32_t(__builtin_clz(v)) - 1;  // 8..15 -> 2, 16..31 -> 3, 32..63 -> 4, 64..127 -> 5
}

// ---------------------------------------------------------------------------
// State
// ---------------------------------------------------------------------------

// The decoder's match history: the last four distances, written in turn, and
// the last match's distance and length.
struct MatchHistory {
    uint32_t oldDistances[4] = {};
    uint32_t oldDistIndex = 0;
    uint32_t lastDistance = 0;
    uint32_t lastLength = 0;

    uint32_t earlier(uint32_t k) const { return oldDistances[(oldDistIndex - 1 - k) & 3]; }
    void push(uint32_t distance, uint32_t length) {
        oldDistances[oldDistIndex & 3] = distance;
        oldDistIndex += 1;
        lastDistance = distance;
        lastLength = length;
    }
};

// What a match symbol above 256 needs besides itself.
struct MatchInfo {
    uint32_t distance;
    uint32_t length;
};

// Symbols for one set of tables, with their frequencies laid out as the
// lengths of the table read (LZ: main, distance, repeat-length; audio: 257 per
// channel).
struct Block {
    bool audio = false;
    uint32_t channels = 1;
    uint32_t startChannel = 0;  // the decoder's currentChannel at the first symbol
    std::vector<uint16_t> lzSymbols;  // main symbols 0..297 except 269
    std::vector<MatchInfo> matches;   // one for each of them above 256, in order
    std::vector<uint8_t> symbols;     // audio
    uint32_t frequencies[kMaxTableLengths] = {};
    uint64_t extraBits = 0;
    uint64_t bytes = 0;

    bool empty() const { return bytes == 0; }
    void clear() {
        lzSymbols.clear();
        matches.clear();
        symbols.clear();
        std::memset(frequencies, 0, sizeof frequencies);
        extraBits = 0;
        bytes = 0;
    }
    uint32_t lengthCount() const { return audio ? channels * kAudioSymbols : kLzTableLengths; }
};

// Estimated bits of the LZ symbols, in sixteenths of a bit.
struct CostModel {
    uint32_t main[kMainSymbols];
    uint32_t distance[kDistanceSymbols];
    uint32_t repeatLength[kRepeatLengthSymbols];
    uint32_t averageLiteral;

    void setDefaults() {
        for (uint32_t i = 0; i < 256; ++i) main[i] = 8 * 16;
        for (uint32_t i = 256; i < kMainSymbols; ++i) main[i] = 7 * 16;
        for (uint32_t j = 0; j < 28; ++j) main[kSymbolMatch + j] = (6 + j / 4) * 16;
        for (uint32_t d = 0; d < kDistanceSymbols; ++d) distance[d] = 5 * 16;
        for (uint32_t r = 0; r < kRepeatLengthSymbols; ++r) repeatLength[r] = 3 * 16;
        averageLiteral = 8 * 16;
    }

    // From code lengths of the block being built; symbols without a code get
    // the cost of a long one.
    void setFromTables(const CodeTableSet& tables, const uint32_t* frequencies) {
        auto cost = [](uint8_t length) { return uint32_t(length ? length : 14) * 16; };
        for (uint32_t i = 0; i < kMainSymbols; ++i) main[i] = cost(tables.lengths[i]);
        for (uint32_t d = 0; d < kDistanceSymbols; ++d) distance[d] = cost(tables.lengths[kDistanceTableStart + d]);
        for (uint32_t r = 0; r < kRepeatLengthSymbols; ++r)
            repeatLength[r] = cost(tables.lengths[kRepeatLengthTableStart + r]);
        uint64_t count = 0, bits = 0;
        for (uint32_t i = 0; i < 256; ++i) {
            count += frequencies[i];
            bits += uint64_t(frequencies[i]) * main[i];
        }
        averageLiteral = count ? uint32_t(bits / count) : 8 * 16;
    }
};

struct LevelParams {
    uint32_t goodLength;  // a lazy look-ahead after a match this long searches less
    uint32_t maxLazy;     // no look-ahead after a match this long; 0: greedy
    uint32_t niceLength;  // stop searching at a match this long
    uint32_t maxChain;    // chain positions tried per search
    uint32_t otherMatchPenalty;  // bits a match other than a new one must save beyond the other choices
    uint32_t tablesPenalty;      // bits new tables must save beyond going on with the tables in use
};

// Chains are walked over a 1 MB window, where every step is likely a cache
// miss, so they are kept shorter than a 32 KB-window deflater's.
//
// Up to level 6 the writer also weighs how fast the archive decodes, at a
// small cost in size (docs/performance.md):
// - A match of another kind than a new match (the last match again, one of
//   the four earlier distances with a new length, or a 2-byte match close
//   by) costs our reader more than a new match or two literals: it leaves the
//   common path on a branch that is hard to predict. It is chosen only when it
//   saves 16 bits more than the other choices, which leaves out 2-byte
//   matches; on binaries the archive grows by about 5 % and decodes about
//   8 % faster.
// - New tables cost a reader about as long to build as a few thousand symbols
//   take to decode. They are sent only when they save 4000 bits more than
//   going on with the tables in use; on binaries the archive grows by under
//   0.5 % and decodes about 3 % faster.
// Levels 7 to 9 take every bit.
constexpr uint32_t kOtherMatchPenaltyBits = 16;
constexpr uint32_t kTablesPenaltyBits = 4000;
constexpr LevelParams levelParams[10] = {
    {0, 0, 16, 4, kOtherMatchPenaltyBits, kTablesPenaltyBits},  // (level 0 is treated as 1)
    {0, 0, 16, 4, kOtherMatchPenaltyBits, kTablesPenaltyBits},
    {0, 0, 32, 8, kOtherMatchPenaltyBits, kTablesPenaltyBits},
    {0, 0, 32, 16, kOtherMatchPenaltyBits, kTablesPenaltyBits},
    {4, 4, 32, 8, kOtherMatchPenaltyBits, kTablesPenaltyBits},
    {8, 16, 64, 16, kOtherMatchPenaltyBits, kTablesPenaltyBits},
    {8, 16, 128, 32, kOtherMatchPenaltyBits, kTablesPenaltyBits},
    {8, 32, 128, 64, 0, 0},
    {32, 128, 260, 256, 0, 0},
    {32, 260, 260, 1024, 0, 0},
};

}  // namespace

struct StreamPackerState {
    MatchFinder matches{kChunkBytes};
    MatchHistory history;
    AudioPredictor predictor{};
    uint32_t parseChannel = 0;    // the decoder's currentChannel after the last chunk decided
    uint32_t decoderChannel = 0;  // ... after the last symbol written
    CostModel costs;

    // The tables the decoder currently holds.
    bool haveActive = false;
    CodeTableSet active;
    uint16_t activeCodes[kMaxTableLengths] = {};
    PreviousLengths previous;

    Block pending;
    uint64_t pendingEstimate = 0;
    Block chunk;  // reused for every chunk

    std::vector<uint8_t> staging;  // input not yet making a whole chunk
    BitWriter out;
    PackOptions options;
    LevelParams level = levelParams[6];
    bool entryStartsStream = true;
    StreamPacker::EntryStats stats;

    // When one mode wins a chunk by a wide margin, the other is tried again
    // only every few chunks, and audio keeps its channel count between tries.
    uint32_t lzTrialsSkipped = 0;
    uint32_t audioTrialsSkipped = 0;
    uint32_t channelTrialsSkipped = 0;
    uint32_t lastChannels = 0;
    double winnerBitsPerByte = 0;

    // Audio candidates for one chunk.
    AudioPredictor candidatePredictor[kMaxAudioChannels];
    std::vector<uint8_t> candidateSymbols[kMaxAudioChannels];
};

namespace {

// ---------------------------------------------------------------------------
// LZ parse
// ---------------------------------------------------------------------------

struct Choice {
    uint32_t symbol = 0;
    uint32_t length = 0;  // 0: no match
    uint32_t distance = 0;
    int32_t score = 0;  // sixteenths of a bit saved against literals
};

inline void consider(Choice& best, const StreamPackerState& s, uint32_t symbol, uint32_t length, uint32_t distance,
                     uint32_t cost) {
    int32_t score = int32_t(length * s.costs.averageLiteral) - int32_t(cost);
    if (score > best.score || (score == best.score && best.length != 0 && length > best.length)) {
        best.symbol = symbol;
        best.length = length;
        best.distance = distance;
        best.score = score;
    }
}

uint32_t earlierMatchCost(const CostModel& c, uint32_t k, uint32_t length, uint32_t distance) {
    uint32_t r = lengthSlots[length - 2 - earlierMatchBonus(distance)];
    return c.main[kSymbolOldDistance + k] + c.repeatLength[r] + lengthExtraBits[r] * 16;
}

uint32_t newMatchCost(const CostModel& c, uint32_t length, uint32_t distance, uint32_t* symbol) {
    uint32_t j = lengthSlots[length - 3 - newMatchBonus(distance)];
    uint32_t d = distanceSlot(distance - 1);
    *symbol = kSymbolMatch + j;
    return c.main[kSymbolMatch + j] + lengthExtraBits[j] * 16 + c.distance[d] + distanceExtraBits[d] * 16;
}

// The best-scoring way to code the bytes at pos (length 0 when none saves bits).
Choice findBest(const StreamPackerState& s, const MatchHistory& h, uint32_t pos, uint32_t end, uint32_t maxChain) {
    Choice best;
    const MatchFinder& m = s.matches;
    uint32_t limit = std::min(kMaxMatchLength, end - pos);
    if (limit < 2) return best;
    uint32_t available = std::min(pos, kMaxMatchDistance);
    const uint32_t otherPenalty = s.level.otherMatchPenalty * 16;  // costs are in 1/16 bits

    if (h.lastLength != 0 && h.lastDistance != 0 && h.lastDistance <= available && h.lastLength <= limit &&
        m.matchLength(pos, h.lastDistance, h.lastLength) == h.lastLength)
        consider(best, s, kSymbolRepeatMatch, h.lastLength, h.lastDistance,
                 s.costs.main[kSymbolRepeatMatch] + otherPenalty);

    for (uint32_t k = 0; k < 4; ++k) {
        uint32_t d = h.earlier(k);
        if (d == 0 || d > available) continue;
        uint32_t bonus = earlierMatchBonus(d);
        uint32_t length = m.matchLength(pos, d, std::min(limit, 257 + bonus));
        if (length < 2 + bonus) continue;
        consider(best, s, kSymbolOldDistance + k, length, d,
                 earlierMatchCost(s.costs, k, length, d) + otherPenalty);
    }

    uint32_t distance = 0;
    uint32_t length = m.findLongest(pos, limit, maxChain, s.level.niceLength, &distance);
    if (length >= 3) {
        uint32_t bonus = newMatchBonus(distance);
        length = std::min(length, 258 + bonus);
        if (length >= 3 + bonus) {
            uint32_t symbol;
            uint32_t cost = newMatchCost(s.costs, length, distance, &symbol);
            consider(best, s, symbol, length, distance, cost);
        }
    }

    if (best.length < 3) {
        uint32_t d = m.pairDistance(pos);
        if (d != 0 && d <= 256) {
            uint32_t j = shortDistanceSlot(d - 1);
            consider(best, s, kSymbolShortMatch + j, 2, d,
                     s.costs.main[kSymbolShortMatch + j] + shortDistanceExtraBits[j] * 16 + otherPenalty);
        }
    }
    return best;
}

void addLiteral(Block& b, uint8_t byte) {
    b.lzSymbols.push_back(byte);
    b.frequencies[byte] += 1;
}

void addMatch(Block& b, MatchHistory& h, const Choice& c) {
    b.lzSymbols.push_back(uint16_t(c.symbol));
    if (c.symbol > kSymbolRepeatMatch) b.matches.push_back({c.distance, c.length});
    b.frequencies[c.symbol] += 1;
    if (c.symbol >= kSymbolMatch) {
        uint32_t j = c.symbol - kSymbolMatch;
        uint32_t d = distanceSlot(c.distance - 1);
        b.frequencies[kDistanceTableStart + d] += 1;
        b.extraBits += lengthExtraBits[j] + distanceExtraBits[d];
    } else if (c.symbol >= kSymbolShortMatch) {
        b.extraBits += shortDistanceExtraBits[c.symbol - kSymbolShortMatch];
    } else if (c.symbol >= kSymbolOldDistance) {
        uint32_t r = lengthSlots[c.length - 2 - earlierMatchBonus(c.distance)];
        b.frequencies[kRepeatLengthTableStart + r] += 1;
        b.extraBits += lengthExtraBits[r];
    }
    h.push(c.distance, c.length);
}

constexpr uint32_t kMissesBeforeSkipping = 64;

// Parses [start, end) of the history buffer into LZ tokens in b, stepping h.
void parseLz(StreamPackerState& s, MatchHistory& h, uint32_t start, uint32_t end, Block& b) {
    const uint8_t* data = s.matches.data();
    const LevelParams& lv = s.level;
    uint32_t pos = start;
    Choice current;
    bool haveCurrent = false;
    uint32_t misses = 0;
    while (pos < end) {
        s.matches.insertUpTo(pos);
        s.matches.prefetch(pos + 8);
        if (!haveCurrent) current = findBest(s, h, pos, end, lv.maxChain);
        haveCurrent = false;
        if (current.length == 0) {
            addLiteral(b, data[pos]);
            pos += 1;
            // In a long stretch without matches (compressed or random data)
            // search ever more rarely, up to one position in 16, and leave the
            // skipped positions out of the tables.
            if (++misses > kMissesBeforeSkipping) {
                uint32_t skip = std::min(std::min<uint32_t>((misses - kMissesBeforeSkipping) >> 5, 15), end - pos);
                for (uint32_t k = 0; k < skip; ++k) addLiteral(b, data[pos + k]);
                pos += skip;
                s.matches.skipUpTo(pos);
            }
            continue;
        }
        misses = 0;
        if (current.length < lv.maxLazy && pos + 1 < end) {
            s.matches.insertUpTo(pos + 1);
            uint32_t chain = current.length >= lv.goodLength ? lv.maxChain / 4 + 1 : lv.maxChain;
            Choice next = findBest(s, h, pos + 1, end, chain);
            if (next.score > current.score) {
                addLiteral(b, data[pos]);
                pos += 1;
                current = next;
                haveCurrent = true;
                continue;
            }
        }
        addMatch(b, h, current);
        pos += current.length;
    }
    s.matches.insertUpTo(end);
}

// ---------------------------------------------------------------------------
// Audio
// ---------------------------------------------------------------------------

// Bits of an ideal code for these frequencies.
double entropyBits(const uint32_t* frequencies, uint32_t count) {
    double total = 0, sum = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (frequencies[i] == 0) continue;
        total += frequencies[i];
        sum += frequencies[i] * std::log2(double(frequencies[i]));
    }
    return total > 0 ? total * std::log2(total) - sum : 0;
}

// Rough sizes of a table read, charged to a chunk whose mode (or channel
// count) differs from the block before it.
constexpr double kLzTablesBits = 600;
constexpr double kAudioTableBits = 300;  // per channel

double estimateLzChunk(const Block& b) {
    return entropyBits(b.frequencies, kMainSymbols) +
           entropyBits(b.frequencies + kDistanceTableStart, kDistanceSymbols) +
           entropyBits(b.frequencies + kRepeatLengthTableStart, kRepeatLengthSymbols) + double(b.extraBits);
}

// Predicts [start, end) with `channels` channels from the current predictor;
// returns the estimated bits and leaves the symbols and the stepped predictor
// in the candidate slot.
double predictAudioChunk(StreamPackerState& s, uint32_t channels, uint32_t start, uint32_t end) {
    uint32_t slot = channels - 1;
    AudioPredictor& p = s.candidatePredictor[slot];
    p = s.predictor;
    std::vector<uint8_t>& symbols = s.candidateSymbols[slot];
    symbols.resize(end - start);
    uint32_t frequencies[kMaxAudioChannels][256] = {};
    const uint8_t* data = s.matches.data();
    uint32_t channel = s.parseChannel >= channels ? 0 : s.parseChannel;
    for (uint32_t i = start; i < end; ++i) {
        uint32_t symbol = encodeAudioByte(p, channel, data[i]);
        symbols[i - start] = uint8_t(symbol);
        frequencies[channel][symbol] += 1;
        channel = channel + 1 == channels ? 0 : channel + 1;
    }
    double bits = 0;
    for (uint32_t c = 0; c < channels; ++c) bits += entropyBits(frequencies[c], 256);
    return bits;
}

// A mode wins clearly below this fraction of the other's bits; the loser then
// sits out this many chunks.
constexpr double kClearWin = 0.75;
constexpr uint32_t kTrialsSkipped = 7;
constexpr double kChangedData = 1.25;

// Decides how the chunk [start, end) is coded and fills s.chunk.
void codeChunk(StreamPackerState& s, uint32_t start, uint32_t end) {
    Block& b = s.chunk;
    b.clear();
    b.bytes = end - start;

    // The mode of the block this chunk would join.
    bool haveMode = !s.pending.empty() || s.haveActive;
    bool modeAudio = !s.pending.empty() ? s.pending.audio : s.active.audio;
    uint32_t modeChannels = !s.pending.empty() ? s.pending.channels : s.active.channelCount;

    // At most one mode sits out at a time (the other won clearly).
    const bool bothModes = s.options.lz && s.options.audio;
    bool skipLz = bothModes && s.lzTrialsSkipped > 0;
    bool skipAudio = bothModes && !skipLz && s.audioTrialsSkipped > 0;
    if (s.lzTrialsSkipped > 0) s.lzTrialsSkipped -= 1;
    if (s.audioTrialsSkipped > 0) s.audioTrialsSkipped -= 1;
    // A mode sitting out is tried at once when the winner does markedly worse
    // than when it won: the data has changed.
    const double changedBits = kChangedData * s.winnerBitsPerByte * double(end - start);

    uint32_t bestChannels = 0;
    double audioBits = 0;
    auto tryAudio = [&] {
        uint32_t first = 1, last = kMaxAudioChannels;
        if (s.options.channels != 0) {
            first = last = s.options.channels;
        } else if (s.channelTrialsSkipped > 0 && s.lastChannels != 0) {
            first = last = s.lastChannels;
            s.channelTrialsSkipped -= 1;
        } else {
            s.channelTrialsSkipped = kTrialsSkipped;
        }
        for (uint32_t c = first; c <= last; ++c) {
            double bits = predictAudioChunk(s, c, start, end);
            if (!haveMode || !modeAudio || modeChannels != c) bits += kAudioTableBits * c;
            if (bestChannels == 0 || bits < audioBits) {
                bestChannels = c;
                audioBits = bits;
            }
        }
    };
    if (s.options.audio && !skipAudio) tryAudio();
    if (skipLz && audioBits > changedBits) {
        skipLz = false;
        s.lzTrialsSkipped = 0;
    }

    MatchHistory lzHistory = s.history;
    double lzBits = 0;
    const bool triedLz = s.options.lz && !skipLz;
    if (triedLz) {
        b.audio = false;
        parseLz(s, lzHistory, start, end, b);
        lzBits = estimateLzChunk(b);
        if (!haveMode || modeAudio) lzBits += kLzTablesBits;
    } else {
        s.matches.insertUpTo(end);  // later LZ chunks may still match these bytes
    }
    if (skipAudio && lzBits > changedBits) {
        tryAudio();
        skipAudio = false;
        s.audioTrialsSkipped = 0;
    }
    const bool triedAudio = bestChannels != 0;

    if (triedAudio && (!triedLz || audioBits < lzBits)) {
        if (triedLz && audioBits < kClearWin * lzBits) {
            s.lzTrialsSkipped = kTrialsSkipped;
            s.audioTrialsSkipped = 0;
            s.winnerBitsPerByte = audioBits / double(end - start);
        }
        s.lastChannels = bestChannels;
        uint32_t slot = bestChannels - 1;
        b.lzSymbols.clear();
        b.matches.clear();
        std::memset(b.frequencies, 0, sizeof b.frequencies);
        b.extraBits = 0;
        b.audio = true;
        b.channels = bestChannels;
        b.startChannel = s.parseChannel >= bestChannels ? 0 : s.parseChannel;
        b.symbols.swap(s.candidateSymbols[slot]);
        uint32_t channel = b.startChannel;
        for (uint8_t symbol : b.symbols) {
            b.frequencies[channel * kAudioSymbols + symbol] += 1;
            channel = channel + 1 == bestChannels ? 0 : channel + 1;
        }
        s.predictor = s.candidatePredictor[slot];
        s.parseChannel = channel;
        s.stats.audioBytes += b.bytes;
    } else {
        assert(triedLz);
        if (triedAudio && lzBits < kClearWin * audioBits) {
            s.audioTrialsSkipped = kTrialsSkipped;
            s.lzTrialsSkipped = 0;
            s.winnerBitsPerByte = lzBits / double(end - start);
        }
        b.audio = false;
        b.channels = 1;
        s.history = lzHistory;
        s.stats.lzBytes += b.bytes;
    }
}

// ---------------------------------------------------------------------------
// Blocks
// ---------------------------------------------------------------------------

// The tables for these frequencies; withSwitch gives the switch symbol a code
// (in every channel's table for audio, since any channel may be current when
// the switch comes).
void buildTables(bool audio, uint32_t channels, const uint32_t* frequencies, bool withSwitch, CodeTableSet& t) {
    uint32_t f[kMaxTableLengths];
    t.audio = audio;
    t.channelCount = channels;
    t.count = audio ? channels * kAudioSymbols : kLzTableLengths;
    std::memcpy(f, frequencies, t.count * sizeof(uint32_t));
    if (audio) {
        for (uint32_t c = 0; c < channels; ++c) {
            if (withSwitch) f[c * kAudioSymbols + kAudioSymbolNewTables] += 1;
            buildLimitedCodeLengths(f + c * kAudioSymbols, kAudioSymbols, kMaxCodeLength,
                                    t.lengths + c * kAudioSymbols);
        }
    } else {
        if (withSwitch) f[kSymbolNewTables] += 1;
        buildLimitedCodeLengths(f, kMainSymbols, kMaxCodeLength, t.lengths);
        buildLimitedCodeLengths(f + kDistanceTableStart, kDistanceSymbols, kMaxCodeLength,
                                t.lengths + kDistanceTableStart);
        buildLimitedCodeLengths(f + kRepeatLengthTableStart, kRepeatLengthSymbols, kMaxCodeLength,
                                t.lengths + kRepeatLengthTableStart);
    }
}

// Bits of a block coded with its own tables.
uint64_t estimateBlock(bool audio, uint32_t channels, const uint32_t* frequencies, uint64_t extraBits,
                       CodeTableSet* tablesOut = nullptr) {
    static thread_local CodeTableSet t;
    static const PreviousLengths none;
    buildTables(audio, channels, frequencies, true, t);
    if (tablesOut) *tablesOut = t;
    return codeTablesBits(t, none) + codedBits(frequencies, t.lengths, t.count) + extraBits;
}

// Whether every symbol of b has a code in the active tables.
bool fitsActive(const StreamPackerState& s, const Block& b) {
    if (!s.haveActive || s.active.audio != b.audio) return false;
    if (b.audio && s.active.channelCount != b.channels) return false;
    for (uint32_t i = 0; i < b.lengthCount(); ++i)
        if (b.frequencies[i] != 0 && s.active.lengths[i] == 0) return false;
    return true;
}

// ---------------------------------------------------------------------------
// Emission
// ---------------------------------------------------------------------------

void putSymbol(StreamPackerState& s, uint32_t index) {
    assert(s.active.lengths[index] != 0);
    s.out.putBits(s.activeCodes[index], s.active.lengths[index]);
}

void countSymbol(StreamPacker::EntryStats& stats, uint32_t symbol) {
    if (symbol < 256) stats.literals += 1;
    else if (symbol == kSymbolRepeatMatch) stats.repeats += 1;
    else if (symbol < kSymbolShortMatch) stats.earlierDistances += 1;
    else if (symbol < kSymbolMatch) stats.shortMatches += 1;
    else stats.newMatches += 1;
}

// A match symbol above 256 and what follows it.
void emitMatch(StreamPackerState& s, uint32_t symbol, const MatchInfo& m) {
    putSymbol(s, symbol);
    if (m.distance >= kLongDistance2) s.stats.longDistanceMatches += 1;
    if (symbol < kSymbolShortMatch) {
        uint32_t value = m.length - 2 - earlierMatchBonus(m.distance);
        uint32_t r = lengthSlots[value];
        putSymbol(s, kRepeatLengthTableStart + r);
        s.out.putBits(value - lengthBase[r], lengthExtraBits[r]);
    } else if (symbol < kSymbolMatch) {
        uint32_t j = symbol - kSymbolShortMatch;
        s.out.putBits(m.distance - 1 - shortDistanceBase[j], shortDistanceExtraBits[j]);
    } else {
        uint32_t j = symbol - kSymbolMatch;
        uint32_t value = m.length - 3 - newMatchBonus(m.distance);
        s.out.putBits(value - lengthBase[j], lengthExtraBits[j]);
        uint32_t d = distanceSlot(m.distance - 1);
        putSymbol(s, kDistanceTableStart + d);
        s.out.putBits(m.distance - 1 - distanceBase[d], distanceExtraBits[d]);
    }
}

void emitBlockSymbols(StreamPackerState& s, const Block& b) {
    if (b.audio) {
        assert(b.startChannel == s.decoderChannel);
        uint32_t channel = s.decoderChannel;
        for (uint8_t symbol : b.symbols) {
            putSymbol(s, channel * kAudioSymbols + symbol);
            channel = channel + 1 == b.channels ? 0 : channel + 1;
        }
        s.decoderChannel = channel;
        return;
    }
    const MatchInfo* match = b.matches.data();
    for (uint16_t symbol : b.lzSymbols) {
        countSymbol(s.stats, symbol);
        if (symbol <= kSymbolRepeatMatch) {
            putSymbol(s, symbol);  // a literal, or the repeat of the last match
        } else {
            emitMatch(s, symbol, *match++);
        }
    }
}

uint32_t switchSymbolIndex(const StreamPackerState& s) {
    return s.active.audio ? s.decoderChannel * kAudioSymbols + kAudioSymbolNewTables : kSymbolNewTables;
}

// Writes new tables (after the switch symbol when tables are active) and makes them active.
void writeTables(StreamPackerState& s, const CodeTableSet& t) {
    if (s.haveActive) putSymbol(s, switchSymbolIndex(s));
    if (t.audio && s.decoderChannel >= t.channelCount) s.decoderChannel = 0;
    writeCodeTables(s.out, t, s.previous);
    s.stats.tableReads += 1;
    s.active = t;
    // Each table of the read has codes of its own.
    if (t.audio) {
        for (uint32_t c = 0; c < t.channelCount; ++c)
            buildCanonicalCodes(t.lengths + c * kAudioSymbols, kAudioSymbols, s.activeCodes + c * kAudioSymbols);
    } else {
        buildCanonicalCodes(t.lengths, kMainSymbols, s.activeCodes);
        buildCanonicalCodes(t.lengths + kDistanceTableStart, kDistanceSymbols, s.activeCodes + kDistanceTableStart);
        buildCanonicalCodes(t.lengths + kRepeatLengthTableStart, kRepeatLengthSymbols,
                            s.activeCodes + kRepeatLengthTableStart);
    }
    s.haveActive = true;
}

void flushPending(StreamPackerState& s, bool followed) {
    Block& b = s.pending;
    if (b.empty()) return;
    CodeTableSet t;
    buildTables(b.audio, b.channels, b.frequencies, followed, t);
    writeTables(s, t);
    emitBlockSymbols(s, b);
    b.clear();
}

// Files the decided chunk: continue with the active tables, join the pending
// block, or flush the pending block and start a new one.
void fileChunk(StreamPackerState& s) {
    Block& c = s.chunk;
    if (s.pending.empty()) {
        if (fitsActive(s, c)) {
            uint64_t withActive = codedBits(c.frequencies, s.active.lengths, c.lengthCount()) + c.extraBits;
            uint64_t withNew = estimateBlock(c.audio, c.channels, c.frequencies, c.extraBits);
            if (withActive <= withNew + s.level.tablesPenalty) {
                emitBlockSymbols(s, c);
                return;
            }
        }
        std::swap(s.pending, c);
        CodeTableSet t;
        s.pendingEstimate = estimateBlock(s.pending.audio, s.pending.channels, s.pending.frequencies,
                                          s.pending.extraBits, &t);
        if (!s.pending.audio) s.costs.setFromTables(t, s.pending.frequencies);
        return;
    }

    Block& p = s.pending;
    CodeTableSet t;
    if (p.audio == c.audio && p.channels == c.channels && p.bytes + c.bytes <= kMaxBlockBytes) {
        uint32_t merged[kMaxTableLengths];
        for (uint32_t i = 0; i < p.lengthCount(); ++i) merged[i] = p.frequencies[i] + c.frequencies[i];
        uint64_t mergedEstimate = estimateBlock(p.audio, p.channels, merged, p.extraBits + c.extraBits, &t);
        uint64_t alone = estimateBlock(c.audio, c.channels, c.frequencies, c.extraBits);
        if (mergedEstimate <= s.pendingEstimate + alone + s.level.tablesPenalty) {
            p.lzSymbols.insert(p.lzSymbols.end(), c.lzSymbols.begin(), c.lzSymbols.end());
            p.matches.insert(p.matches.end(), c.matches.begin(), c.matches.end());
            p.symbols.insert(p.symbols.end(), c.symbols.begin(), c.symbols.end());
            std::memcpy(p.frequencies, merged, p.lengthCount() * sizeof(uint32_t));
            p.extraBits += c.extraBits;
            p.bytes += c.bytes;
            s.pendingEstimate = mergedEstimate;
            if (!p.audio) s.costs.setFromTables(t, p.frequencies);
            return;
        }
    }
    flushPending(s, true);
    std::swap(s.pending, c);
    s.pendingEstimate =
        estimateBlock(s.pending.audio, s.pending.channels, s.pending.frequencies, s.pending.extraBits, &t);
    if (!s.pending.audio) s.costs.setFromTables(t, s.pending.frequencies);
}

void packChunk(StreamPackerState& s, const uint8_t* data, size_t size) {
    s.matches.append(data, size);
    uint32_t start = s.matches.size() - uint32_t(size);  // append may have dropped old history
    codeChunk(s, start, s.matches.size());
    fileChunk(s);
}

void resetStream(StreamPackerState& s) {
    s.matches.reset();
    s.history = MatchHistory{};
    resetAudioPredictor(s.predictor);
    s.parseChannel = 0;
    s.decoderChannel = 0;
    s.costs.setDefaults();
    s.lzTrialsSkipped = s.audioTrialsSkipped = s.channelTrialsSkipped = s.lastChannels = 0;
    s.haveActive = false;
    s.previous = PreviousLengths{};
    s.pending.clear();
}

}  // namespace

// ---------------------------------------------------------------------------
// Interface
// ---------------------------------------------------------------------------

StreamPacker::StreamPacker() : state_(std::make_unique<StreamPackerState>()) { resetStream(*state_); }
StreamPacker::~StreamPacker() = default;

void StreamPacker::beginEntry(bool continuing, const PackOptions& options) {
    StreamPackerState& s = *state_;
    if (!continuing) resetStream(s);
    s.entryStartsStream = !continuing;
    s.options = options;
    if (!s.options.lz && !s.options.audio) s.options.lz = true;
    if (s.options.channels > kMaxAudioChannels) s.options.channels = kMaxAudioChannels;
    s.level = levelParams[std::clamp(options.level, 1, 9)];
    s.staging.clear();
    s.out.clear();
    s.stats = EntryStats{};
}

void StreamPacker::pack(const uint8_t* data, size_t size) {
    StreamPackerState& s = *state_;
    while (size > 0) {
        if (s.staging.empty() && size >= kChunkBytes) {
            packChunk(s, data, kChunkBytes);
            data += kChunkBytes;
            size -= kChunkBytes;
            continue;
        }
        size_t take = std::min<size_t>(size, kChunkBytes - s.staging.size());
        s.staging.insert(s.staging.end(), data, data + take);
        data += take;
        size -= take;
        if (s.staging.size() == kChunkBytes) {
            packChunk(s, s.staging.data(), kChunkBytes);
            s.staging.clear();
        }
    }
}

std::vector<uint8_t> StreamPacker::finishEntry(bool moreFollows, bool padForCipher) {
    StreamPackerState& s = *state_;
    if (!s.staging.empty()) {
        packChunk(s, s.staging.data(), s.staging.size());
        s.staging.clear();
    }
    flushPending(s, moreFollows);
    if (!s.haveActive) {
        // A new stream with no bytes: the decoder still reads tables first.
        CodeTableSet t;
        uint32_t none[kMaxTableLengths] = {};
        buildTables(false, 1, none, moreFollows, t);
        writeTables(s, t);
    }
    if (padForCipher && s.out.bitCount() != 0) {
        uint32_t first = s.active.audio ? s.decoderChannel * kAudioSymbols : 0;
        uint32_t end = s.active.audio ? first + kAudioSymbols : kMainSymbols;
        uint32_t switchIndex = switchSymbolIndex(s);
        for (uint32_t i = first; i < end; ++i) {
            if (i != switchIndex && s.active.lengths[i] != 0) {
                putSymbol(s, i);
                break;
            }
        }
    }
    s.out.alignToByte();
    std::vector<uint8_t> bytes;
    bytes.swap(s.out.bytes());
    s.out.clear();
    // Slack for readers that fetch a byte or two past the last bit they use
    // (without it one such extractor fails on streams ending at some bit
    // positions); too short for a reader to take it for trailing tables.
    bytes.insert(bytes.end(), kTrailingSlackBytes, 0);
    return bytes;
}

const StreamPacker::EntryStats& StreamPacker::entryStats() const { return state_->stats; }

}  // namespace archive
