/*
 * Summarises an image as a grid of square blocks, kBlock texels a side, each holding the lowest
 * and highest byte over its texels' first counted channels. summarizeTexels fills the grid once,
 * and range then reads only the grid to bound the bytes under a texel rectangle. Each axis of the
 * rectangle becomes up to three intervals, so runs leaving the texture cover both wrapped and edge
 * texels. Bounds are conservative, because a block counts whole when any part of it is touched.
 */
#include "assets/texel_summary.h"

#include <algorithm>

namespace assets {

// Null pixels, a zero side or no channels give an empty summary. A counted value outside
// 1..channels means all channels are used.
TexelSummary summarizeTexels(const uint8_t* pixels, uint32_t width, uint32_t height, int channels, int counted) {
    TexelSummary summary;
    if (!pixels || width == 0 || height == 0 || channels <= 0) return summary;
    if (counted <= 0 || counted > channels) counted = channels;
    const uint32_t k = TexelSummary::kBlock;
    summary.width = width;
    summary.height = height;
    // Rounded up, so partial edge blocks get a slot: a width of 2*kBlock + 1 gives three blocks
    // across.
    summary.blocksAcross = (width + k - 1) / k;
    const uint32_t blocksDown = (height + k - 1) / k;
    summary.lowest.resize(size_t(summary.blocksAcross) * blocksDown);
    summary.highest.resize(summary.lowest.size());
    const size_t rowBytes = size_t(width) * size_t(channels);
    const size_t blockBytes = size_t(k) * size_t(channels);
    // Each band of k rows is first folded into one row of lowest and highest
    // bytes (a loop over whole rows, which vectorises), then cut into blocks.
    std::vector<uint8_t> low(rowBytes), high(rowBytes);
    for (uint32_t by = 0; by < blocksDown; ++by) {
        const uint8_t* band = pixels + size_t(by) * k * rowBytes;
        std::copy(band, band + rowBytes, low.begin());
        std::copy(band, band + rowBytes, high.begin());
        // The last band may hold fewer than k rows.
        const uint32_t rows = std::min(k, height - by * k);
        for (uint32_t r = 1; r < rows; ++r) {
            const uint8_t* row = band + size_t(r) * rowBytes;
            for (size_t i = 0; i < rowBytes; ++i) {
                low[i] = std::min(low[i], row[i]);
                high[i] = std::max(high[i], row[i]);
            }
        }
        for (uint32_t bx = 0; bx < summary.blocksAcross; ++bx) {
            const size_t from = bx * blockBytes;
            // Clipped to the row, so the last block across reads only texels that exist.
            const size_t to = std::min(rowBytes, from + blockBytes);
            const size_t at = size_t(by) * summary.blocksAcross + bx;
            uint8_t lo = 255, hi = 0;
            for (size_t texel = from; texel < to; texel += size_t(channels)) {
                for (int c = 0; c < counted; ++c) {
                    lo = std::min(lo, low[texel + c]);
                    hi = std::max(hi, high[texel + c]);
                }
            }
            summary.lowest[at] = lo;
            summary.highest[at] = hi;
        }
    }
    return summary;
}

namespace {

// The texel intervals (at most three) a run lo..hi of one axis may touch in a
// texture `size` long: the part inside, and where it runs out, the wrapped
// texels and the edge texel.
int axisIntervals(int64_t lo, int64_t hi, uint32_t size, int64_t out[3][2]) {
    // Take n = 16, lo = -3, hi = 5: the inside part is 0..5, the wrapped part 13..15 and the edge
    // texel 0..0. A run of n texels or more touches every texel. Short of that, a run cannot leave
    // at both ends, so at most three intervals come back.
    const int64_t n = size;
    if (hi - lo + 1 >= n) {
        out[0][0] = 0;
        out[0][1] = n - 1;
        return 1;
    }
    int count = 0;
    const auto add = [&](int64_t a, int64_t b) {
        out[count][0] = a;
        out[count][1] = b;
        ++count;
    };
    add(std::max<int64_t>(lo, 0), std::min<int64_t>(hi, n - 1));
    if (out[0][0] > out[0][1]) count = 0;  // wholly outside
    if (lo < 0) add(std::max<int64_t>(lo + n, 0), n - 1);
    if (hi >= n) add(0, std::min<int64_t>(hi - n, n - 1));
    if (lo < 0 || hi >= n) add(lo < 0 ? 0 : n - 1, lo < 0 ? 0 : n - 1);
    return count;
}

}  // namespace

// Without a summary any byte value is possible, so the whole range 0..255 is returned.
void TexelSummary::range(int64_t x0, int64_t y0, int64_t x1, int64_t y1, uint8_t& low, uint8_t& high) const {
    low = 255;
    high = 0;
    if (!known()) {
        low = 0;
        high = 255;
        return;
    }
    int64_t xs[4][2], ys[4][2];
    const int xCount = axisIntervals(x0, x1, width, xs);
    const int yCount = axisIntervals(y0, y1, height, ys);
    for (int j = 0; j < yCount; ++j) {
        for (int i = 0; i < xCount; ++i) {
            // Intervals are non-negative, so plain division gives block indices.
            for (int64_t by = ys[j][0] / kBlock; by <= ys[j][1] / kBlock; ++by) {
                for (int64_t bx = xs[i][0] / kBlock; bx <= xs[i][1] / kBlock; ++bx) {
                    const size_t at = size_t(by) * blocksAcross + size_t(bx);
                    low = std::min(low, lowest[at]);
                    high = std::max(high, highest[at]);
                }
            }
        }
    }
}

}  // namespace assets
