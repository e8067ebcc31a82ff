// Level-0 uploads of decoded pictures into the bound GL_TEXTURE_2D, in the
// channel layout the caller expects whatever the picture turned out to be.
#pragma once

#include <cstdint>

#include "assets/image.h"
#include "assets/texel_summary.h"

namespace assets {

// Uploads image into the texture bound to GL_TEXTURE_2D with source format
// GL_LUMINANCE or GL_RGB (type GL_UNSIGNED_BYTE, no mipmaps), converting the
// pixels to that layout when their size differs and reading rows unpadded; a
// colour picture decoded as opaque RGBA is uploaded as it is, into an RGBA
// texture (alpha 1 throughout, as an RGB texture samples).
// The empty record (a picture that failed to load) becomes one texel of grey
// level emptyFill, so a missing layer is neutral instead of untextured white.
// With `summary`, also records what was uploaded (see texel_summary.h):
// `decoded` when it summarises the picture's own pixels and they are uploaded
// unconverted, else worked out here.
void uploadImageLevel0(const ImageData& image, uint32_t format, uint8_t emptyFill,
                       TexelSummary* summary = nullptr, const TexelSummary* decoded = nullptr);

}  // namespace assets
