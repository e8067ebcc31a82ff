// The GDI stand-in for text: a bottom-up 32-bit bitmap, white on exact black,
// the word centred on x with its character cell starting at y. Glyph shapes
// depend on the installed font, so only their placement is checked.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/text_raster.h"

namespace {

constexpr uint32_t kSide = 256;

struct Ink {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;  // top-down rows
    int pixels = 0;
    int maxLevel = 0;
    std::set<int> levels;
    bool badPixel = false;  // channels differ or the fourth byte is set
};

// Renders into a fresh block and measures the ink, rows counted from the top.
Ink render(const char* text, int32_t x, int32_t y, std::vector<uint32_t>& block, const char* face = "VERDANA") {
    block.assign(kSide * kSide, 0xDEADBEEFu);  // the renderer must clear it
    std::string error;
    EXPECT_TRUE(platform::renderTextToBitmap(x, y, 52, text, static_cast<uint32_t>(std::strlen(text)), face,
                                             block.data(), kSide, kSide, error))
        << error;
    Ink ink;
    for (uint32_t memoryRow = 0; memoryRow < kSide; ++memoryRow) {
        const int row = static_cast<int>(kSide - 1 - memoryRow);  // the first row in memory is the bottom
        for (uint32_t column = 0; column < kSide; ++column) {
            uint8_t bytes[4];
            std::memcpy(bytes, &block[memoryRow * kSide + column], 4);
            if (bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 0 && bytes[3] == 0) continue;
            if (bytes[0] != bytes[1] || bytes[1] != bytes[2] || bytes[3] != 0) ink.badPixel = true;
            ++ink.pixels;
            ink.levels.insert(bytes[0]);
            ink.maxLevel = std::max<int>(ink.maxLevel, bytes[0]);
            ink.left = std::min<int>(ink.left, static_cast<int>(column));
            ink.right = std::max<int>(ink.right, static_cast<int>(column));
            ink.top = std::min(ink.top, row);
            ink.bottom = std::max(ink.bottom, row);
        }
    }
    return ink;
}

}  // namespace

TEST(TextRaster, CentredBoldAntialiasedWhiteInsideTheCell) {
    std::vector<uint32_t> block;
    for (const char* word : {"morvane", "Hg", "electronic", "oz9"}) {
        SCOPED_TRACE(word);
        const Ink ink = render(word, 128, 182, block);
        ASSERT_GT(ink.pixels, 100);
        EXPECT_FALSE(ink.badPixel);  // blue = green = red, fourth byte 0
        EXPECT_GE(ink.top, 182);     // inside the 52-row cell from row 182
        EXPECT_LE(ink.bottom, 233);
        EXPECT_NEAR((ink.left + ink.right) / 2.0, 128.0, 4.0);
        EXPECT_GE(ink.maxLevel, 250);           // bold strokes are fully covered
        EXPECT_GT(ink.levels.size(), 16u);      // and their edges anti-aliased
    }
    // A cap and a descender fill most of the cell (ascent + descent is 52 rows, not the em).
    const Ink tall = render("Hg", 128, 182, block);
    EXPECT_GE(tall.bottom - tall.top + 1, 36);
}

TEST(TextRaster, PlacementFollowsXAndY) {
    std::vector<uint32_t> block;
    const Ink centred = render("oz9", 128, 182, block);
    const Ink moved = render("oz9", 100, 20, block);
    EXPECT_EQ(moved.left - centred.left, -28);
    EXPECT_EQ(moved.top - centred.top, -162);
    EXPECT_EQ(moved.pixels, centred.pixels);
}

TEST(TextRaster, ClipsAtTheEdgesAndClearsTheBlock) {
    std::vector<uint32_t> block;
    const Ink wide = render("mmmmmmmmmmmmmmmmmm", 128, 182, block);
    EXPECT_LE(wide.left, 4);  // cut off at both sides (give or take the gap between two letters)
    EXPECT_GE(wide.right, 251);
    const Ink gone = render("brain", -5000, 182, block);
    EXPECT_EQ(gone.pixels, 0);  // nothing left of the 0xDEADBEEF fill either
    const Ink low = render("brain", 128, 240, block);
    EXPECT_LE(low.bottom, 255);
    EXPECT_GT(low.pixels, 0);
}

TEST(TextRaster, UnknownFamilyFallsBackToASubstitute) {
    std::vector<uint32_t> block;
    const Ink ink = render("now", 128, 182, block, "NoSuchFamilyAnywhere");
    EXPECT_GT(ink.pixels, 50);
    EXPECT_FALSE(platform::textRasterFontFile().empty());
}

TEST(TextRaster, RefusesABadCellOrBlock) {
    std::vector<uint32_t> block(kSide * kSide, 7);
    std::string error;
    EXPECT_FALSE(platform::renderTextToBitmap(128, 182, 0, "x", 1, "VERDANA", block.data(), kSide, kSide, error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(block[0], 0u);
    EXPECT_FALSE(platform::renderTextToBitmap(128, 182, 52, "x", 1, "VERDANA", nullptr, kSide, kSide, error));
}
