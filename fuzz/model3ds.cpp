// libFuzzer target: raw bytes as a compact 3DS mesh, read, given normals,
// ordered by face distance as the kept meshes are, and released. A texture
// name is looked up in an archive that does not exist (one warning).
#include <cstdint>

#include "core/settings.h"
#include "assets/display_lists.h"
#include "assets/model3ds.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > UINT32_MAX) return 0;
    core::runOptions.verbosity = 0;
    core::runOptions.dataDir = "/nonexistent-fuzz-folder";
    assets::Model3ds model;
    assets::readModel3dsFromMemory(model, data, uint32_t(size), "fuzz.3ds");
    // Every face the reader keeps names vertices it has.
    for (uint32_t i = 0; i < 3 * model.faceCount; ++i) {
        if (model.faces[i] >= model.vertexCount) __builtin_trap();
    }
    assets::orderFacesByDistance(model);
    assets::freeModel(model);
    return 0;
}
