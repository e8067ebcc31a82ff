// The coarse record of a picture's values the layer passes are planned from.
#include <gtest/gtest.h>

#include <vector>

#include "assets/texel_summary.h"

namespace {

TEST(TexelSummary, RangesCoverEveryTexelARegionCanSampleAndTheEdgesBothWays) {
    // 16 x 16 grey at 100, one dark texel at (3, 5) and one bright at (15, 0).
    std::vector<uint8_t> grey(16 * 16, 100);
    grey[5 * 16 + 3] = 7;
    grey[0 * 16 + 15] = 250;
    const assets::TexelSummary summary = assets::summarizeTexels(grey.data(), 16, 16, 1);
    ASSERT_TRUE(summary.known());
    struct Case {
        const char* name;
        int64_t x0, y0, x1, y1;
        int low, high;
    } cases[] = {
        {"everything", 0, 0, 15, 15, 7, 250},
        {"a block of plain grey", 8, 8, 15, 15, 100, 100},
        {"blocks are whole: the dark texel's block", 0, 0, 1, 1, 7, 100},
        {"left of the texture: the last column (repeat) and the first (clamp)", -1, 0, -1, 0, 7, 250},
        {"below the last row: the first rows and the last", 8, 16, 9, 17, 100, 250},
        {"wider than the texture", -40, 9, 40, 10, 100, 100},
    };
    for (const Case& c : cases) {
        uint8_t low = 0, high = 0;
        summary.range(c.x0, c.y0, c.x1, c.y1, low, high);
        EXPECT_EQ(low, c.low) << c.name;
        EXPECT_EQ(high, c.high) << c.name;
    }

    // Channels count alike; nothing known is anything.
    const uint8_t green[3] = {0, 255, 0};
    const assets::TexelSummary one = assets::summarizeTexels(green, 1, 1, 3);
    uint8_t low = 1, high = 1;
    one.range(-3, -3, 3, 3, low, high);
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 255);
    assets::TexelSummary unknown;
    unknown.range(0, 0, 1, 1, low, high);
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 255);
}

}  // namespace
