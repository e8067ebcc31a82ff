// Stands in for GDI text output into a device-independent bitmap: one line of
// text in a bold, anti-aliased face, white on black, found through fontconfig
// and drawn with FreeType.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// Renders `length` bytes of `text` (Windows-1252) into `pixels`, a caller-owned
// block of width x rows 32-bit pixels, exactly as a 32-bit bottom-up DIB would
// hold it:
// - the first row of the block is the bottom row of the image;
// - each pixel is the bytes blue, green, red, 0; text is white, so the three
//   colour bytes carry the glyph coverage;
// - the whole block is cleared to 0 first, and every pixel no glyph touches
//   stays exactly 0.
// x is the horizontal centre of the line and y the top of its character cell,
// both counted from the top-left of the image. cellHeightPx is the character
// cell (ascent + descent, as a Windows font cell), not the em size. The face
// is looked up by family name with bold weight; a face without a bold style is
// emboldened. Pixels outside the image are clipped. Returns false with a
// one-line reason when no font could be found or loaded (the block is then
// all 0).
bool renderTextToBitmap(int32_t x, int32_t y, int32_t cellHeightPx, const char* text, uint32_t length,
                        const char* faceName, uint32_t* pixels, uint32_t width, uint32_t rows,
                        std::string& error);

// The font file the last successful render used (for diagnostics).
const std::string& textRasterFontFile();

// Releases the cached font, the FreeType library and what fontconfig holds
// (a later render loads them again).
void releaseTextRaster();

}  // namespace platform
