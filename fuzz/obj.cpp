// libFuzzer target: raw bytes as Wavefront OBJ text for the mesh converter;
// what it accepts must be written by the compact 3DS writer or refused with
// a reason.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/mesh/obj_mesh.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (bool keepWinding : {false, true}) {
        assets::Model3dsSource mesh;
        std::string error;
        if (!meshtool::readObjMesh(text, {keepWinding}, mesh, error)) {
            if (error.empty()) __builtin_trap();
            continue;
        }
        // Every face corner names a vertex the mesh has.
        for (uint16_t corner : mesh.faces) {
            if (size_t(corner) * 3 >= mesh.positions.size()) __builtin_trap();
        }
        std::vector<uint8_t> bytes;
        if (!assets::writeModel3ds(mesh, bytes, error) && error.empty()) __builtin_trap();
    }
    return 0;
}
