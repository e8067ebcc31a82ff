// --frames DIR: PNG files DIR/NNNNNN.png (six digits, more when needed); DIR
// is made when missing. A folder already holding numbered frames is refused
// unless overwrite is set, which removes them first. Every write is checked;
// a frame that cannot be written whole is removed and stops the run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/capture/frame_sink.h"

namespace app {

extern const FrameSink pngFrameSink;
// Starts afresh: nothing written yet.
void setPngFrameFolder(const std::string& folder, uint32_t fps, bool overwrite);

// One frame (RGB, top row first, no padding between rows) as a lossless PNG
// in `png`; false with a one-line reason when it cannot be encoded.
bool encodeFramePng(const uint8_t* rgb, uint32_t width, uint32_t height, std::vector<uint8_t>& png,
                    std::string& error);

}  // namespace app
