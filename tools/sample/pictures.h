// The sample show's pictures, drawn procedurally: the fourteen layer sets
// (800 x 600 pictures in 1024 x 1024 images), the loading and menu pictures,
// the mesh textures and the raw flare image.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/sample/canvas.h"

namespace sample {

inline constexpr int kLayerImageSize = 1024;
inline constexpr int kPictureWidth = 800;
inline constexpr int kPictureHeight = 600;

Canvas makeLayerBackground(int setNumber);  // RGB
Canvas makeLayerForeground(int setNumber);  // RGB, black where the scene shows
Canvas makeLayerMask(int setNumber);        // grey, white where the scene shows
Canvas makeLoadingPicture();                // grey 1024 x 1024
Canvas makeMenuPicture();                   // RGB 512 x 359
Canvas makeMeshTexture(int kind);           // RGB 256 x 256
std::vector<uint8_t> makeFlareImage();      // 64 x 64 RGB, 12288 bytes

}  // namespace sample
