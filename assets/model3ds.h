// Meshes in the compact 3DS chunk layout: one triangle mesh with positions,
// texture coordinates, one texture and up to 32 point lights, plus smoothed
// per-vertex normals. Three records live for the whole run.
#pragma once

#include <cstdint>

#include "assets/image.h"

namespace assets {

inline constexpr uint32_t kMaxModelLights = 32;

struct ModelLight {
    float position[3];  // x, y, z with the file's second and third coordinates exchanged
    float colour[3];    // red, green, blue
};

struct Model3ds {
    uint32_t vertexCount = 0;
    uint32_t faceCount = 0;
    uint32_t uvCount = 0;
    float* vertices = nullptr;   // vertexCount * 3 (x, y, z); countedAlloc
    float* normals = nullptr;    // vertexCount * 3; countedAlloc
    uint16_t* faces = nullptr;   // faceCount * 3 vertex indices a, b, c; countedAlloc
    float* uvs = nullptr;        // uvCount * 2 (u, v), indexed by vertex; countedAlloc
    ImageData texture;           // pixels null when the file names no texture
    float uvScaleS = 0.0f;       // applied to u; from chunk 0xA356
    float uvScaleT = 0.0f;       // applied to v; from chunk 0xA354
    ModelLight lights[kMaxModelLights] = {};
    uint32_t lightCount = 0;
};

// The mesh turned into each display list, and the two meshes the Object
// effect keeps for its point-cloud and sweep modes.
extern Model3ds scratchModel;
extern Model3ds keptModel6;
extern Model3ds keptModel7;

// Fills model from the archive member fileName ("data\objects\xx006.3ds").
// Counts, arrays and the texture start empty; the scales, the texture's
// dimensions and the light slots keep what an earlier file left. Arrays held
// before are not released (callers free the model first).
void readModel3ds(Model3ds& model, const char* fileName);

// The same walk over bytes already in memory; sourceName only names the file
// in warnings. Used by readModel3ds and by tests.
void readModel3dsFromMemory(Model3ds& model, const uint8_t* data, uint32_t sizeBytes, const char* sourceName);

// Per-vertex normals: the mean of the unit normals of the faces using each vertex.
void computeVertexNormals(Model3ds& model);

// Releases vertices, normals, faces, uvs and texture pixels (each only if
// present) and nulls the pointers; counts and scales are left as they are.
void freeModel(Model3ds& model);

}  // namespace assets
