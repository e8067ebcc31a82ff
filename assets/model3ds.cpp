// Compact 3DS reader (placeholder until implemented).
#include "assets/model3ds.h"

#include "app/counted_alloc.h"

namespace assets {

Model3ds scratchModel;
Model3ds keptModel6;
Model3ds keptModel7;

void readModel3ds(Model3ds& model, const char*) {
    model.vertexCount = model.faceCount = model.uvCount = model.lightCount = 0;
    model.vertices = model.normals = model.uvs = nullptr;
    model.faces = nullptr;
    model.texture.pixels = nullptr;
}

void readModel3dsFromMemory(Model3ds& model, const uint8_t*, uint32_t, const char* sourceName) {
    readModel3ds(model, sourceName);
}

void computeVertexNormals(Model3ds&) {}

void freeModel(Model3ds&) {}

}  // namespace assets
