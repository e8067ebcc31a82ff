// Hash-chain match finding over the last 1 MB of the stream.
#include "archive/writer_match.h"

#include <algorithm>
#include <cstring>

namespace archive {

MatchFinder::MatchFinder(uint32_t chunkBytes)
    : capacity_(2 * kWindowBytes + 2 * chunkBytes),
      buffer_(capacity_ + 8, 0),
      head_(1u << kHashBits, 0),
      previous_(capacity_, 0),
      pairHead_(1u << 16, 0) {}

void MatchFinder::reset() {
    size_ = 0;
    insertedUpTo_ = 0;
    std::fill(head_.begin(), head_.end(), 0);
    std::fill(pairHead_.begin(), pairHead_.end(), 0);
    // previous_ entries are written before they are read.
}

void MatchFinder::append(const uint8_t* bytes, size_t count) {
    if (size_ + count > capacity_) {
        // Keep exactly one window of history.
        uint32_t drop = size_ - kWindowBytes;
        std::memmove(buffer_.data(), buffer_.data() + drop, size_ - drop);
        size_ -= drop;
        insertedUpTo_ = insertedUpTo_ > drop ? insertedUpTo_ - drop : 0;
        auto lower = [drop](uint32_t& v) { v = v > drop ? v - drop : 0; };
        std::for_each(head_.begin(), head_.end(), lower);
        std::for_each(pairHead_.begin(), pairHead_.end(), lower);
        for (uint32_t i = 0; i < size_; ++i) {
            uint32_t v = previous_[i + drop];
            previous_[i] = v > drop ? v - drop : 0;
        }
    }
    std::memcpy(buffer_.data() + size_, bytes, count);
    size_ += uint32_t(count);
}

void MatchFinder::insertUpTo(uint32_t pos) {
    uint32_t end = std::min(pos, size_ >= 2 ? size_ - 2 : 0);
    const uint8_t* p = buffer_.data();
    for (uint32_t i = insertedUpTo_; i < end; ++i) {
        uint32_t h = hash3(i);
        previous_[i] = head_[h];
        head_[h] = i + 1;
        pairHead_[uint32_t(p[i]) << 8 | p[i + 1]] = i + 1;
    }
    if (end > insertedUpTo_) insertedUpTo_ = end;
}

uint32_t MatchFinder::findLongest(uint32_t pos, uint32_t limit, uint32_t maxChain, uint32_t niceLength,
                                  uint32_t* distance) const {
    if (limit < 3 || pos + 3 > size_) return 0;
    const uint8_t* p = buffer_.data();
    uint32_t best = 2;
    uint32_t bestDistance = 0;
    uint32_t candidate = head_[hash3(pos)];
    while (candidate != 0 && maxChain-- != 0) {
        uint32_t c = candidate - 1;
        uint32_t d = pos - c;
        if (d > kMaxMatchDistance) break;
        // Cheap rejection: the byte that would make this match longer than the best.
        if (p[c + best] == p[pos + best] && p[c] == p[pos] && p[c + 1] == p[pos + 1]) {
            uint32_t length = matchLength(pos, d, limit);
            if (length > best) {
                best = length;
                bestDistance = d;
                if (length >= niceLength || length >= limit) break;
            }
        }
        candidate = previous_[c];
    }
    if (bestDistance == 0) return 0;
    *distance = bestDistance;
    return best;
}

uint32_t MatchFinder::pairDistance(uint32_t pos) const {
    if (pos + 2 > size_) return 0;
    const uint8_t* p = buffer_.data();
    uint32_t latest = pairHead_[uint32_t(p[pos]) << 8 | p[pos + 1]];
    if (latest == 0 || latest - 1 >= pos) return 0;
    return pos - (latest - 1);
}

}  // namespace archive
