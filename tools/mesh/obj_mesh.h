// Wavefront OBJ text turned into a mesh for the compact 3DS writer: one
// vertex per distinct (position, texture coordinate) pair, polygons split
// into triangle fans.
#pragma once

#include <cstddef>
#include <string>

#include "assets/model3ds_writer.h"

namespace meshtool {

struct ObjReadOptions {
    // OBJ fronts are counter-clockwise; the show's are clockwise (it culls the
    // others), so corners are written as a, c, b unless this is set.
    bool keepWinding = false;
};

// Bounds on what is read as OBJ text. The show's layout holds at most 65535
// vertices and faces, which even verbose OBJ text writes in a few MiB.
inline constexpr size_t kMaxObjFileBytes = size_t(64) << 20;
inline constexpr size_t kMaxObjLineBytes = 65536;

// Reads the whole file at path into text, refusing anything longer than
// maxBytes (devices and pipes included). On failure error holds the reason in
// one line, with the system's text when a call failed.
bool readBoundedFile(const std::string& path, size_t maxBytes, std::string& text, std::string& error);

// Fills positions, uvs and faces of mesh from the OBJ text ("v", "vt" and
// "f" lines; normals, groups and materials are ignored). Texture coordinates
// are flipped vertically (v becomes 1 - v) because the show's textures hold
// the picture's top row first. Returns false with "line N: reason"; a line
// longer than kMaxObjLineBytes is refused.
bool readObjMesh(const std::string& text, const ObjReadOptions& options, assets::Model3dsSource& mesh,
                 std::string& error);

}  // namespace meshtool
