// --supersample N: the show is drawn at N times the output size, and every
// frame read for a sink is scaled down by averaging N x N blocks. 1: off.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace app {

// Multiplies the show's size in the settings; false with a reason when that
// is beyond what the offscreen target can be.
bool startSupersample(uint32_t factor, std::string& error);
uint32_t supersample();
// Reads the drawn frame as RGB, top row first, at the output size.
void readShowFrame(std::vector<uint8_t>& rgb, uint32_t& width, uint32_t& height);
// Averages factor x factor blocks of an RGB picture (sizes multiples of factor).
void shrinkRgb(const std::vector<uint8_t>& from, uint32_t width, uint32_t height, uint32_t factor,
               std::vector<uint8_t>& to);
// The size of the frames a sink gets (the target's, less any supersampling).
void showFrameSize(uint32_t& width, uint32_t& height);

// Back to 1 (the start of a run).
void resetSupersample();

}  // namespace app
