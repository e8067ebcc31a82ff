// CRC-32 of long inputs takes the carry-less multiplication path where the
// processor has it: it must agree with the byte-at-a-time table method for
// every length, alignment and split.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "archive/crc32.h"

namespace {

uint32_t byteAtATime(const uint8_t* p, size_t n) {
    uint32_t c = 0xFFFFFFFFu;
    while (n--) c = archive::crcTable[(c ^ *p++) & 0xFF] ^ (c >> 8);
    return ~c;
}

TEST(CrcFolding, AgreesWithTheTableMethod) {
    std::mt19937 rng(11);
    std::vector<uint8_t> data(70000);
    for (uint8_t& b : data) b = uint8_t(rng());
    const size_t lengths[] = {0, 1, 63, 64, 255, 256, 257, 271, 319, 320, 1000, 4096, 65537, 69999};
    for (size_t length : lengths) {
        for (size_t offset : {size_t(0), size_t(1), size_t(7), size_t(13)}) {
            if (offset + length > data.size()) continue;
            const uint8_t* p = data.data() + offset;
            uint32_t expected = byteAtATime(p, length);
            EXPECT_EQ(archive::crc32Of(p, length), expected) << length << " at " << offset;
            size_t split = length / 3;
            EXPECT_EQ(archive::crc32Update(archive::crc32Update(0, p, split), p + split, length - split), expected)
                << length << " split at " << split;
        }
    }
    std::vector<uint8_t> zeros(1 << 20, 0);
    EXPECT_EQ(archive::crc32Of(zeros.data(), zeros.size()), byteAtATime(zeros.data(), zeros.size()));
}

}  // namespace
