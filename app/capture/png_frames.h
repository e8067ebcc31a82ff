// --frames DIR: PNG files DIR/NNNNNN.png (six digits, more when needed); DIR
// is made when missing. A folder already holding numbered frames is refused
// unless overwrite is set, which removes them first. Every write is checked;
// a frame that cannot be written whole is removed and stops the run.
#pragma once

#include <cstdint>
#include <string>

#include "app/capture/frame_sink.h"

namespace app {

extern const FrameSink pngFrameSink;
// Starts afresh: nothing written yet.
void setPngFrameFolder(const std::string& folder, uint32_t fps, bool overwrite);

}  // namespace app
