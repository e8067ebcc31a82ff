// Bit output for the RAR 2.x packed stream: codes and extra-bits fields are
// written most significant bit first, filling each byte from its top bit, the
// order in which the decoder peeks 16 bits at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace archive {

class BitWriter {
public:
    // Appends the low `count` bits of value (count 0..32), most significant first.
    void putBits(uint32_t value, uint32_t count) {
        if (count == 0) return;
        uint64_t v = count == 32 ? value : (value & ((1u << count) - 1));
        accumulator_ = (accumulator_ << count) | v;
        accumulatedBits_ += count;
        while (accumulatedBits_ >= 8) {
            accumulatedBits_ -= 8;
            bytes_.push_back(uint8_t(accumulator_ >> accumulatedBits_));
        }
    }

    // Fills the last partial byte with zero bits.
    void alignToByte() {
        if (accumulatedBits_ != 0) putBits(0, 8 - accumulatedBits_);
    }

    size_t bitCount() const { return bytes_.size() * 8 + accumulatedBits_; }

    // The whole bytes written so far (call alignToByte first for all of them).
    std::vector<uint8_t>& bytes() { return bytes_; }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

    void clear() {
        bytes_.clear();
        accumulator_ = 0;
        accumulatedBits_ = 0;
    }

private:
    std::vector<uint8_t> bytes_;
    uint64_t accumulator_ = 0;
    uint32_t accumulatedBits_ = 0;  // 0..7 between calls
};

}  // namespace archive
