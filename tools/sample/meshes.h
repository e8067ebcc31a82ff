// The sample show's meshes, built from parametric surfaces and written in the
// compact 3DS layout: xx001.3ds .. xx008.3ds, textured and untextured, with lights.
#pragma once

#include <string>

namespace sample {

// The texture file names the meshes refer to (under data\objects\).
const char* meshTextureName(int kind);

bool writeMeshes(const std::string& objectsDir, std::string& error);

}  // namespace sample
