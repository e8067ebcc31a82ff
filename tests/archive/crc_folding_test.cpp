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

// Every method this processor has, and the one crc32Update chose.
TEST(CrcFolding, AgreesWithTheTableMethod) {
    using archive::CrcMethod;
    std::mt19937 rng(11);
    std::vector<uint8_t> data(70000);
    for (uint8_t& b : data) b = uint8_t(rng());
    const size_t lengths[] = {0, 1, 63, 64, 255, 256, 257, 271, 319, 320, 511, 512, 528, 1000, 4096, 65537, 69999};
    std::vector<uint8_t> zeros(1 << 20, 0);
    for (CrcMethod method : {CrcMethod::Slices, CrcMethod::Fold128, CrcMethod::Fold512}) {
        if (!archive::crcMethodAvailable(method)) continue;
        auto crc = [method](uint32_t c, const uint8_t* p, size_t n) {
            return archive::crc32UpdateUsing(method, c, p, n);
        };
        for (size_t length : lengths) {
            for (size_t offset : {size_t(0), size_t(1), size_t(7), size_t(13)}) {
                if (offset + length > data.size()) continue;
                const uint8_t* p = data.data() + offset;
                uint32_t expected = byteAtATime(p, length);
                EXPECT_EQ(crc(0, p, length), expected) << int(method) << ": " << length << " at " << offset;
                size_t split = length / 3;
                EXPECT_EQ(crc(crc(0, p, split), p + split, length - split), expected)
                    << int(method) << ": " << length << " split at " << split;
            }
        }
        EXPECT_EQ(crc(0, zeros.data(), zeros.size()), byteAtATime(zeros.data(), zeros.size())) << int(method);
    }
    EXPECT_EQ(archive::crc32Of(data.data(), data.size()), byteAtATime(data.data(), data.size()));
}

}  // namespace
