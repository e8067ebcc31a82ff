// A coarse record of an uploaded picture's values: the lowest and highest
// channel value in each 8 x 8 block of texels, so a drawing can ask, without
// the pixels, whether every texel it may sample in a region is white or black.
#pragma once

#include <cstdint>
#include <vector>

namespace assets {

struct TexelSummary {
    static constexpr uint32_t kBlock = 8;
    uint32_t width = 0;  // the texture's size in texels; 0: nothing is known
    uint32_t height = 0;
    uint32_t blocksAcross = 0;
    std::vector<uint8_t> lowest;   // per block, over every channel
    std::vector<uint8_t> highest;

    bool known() const { return width > 0 && height > 0; }
    // The lowest and highest channel value of the texels in columns x0..x1
    // and rows y0..y1 (inclusive; row 0 is the picture's first row). Columns
    // and rows outside the texture count as both the texels a repeating and
    // those a clamping texture would use there.
    void range(int64_t x0, int64_t y0, int64_t x1, int64_t y1, uint8_t& low, uint8_t& high) const;
};

// Summarises `channels` bytes a texel, rows unpadded, counting the first
// `counted` of each texel (all when 0): an alpha that is always 255 is left out.
TexelSummary summarizeTexels(const uint8_t* pixels, uint32_t width, uint32_t height, int channels, int counted = 0);

}  // namespace assets
