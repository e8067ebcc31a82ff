/*
 * Supersampling state kept for the whole run. startSupersample multiplies the screen size in the
 * settings so the show draws larger. readShowFrame reads the offscreen target and, above factor 1,
 * box-averages it back down into the caller's buffer. showFrameSize reports that reduced size.
 * resetSupersample sets the factor back to 1 but leaves the settings' size as it is.
 */
#include "app/capture/supersample.h"

#include <algorithm>

#include "core/settings.h"
#include "platform/display.h"

namespace app {

namespace {

struct SupersampleState {
    uint32_t factor = 1;
    std::vector<uint8_t> large;  // the frame before shrinking
};

SupersampleState state;

}  // namespace

bool startSupersample(uint32_t factor, std::string& error) {
    uint32_t& width = core::appSettings.screenWidth;
    uint32_t& height = core::appSettings.screenHeight;
    // The side limit is checked only for a real factor; 0 and 1 leave the size alone.
    if (factor > 1 && (width * factor > 16384 || height * factor > 16384)) {
        error = "--supersample " + std::to_string(factor) + " would draw " + std::to_string(width * factor) + "x" +
                std::to_string(height * factor) + ", beyond 16384 on a side; choose a smaller factor or resolution";
        return false;
    }
    // A factor of 0 is taken as 1, so the divisions elsewhere never divide by zero.
    state.factor = factor ? factor : 1;
    width *= state.factor;
    height *= state.factor;
    return true;
}

uint32_t supersample() { return state.factor; }

void shrinkRgb(const std::vector<uint8_t>& from, uint32_t width, uint32_t height, uint32_t factor,
               std::vector<uint8_t>& to) {
    // Integer division drops any leftover rows or columns that do not fill a whole block.
    const uint32_t outWidth = width / factor, outHeight = height / factor;
    to.assign(static_cast<size_t>(outWidth) * outHeight * 3, 0);
    const uint32_t area = factor * factor;
    std::vector<uint32_t> sums(static_cast<size_t>(outWidth) * 3);
    for (uint32_t y = 0; y < outHeight; ++y) {
        std::fill(sums.begin(), sums.end(), 0u);
        for (uint32_t dy = 0; dy < factor; ++dy) {
            const uint8_t* row = from.data() + static_cast<size_t>(y * factor + dy) * width * 3;
            for (uint32_t x = 0; x < outWidth * factor; ++x)
                for (uint32_t c = 0; c < 3; ++c) sums[(x / factor) * 3 + c] += row[x * 3 + c];
        }
        uint8_t* out = to.data() + static_cast<size_t>(y) * outWidth * 3;
        // Adding half the area rounds to nearest: with factor 2, samples 1, 2, 2, 2 sum to 7, and
        // (7 + 2) / 4 = 2.
        for (size_t i = 0; i < sums.size(); ++i) out[i] = static_cast<uint8_t>((sums[i] + area / 2) / area);
    }
}

void readShowFrame(std::vector<uint8_t>& rgb, uint32_t& width, uint32_t& height) {
    const platform::OffscreenTarget& target = platform::displayTarget();
    if (state.factor <= 1) {
        platform::readOffscreenRgb(target, rgb);
        width = target.width;
        height = target.height;
        return;
    }
    // The large buffer stays in the state, so its memory is reused from one frame to the next.
    platform::readOffscreenRgb(target, state.large);
    shrinkRgb(state.large, target.width, target.height, state.factor, rgb);
    width = target.width / state.factor;
    height = target.height / state.factor;
}

void showFrameSize(uint32_t& width, uint32_t& height) {
    const platform::OffscreenTarget& target = platform::displayTarget();
    width = target.width / state.factor;
    height = target.height / state.factor;
}
void resetSupersample() { state = SupersampleState{}; }

}  // namespace app
