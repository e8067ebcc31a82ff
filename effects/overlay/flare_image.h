// The flare sprite image shared by FlareFX and TextWriter: "data\flare\FLARE5.raw",
// 64 x 64 pixels of red, green, blue bytes, rows one after another, no header.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace overlay {

inline constexpr const char* kFlareImageName = "data\\flare\\FLARE5.raw";
inline constexpr uint32_t kFlareImageSide = 64;
inline constexpr uint32_t kFlareImageBytes = kFlareImageSide * kFlareImageSide * 3;  // 12288

// The archive entries a type that shows the flare image needs (its row's loadAssets).
inline std::vector<std::string> flareImageAssets() { return {kFlareImageName}; }

// Fetches the flare image from the show's archive. Returns the block (release
// with std::free) and its size, or null and 0 when it cannot be read.
uint8_t* fetchFlareImage(uint32_t& sizeBytes);

// Defines the bound 2D texture from the flare image: level 0, internal format
// 3, 64 x 64, GL_RGB bytes, first row = texture row 0. Only the first 12288
// bytes are used. A missing or short image gives an all-black texture (which
// adds nothing under additive blending) and one warning per run.
void defineFlareTexture(const uint8_t* data, uint32_t sizeBytes);

// Deletes a sprite's texture and display list (either may be 0) and zeroes
// both names: the unload of both types that draw the flare.
void deleteSprite(uint32_t& texture, uint32_t& list);

// Lets the warning above be printed again (for tests).
void resetFlareImageWarning();

}  // namespace overlay
