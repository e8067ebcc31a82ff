// Writes a canvas as a baseline JPEG through DevIL.
#pragma once

#include <string>

#include "tools/sample/canvas.h"

namespace sample {

bool writeJpeg(const Canvas& canvas, const std::string& path, std::string& error);

// Writes width x height RGBA pixels (top row first) as a PNG.
bool writePngRgba(const uint8_t* rgba, int width, int height, const std::string& path, std::string& error);

}  // namespace sample
