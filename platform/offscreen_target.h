// Stands in for the window's back buffer: every frame of the show is drawn
// into a framebuffer object of exactly the settings' size (RGBA8 + 24-bit
// depth), whatever the window is. Presenting copies it out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct OffscreenTarget {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t framebuffer = 0;
    uint32_t colorBuffer = 0;
    uint32_t depthBuffer = 0;
};

// Creates the target in the current GL context and binds it for drawing and
// reading. Returns false with a reason when the framebuffer is incomplete.
bool createOffscreenTarget(OffscreenTarget& target, uint32_t width, uint32_t height, std::string& error);
void bindOffscreenTarget(const OffscreenTarget& target);
void destroyOffscreenTarget(OffscreenTarget& target);

// Reads the target back as RGB, top row first (width * height * 3 bytes).
void readOffscreenRgb(const OffscreenTarget& target, std::vector<uint8_t>& rgb);
// RGBA rows as GL reads them (bottom row first) to RGB, top row first:
// width * height * 3 bytes into rgb.
void flipRgbaToRgb(const uint8_t* rgba, uint32_t width, uint32_t height, uint8_t* rgb);
// RGBA pixels to RGB, in the same order: pixels * 3 bytes into rgb.
void rgbaToRgb(const uint8_t* rgba, size_t pixels, uint8_t* rgb);

}  // namespace platform
