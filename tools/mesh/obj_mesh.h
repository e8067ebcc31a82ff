// Wavefront OBJ text turned into a mesh for the compact 3DS writer: one
// vertex per distinct (position, texture coordinate) pair, polygons split
// into triangle fans.
#pragma once

#include <string>

#include "assets/model3ds_writer.h"

namespace meshtool {

struct ObjReadOptions {
    // OBJ fronts are counter-clockwise; the show's are clockwise (it culls the
    // others), so corners are written as a, c, b unless this is set.
    bool keepWinding = false;
};

// Fills positions, uvs and faces of mesh from the OBJ text ("v", "vt" and
// "f" lines; normals, groups and materials are ignored). Texture coordinates
// are flipped vertically (v becomes 1 - v) because the show's textures hold
// the picture's top row first. Returns false with "line N: reason".
bool readObjMesh(const std::string& text, const ObjReadOptions& options, assets::Model3dsSource& mesh,
                 std::string& error);

}  // namespace meshtool
