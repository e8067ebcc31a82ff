// Hash-chain match finding over the last 1 MB of the stream.
#include "archive/writer_match.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace archive {

// A position plus one must fit below the tag bits, hence the assert on capacity_. previous_ covers
// only one window because the chain walk stops beyond kMaxMatchDistance.
MatchFinder::MatchFinder(uint32_t chunkBytes)
    : capacity_(2 * kWindowBytes + 2 * chunkBytes),
      buffer_(capacity_ + 8, 0),
      head_(1u << kHash4Bits, 0),
      previous_(kWindowBytes, 0),
      previousMoved_(kWindowBytes, 0),
      head3_(1u << kHash3Bits, 0),
      pairHead_(1u << 16, 0) {
    assert(capacity_ < kPositionMask);
}

void MatchFinder::reset() {
    size_ = 0;
    insertedUpTo_ = 0;
    // Zero means no entry, so the cleared tables hold no positions.
    std::memset(head_.data(), 0, head_.size() * sizeof head_[0]);
    std::memset(head3_.data(), 0, head3_.size() * sizeof head3_[0]);
    std::memset(pairHead_.data(), 0, pairHead_.size() * sizeof pairHead_[0]);
    // previous_ entries are written before they are read.
}

void MatchFinder::append(const uint8_t* bytes, size_t count) {
    // Dropping leaves exactly one window, so count must fit in capacity_ minus a window; a chunk
    // of at most chunkBytes always does.
    if (size_ + count > capacity_) {
        // Keep exactly one window of history.
        uint32_t drop = size_ - kWindowBytes;
        std::memmove(buffer_.data(), buffer_.data() + drop, size_ - drop);
        size_ -= drop;
        insertedUpTo_ = insertedUpTo_ > drop ? insertedUpTo_ - drop : 0;
        // Tag bits are kept, and an entry for a dropped position becomes 0 (none). Example, drop
        // 1000: the entry 1001 for position 1000 becomes 1 (position 0), while the entry 1000 for
        // position 999 becomes 0.
        auto lower = [drop](uint32_t v) { return (v & kPositionMask) > drop ? v - drop : 0; };
        for (uint32_t& v : head_) v = lower(v);
        for (uint32_t& v : head3_) v = lower(v);
        for (uint32_t& v : pairHead_) v = v > drop ? v - drop : 0;
        // A ring of one window: the slot of position i is i mod the window.
        for (uint32_t slot = 0; slot < kWindowBytes; ++slot)
            previousMoved_[(slot - drop) & (kWindowBytes - 1)] = lower(previous_[slot]);
        previous_.swap(previousMoved_);
    }
    std::memcpy(buffer_.data() + size_, bytes, count);
    size_ += uint32_t(count);
}

void MatchFinder::insertUpTo(uint32_t pos) {
    // Stops 3 short of size_ so the 4-byte hash read at i stays inside the data. Positions held
    // back here are entered by a later call once more bytes arrive.
    uint32_t end = std::min(pos, size_ >= 3 ? size_ - 3 : 0);
    const uint8_t* p = buffer_.data();
    for (uint32_t i = insertedUpTo_; i < end; ++i) {
        uint32_t h4 = hash4(i);
        uint32_t h3 = hash3(i);
        uint32_t& head = head_[h4 >> (32 - kHash4Bits)];
        // Links i to the bucket's former latest position, then makes i the latest, stored as i + 1
        // with its tag.
        previous_[i & (kWindowBytes - 1)] = head;
        head = (i + 1) | entryTag(h4, kHash4Bits);
        head3_[h3 >> (32 - kHash3Bits)] = (i + 1) | entryTag(h3, kHash3Bits);
        pairHead_[uint32_t(p[i]) << 8 | p[i + 1]] = i + 1;
    }
    if (end > insertedUpTo_) insertedUpTo_ = end;
}

uint32_t MatchFinder::findLongest(uint32_t pos, uint32_t limit, uint32_t maxChain, uint32_t niceLength,
                                  uint32_t* distance) const {
    // hash4 needs four bytes at pos. Because best starts at 2, any match kept is at least 3 long,
    // and the chain test first compares the byte at offset 2.
    if (limit < 3 || pos + 4 > size_) return 0;
    const uint8_t* p = buffer_.data();
    uint32_t best = 2;
    uint32_t bestDistance = 0;

    uint32_t h3 = hash3(pos);
    uint32_t latest3 = head3_[h3 >> (32 - kHash3Bits)];
    if (latest3 != 0 && (latest3 & ~kPositionMask) == entryTag(h3, kHash3Bits)) {
        uint32_t d = pos - ((latest3 & kPositionMask) - 1);
        if (d <= kMaxMatchDistance) {
            uint32_t length = matchLength(pos, d, limit);
            if (length >= 3) {
                best = length;
                bestDistance = d;
                if (length >= niceLength || length >= limit) {
                    *distance = d;
                    return length;
                }
            }
        }
    }

    uint32_t h4 = hash4(pos);
    uint32_t tag = entryTag(h4, kHash4Bits);
    uint32_t entry = head_[h4 >> (32 - kHash4Bits)];
    while (entry != 0 && maxChain-- != 0) {
        uint32_t c = (entry & kPositionMask) - 1;
        uint32_t d = pos - c;
        // Chains run from newest to oldest, so once one position is too far, every later one is
        // too.
        if (d > kMaxMatchDistance) break;
        // Cheap rejections first: the hash tag, then the byte that would make
        // this match longer than the best.
        if ((entry & ~kPositionMask) == tag && p[c + best] == p[pos + best] && p[c] == p[pos] &&
            p[c + 1] == p[pos + 1]) {
            uint32_t length = matchLength(pos, d, limit);
            if (length > best) {
                best = length;
                bestDistance = d;
                if (length >= niceLength || length >= limit) break;
            }
        }
        entry = previous_[c & (kWindowBytes - 1)];
    }
    // Without a match, *distance is left unchanged.
    if (bestDistance == 0) return 0;
    *distance = bestDistance;
    return best;
}

uint32_t MatchFinder::pairDistance(uint32_t pos) const {
    if (pos + 2 > size_) return 0;
    const uint8_t* p = buffer_.data();
    uint32_t latest = pairHead_[uint32_t(p[pos]) << 8 | p[pos + 1]];
    // An entry at or after pos comes from insertion past pos and is not an earlier occurrence.
    // Example: pos 100 with entry 41 gives distance 100 - 40 = 60.
    if (latest == 0 || latest - 1 >= pos) return 0;
    return pos - (latest - 1);
}

}  // namespace archive
