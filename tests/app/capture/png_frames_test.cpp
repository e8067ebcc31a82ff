// Frames as PNG files: what the encoder writes decodes to the very pixels it
// was given (checked with an independent decoder).
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "app/capture/png_frames.h"
#include "tests/support/test_files.h"

namespace {

TEST(PngFrames, EncodedFramesDecodeToTheSamePixels) {
    struct Case {
        const char* name;
        uint32_t width, height;
        int kind;  // 0 noise, 1 smooth gradient with flat runs, 2 one colour
    } cases[] = {
        {"noise 640x480", 640, 480, 0},  {"gradient 640x480", 640, 480, 1}, {"one pixel", 1, 1, 0},
        {"odd width 3x7", 3, 7, 0},      {"one column 1x300", 1, 300, 1},   {"black 64x64", 64, 64, 2},
        {"one row 999x1", 999, 1, 1},
    };
    // The fixed seed makes the noise the same on every run, so a failing case can be repeated.
    std::mt19937 random(7);
    testsupport::TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Three bytes a pixel and rows packed with no padding; the 3x7 case takes 63 bytes. Kind 2
        // sets no byte and stays all zero.
        std::vector<uint8_t> rgb(static_cast<size_t>(c.width) * c.height * 3);
        for (size_t i = 0; i < rgb.size(); ++i) {
            // x and y are the pixel's column and row; in the 3-wide case byte 10 belongs to pixel
            // 3, at x 0 and y 1.
            const size_t pixel = i / 3, x = pixel % c.width, y = pixel / c.width;
            if (c.kind == 0) rgb[i] = static_cast<uint8_t>(random());
            // Dividing x by 8 gives runs of eight equal values along a row, and each channel
            // climbs with y at its own step of 1, 2 or 3.
            if (c.kind == 1) rgb[i] = static_cast<uint8_t>((x / 8 + y * (i % 3 + 1)) & 0xff);
        }
        std::vector<uint8_t> png;
        std::string error;
        ASSERT_TRUE(app::encodeFramePng(rgb.data(), c.width, c.height, png, error)) << error;
        testsupport::writeFileBytes(folder.file("frame.png"), png);
        // The bytes go through a file and the test support's PNG reader, so the check rests on a
        // decoder separate from the app's own code.
        const testsupport::PngImage decoded = testsupport::readPng(folder.file("frame.png"));
        ASSERT_EQ(decoded.width, static_cast<int>(c.width));
        ASSERT_EQ(decoded.height, static_cast<int>(c.height));
        EXPECT_TRUE(decoded.pixels == rgb);
    }
}

}  // namespace
