// Huffman tables: the table-driven decoder against the comparison tree for
// every 16-bit input, on complete, incomplete and over-subscribed lengths; the
// limits of a small table; codes an encoder assigns decode back.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "archive/huffman.h"

namespace {

using archive::HuffmanTable;

std::unique_ptr<HuffmanTable> build(const std::vector<uint8_t>& lengths) {
    auto table = std::make_unique<HuffmanTable>();
    archive::buildHuffmanTable(lengths.data(), *table, uint32_t(lengths.size()));
    return table;
}

void expectSameAsTree(const HuffmanTable& table, const char* what) {
    for (uint32_t bits = 0; bits < 0x10000; ++bits) {
        archive::HuffmanSymbol fast = archive::decodeHuffmanBits(table, bits);
        archive::HuffmanSymbol tree = archive::decodeHuffmanBitsByTree(table, bits);
        if (fast.symbol != tree.symbol || fast.length != tree.length) {
            ADD_FAILURE() << what << ": bits 0x" << std::hex << bits << " table " << fast.symbol << "/"
                          << fast.length << " tree " << tree.symbol << "/" << tree.length;
            return;
        }
    }
}

TEST(Huffman, LimitsAndIndicesOfASmallTable) {
    // Symbols 0..3 with lengths 2, 1, 3, 3: codes 1->0, 0->10, 2->110, 3->111.
    auto t = build({2, 1, 3, 3});
    EXPECT_EQ(t->limits[0], 0u);
    EXPECT_EQ(t->limits[1], 0x8000u);
    EXPECT_EQ(t->limits[2], 0xC000u);
    EXPECT_EQ(t->limits[3], 0xFFFFu);  // 0x10000 capped
    EXPECT_EQ(t->limits[15], 0xFFFFu);
    EXPECT_EQ(t->firstIndex[1], 0u);
    EXPECT_EQ(t->firstIndex[2], 1u);
    EXPECT_EQ(t->firstIndex[3], 2u);
    EXPECT_EQ(t->symbols[0], 1);
    EXPECT_EQ(t->symbols[1], 0);
    EXPECT_EQ(t->symbols[2], 2);
    EXPECT_EQ(t->symbols[3], 3);
    struct {
        uint32_t bits, symbol, length;
    } cases[] = {{0x0000, 1, 1}, {0x7FFF, 1, 1}, {0x8000, 0, 2}, {0xBFFF, 0, 2}, {0xC000, 2, 3}, {0xE000, 3, 3},
                 {0xFFFF, 3, 3}};
    for (auto c : cases) {
        archive::HuffmanSymbol s = archive::decodeHuffmanBits(*t, c.bits);
        EXPECT_EQ(s.symbol, c.symbol) << std::hex << c.bits;
        EXPECT_EQ(s.length, c.length) << std::hex << c.bits;
    }
}

TEST(Huffman, InputsWithoutACodeDecodeDeterministically) {
    // Incomplete: symbol 1 of two has the code 0. Input starting with 1 has no
    // code: it runs to length 15, and its index passes symbolCount -> symbols[0].
    auto t = build({0, 1});
    EXPECT_EQ(archive::decodeHuffmanBits(*t, 0x0000).symbol, 1u);
    archive::HuffmanSymbol stray = archive::decodeHuffmanBits(*t, 0xFFFE);
    EXPECT_EQ(stray.length, 15u);
    EXPECT_EQ(stray.symbol, 1u);
    // With more symbols than codes the index can stay inside symbolCount but
    // past the coded symbols: that slot is cleared, so the symbol is 0.
    std::vector<uint8_t> lengths(10, 0);
    lengths[5] = 1;
    auto u = build(lengths);
    EXPECT_EQ(archive::decodeHuffmanBits(*u, 0x0000).symbol, 5u);
    EXPECT_EQ(archive::decodeHuffmanBits(*u, 0x8000).symbol, 0u);
    EXPECT_EQ(archive::decodeHuffmanBits(*u, 0x8000).length, 15u);
    // No codes at all: every input takes 15 bits and gives 0.
    auto empty = build(std::vector<uint8_t>(298, 0));
    EXPECT_EQ(archive::decodeHuffmanBits(*empty, 0x1234).symbol, 0u);
    EXPECT_EQ(archive::decodeHuffmanBits(*empty, 0x1234).length, 15u);
}

TEST(Huffman, TableDecodeEqualsComparisonTreeForEveryInput) {
    expectSameAsTree(*build({2, 1, 3, 3}), "small complete");
    expectSameAsTree(*build(std::vector<uint8_t>(298, 9)), "flat 9 (incomplete)");
    expectSameAsTree(*build(std::vector<uint8_t>(298, 1)), "over-subscribed length 1");
    expectSameAsTree(*build(std::vector<uint8_t>(298, 15)), "flat 15");
    expectSameAsTree(*build(std::vector<uint8_t>(298, 0)), "empty");
    {
        // Complete code with lengths 1..15 and two of 15.
        std::vector<uint8_t> l;
        for (int i = 1; i <= 15; ++i) l.push_back(uint8_t(i));
        l.push_back(15);
        expectSameAsTree(*build(l), "complete 1..15");
    }
    std::mt19937 random(20240613);
    for (int round = 0; round < 120; ++round) {
        uint32_t count = std::vector<uint32_t>{19, 28, 48, 257, 298}[round % 5];
        uint32_t maxLength = 1 + random() % 15;
        std::vector<uint8_t> l(count);
        for (auto& x : l) x = (random() % 3 == 0) ? 0 : uint8_t(1 + random() % maxLength);
        expectSameAsTree(*build(l), "random");
    }
}

TEST(Huffman, StaleSymbolsOfAnEarlierBuildNeverDecode) {
    // Building a smaller table over one that held more symbols: the slots past
    // the coded ones are cleared, so a stray index reads 0.
    auto t = std::make_unique<HuffmanTable>();
    std::vector<uint8_t> full(298, 9);
    archive::buildHuffmanTable(full.data(), *t, 298);
    std::vector<uint8_t> sparse(298, 0);
    sparse[7] = 2;
    sparse[9] = 2;
    archive::buildHuffmanTable(sparse.data(), *t, 298);
    for (uint32_t i = 2; i < 298; ++i) ASSERT_EQ(t->symbols[i], 0) << i;
    expectSameAsTree(*t, "rebuilt");
}

TEST(Huffman, CanonicalCodesDecodeToTheirSymbols) {
    std::mt19937 random(7);
    for (int round = 0; round < 50; ++round) {
        // Random lengths made complete-or-less by construction (Kraft sum <= 1).
        std::vector<uint8_t> l(298, 0);
        uint32_t space = 1u << 15;  // in units of 2^-15
        for (uint32_t i = 0; i < 298; ++i) {
            uint8_t len = uint8_t(1 + random() % 15);
            while (len < 15 && (1u << (15 - len)) > space) ++len;
            if ((1u << (15 - len)) > space || random() % 4 == 0) continue;
            l[i] = len;
            space -= 1u << (15 - len);
        }
        auto t = build(l);
        std::vector<uint16_t> codes(298);
        archive::buildCanonicalCodes(l.data(), 298, codes.data());
        for (uint32_t i = 0; i < 298; ++i) {
            if (!l[i]) continue;
            uint32_t bits = uint32_t(codes[i]) << (16 - l[i]);
            archive::HuffmanSymbol s = archive::decodeHuffmanBits(*t, bits);
            ASSERT_EQ(s.symbol, i);
            ASSERT_EQ(s.length, l[i]);
        }
    }
}

}  // namespace
