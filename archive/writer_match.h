// Match finding for the RAR 2.x LZ writer over the last 1 MB of the stream
// (the decoder's window): hash chains on 4-byte prefixes for matches of 4 bytes
// and more, the latest position of every 3-byte prefix for 3-byte matches (far
// ones never pay), and the latest position of every byte pair for the 2-byte
// short matches, which reach back at most 256 bytes.
//
// The history lives in one buffer of twice the window and some chunks; when it
// fills, the oldest bytes beyond one window are dropped and every stored
// position moves down with them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "archive/lz_tables.h"

namespace archive {

// The writer never uses the full window distance: a distance of exactly the
// window size is valid for a circular window, but costs nothing to avoid.
inline constexpr uint32_t kMaxMatchDistance = kWindowBytes - 1;
inline constexpr uint32_t kMaxMatchLength = 260;

class MatchFinder {
public:
    // chunkBytes: the most bytes one append adds.
    explicit MatchFinder(uint32_t chunkBytes);

    // Forgets all history: the start of a new stream.
    void reset();

    // Adds bytes after the history. Positions are indices into data(); they
    // change only here, when old history is dropped (all by the same amount).
    void append(const uint8_t* bytes, size_t count);

    const uint8_t* data() const { return buffer_.data(); }
    uint32_t size() const { return size_; }

    // Enters every position below pos into the chains (those with 4 bytes of data).
    void insertUpTo(uint32_t pos);

    // The longest match of at least 3 bytes for pos: the latest position with
    // the same 3 bytes, then up to maxChain earlier positions with the same
    // 4-byte hash; at most limit bytes long, stopping early at niceLength.
    // Returns its length (0 when none) and sets *distance. Needs insertUpTo(pos)
    // first.
    uint32_t findLongest(uint32_t pos, uint32_t limit, uint32_t maxChain, uint32_t niceLength,
                         uint32_t* distance) const;

    // Marks the positions below pos as entered without entering them: an
    // incompressible stretch is not worth the table updates.
    void skipUpTo(uint32_t pos) {
        if (pos > insertedUpTo_) insertedUpTo_ = pos;
    }

    // Asks the memory system for the table entries a search at pos will read,
    // so that searching a few positions later does not wait for them.
    void prefetch(uint32_t pos) const {
        if (pos + 4 > size_) return;
        __builtin_prefetch(&head_[hash4(pos) >> (32 - kHash4Bits)]);
        __builtin_prefetch(&head3_[hash3(pos) >> (32 - kHash3Bits)]);
    }

    // The distance to the latest earlier occurrence of the two bytes at pos,
    // 0 when there is none. Needs insertUpTo(pos) first.
    uint32_t pairDistance(uint32_t pos) const;

    // Bytes equal at pos and pos - distance, at most limit (pos + limit <= size()).
    uint32_t matchLength(uint32_t pos, uint32_t distance, uint32_t limit) const {
        const uint8_t* a = buffer_.data() + pos;
        const uint8_t* b = a - distance;
        uint32_t n = 0;
        while (n + 8 <= limit) {
            uint64_t x, y;
            __builtin_memcpy(&x, a + n, 8);
            __builtin_memcpy(&y, b + n, 8);
            if (x != y) return n + uint32_t(__builtin_ctzll(x ^ y) >> 3);
            n += 8;
        }
        while (n < limit && a[n] == b[n]) ++n;
        return n;
    }

private:
    // Table entries hold a position plus one (0: none) in their low bits and
    // more bits of the hash above, so most positions that merely share a
    // bucket are passed over without touching the history.
    static constexpr uint32_t kPositionBits = 22;
    static constexpr uint32_t kPositionMask = (1u << kPositionBits) - 1;
    static constexpr uint32_t kHash4Bits = 20;
    static constexpr uint32_t kHash3Bits = 16;
    static uint32_t entryTag(uint32_t hash, uint32_t bits) {
        return ((hash << bits) >> kPositionBits) << kPositionBits;
    }
    uint32_t hash4(uint32_t pos) const {
        uint32_t v;
        __builtin_memcpy(&v, buffer_.data() + pos, 4);
        return v * 0x9E3779B1u;
    }
    uint32_t hash3(uint32_t pos) const {
        const uint8_t* p = buffer_.data() + pos;
        return (uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]) * 0x9E3779B1u;
    }

    uint32_t capacity_;
    std::vector<uint8_t> buffer_;  // capacity_ + 8 bytes, so 8-byte compares stay inside
    uint32_t size_ = 0;
    uint32_t insertedUpTo_ = 0;
    std::vector<uint32_t> head_;  // per 4-byte hash: the latest position
    // per position (a ring of one window): the one before it with the same 4-byte hash
    std::vector<uint32_t> previous_;
    std::vector<uint32_t> previousMoved_;  // spare for dropping history
    std::vector<uint32_t> head3_;          // per 3-byte hash: the latest position
    std::vector<uint32_t> pairHead_;       // per byte pair: the latest position (untagged)
};

}  // namespace archive
