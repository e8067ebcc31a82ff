// Pictures from the archive, decoded into 8-bit pixels top row first and
// shrunk by the texture quality.
#pragma once

#include <cstdint>

namespace assets {

struct ImageData {
    uint32_t width = 0;
    uint32_t height = 0;
    int32_t bytesPerPixel = 0;  // 1 grey, 3 RGB, 4 RGBA
    uint8_t* pixels = nullptr;  // width * height * bytesPerPixel, from app::countedAlloc
};

// Always fills image; a failed fetch or decode gives 0 x 0 with no pixels.
void loadImage(ImageData& image, const char* memberName);

}  // namespace assets
