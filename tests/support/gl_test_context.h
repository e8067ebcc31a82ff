// A headless GL context with an offscreen target for tests that read pixels back.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/offscreen_target.h"

namespace testsupport {

// Creates (once per process) a headless context and binds a target of the
// given size, recreating the target when the size changes. Returns false
// (and the test should GTEST_SKIP) when no GL is available.
bool useHeadlessGl(uint32_t width, uint32_t height);

// The target useHeadlessGl bound.
const platform::OffscreenTarget& boundTarget();

// The bound target's pixels as RGB, top row first.
std::vector<uint8_t> readPixelsRgb();

struct Rgb {
    int r, g, b;
};
// One pixel of the bound target, (0, 0) at the top left.
Rgb pixelAt(uint32_t x, uint32_t y);

}  // namespace testsupport
