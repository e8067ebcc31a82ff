// Reader for meshes in the compact 3DS layout.
//
// The file is a sequence of chunks, each opened by a 6-byte header: a 16-bit
// id and a 32-bit length that counts the header (all little-endian). Container
// chunks are "entered" (their sub-chunks follow the header directly); chunks
// with data have exactly that data read and whatever follows it inside them
// walked as further chunks; every other chunk, the object chunk 0x4000
// included, is skipped whole. Positions and texture coordinates are "half
// values": 16 bits that are the upper half of a single-precision float.
// Faces are three 16-bit indices with no flags word.
#include "assets/model3ds.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/counted_alloc.h"
#include "core/diagnostics.h"
#include "core/settings.h"
#include "assets/fetch.h"
#include "assets/warn_once.h"
#include "assets/model3ds_chunks.h"

namespace assets {

Model3ds scratchModel;
Model3ds keptModel6;
Model3ds keptModel7;

namespace {

constexpr uint32_t kHeaderBytes = 6;
constexpr uint32_t kMapNameMaxBytes = 20;

uint16_t readU16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

uint32_t readU32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

float readF32(const uint8_t* p) {
    uint32_t bits = readU32(p);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

float readHalf(const uint8_t* p) {
    uint32_t bits = uint32_t(readU16(p)) << 16;
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Allocation sizes, as freeModel gives them back.
uint32_t vertexArrayBytes(uint32_t count) { return count * 12u; }
uint32_t faceArrayBytes(uint32_t count) { return count * 6u; }
uint32_t uvArrayBytes(uint32_t count) { return count * 8u; }

void releaseVertices(Model3ds& model) {
    core::countedFree(model.vertices, vertexArrayBytes(model.vertexCount));
    core::countedFree(model.normals, vertexArrayBytes(model.vertexCount));
    model.vertices = model.normals = nullptr;
}

void releaseFaces(Model3ds& model) {
    core::countedFree(model.faces, faceArrayBytes(model.faceCount));
    model.faces = nullptr;
}

void releaseUvs(Model3ds& model) {
    core::countedFree(model.uvs, uvArrayBytes(model.uvCount));
    model.uvs = nullptr;
}

void releaseTexture(Model3ds& model) {
    if (!model.texture.pixels) return;
    core::countedFree(model.texture.pixels, imageSizeBytes(model.texture));
    model.texture.pixels = nullptr;
}

// Faces naming a vertex the file does not have are left out, so nothing
// downstream (normals, display lists, ordering, the sweep) indexes past the
// vertex array.
void dropFacesPastVertices(Model3ds& model, const char* sourceName) {
    uint32_t kept = 0;
    for (uint32_t f = 0; f < model.faceCount; ++f) {
        const uint16_t* face = &model.faces[3 * f];
        if (face[0] < model.vertexCount && face[1] < model.vertexCount && face[2] < model.vertexCount) ++kept;
    }
    if (kept == model.faceCount) return;
    warnEntry(sourceName, "%s: %u of %u faces name vertices past the %u in the file; they are left out",
              sourceName, model.faceCount - kept, model.faceCount, model.vertexCount);
    uint16_t* faces = kept ? static_cast<uint16_t*>(core::countedAlloc(faceArrayBytes(kept))) : nullptr;
    uint32_t next = 0;
    for (uint32_t f = 0; f < model.faceCount; ++f) {
        const uint16_t* face = &model.faces[3 * f];
        if (face[0] < model.vertexCount && face[1] < model.vertexCount && face[2] < model.vertexCount) {
            std::memcpy(&faces[3 * next++], face, 6);
        }
    }
    releaseFaces(model);
    model.faces = faces;
    model.faceCount = kept;
}

}  // namespace

void readModel3dsFromMemory(Model3ds& model, const uint8_t* data, uint32_t sizeBytes, const char* sourceName) {
    // What an earlier file left in the record stays: the scales, the texture's
    // dimensions and the light slots' contents.
    model.vertexCount = model.faceCount = model.uvCount = model.lightCount = 0;
    model.vertices = model.normals = model.uvs = nullptr;
    model.faces = nullptr;
    model.texture.pixels = nullptr;
    if (!sourceName) sourceName = "";
    if (!data) sizeBytes = 0;

    uint32_t cursor = 0;
    const char* damage = nullptr;
    while (!damage && sizeBytes - cursor >= kHeaderBytes) {
        const uint32_t chunkStart = cursor;
        const uint16_t id = readU16(data + cursor);
        const uint32_t length = readU32(data + cursor + 2);
        cursor += kHeaderBytes;
        const uint32_t remaining = sizeBytes - cursor;
        const uint8_t* p = data + cursor;
        if (length < kHeaderBytes) damage = "a chunk shorter than its header";
        else switch (id) {
        case kChunkMain:
        case kChunkEditor:
        case kChunkTriangleMesh:
        case kChunkMaterial:
        case kChunkTextureMap:
            break;
        case kChunkVersion:  // ignored
            if (remaining < 4) damage = "a cut-short version chunk";
            else cursor += 4;
            break;
        case kChunkColourFloat: {  // completes the light whose position came first
            if (remaining < 12) {
                damage = "a cut-short colour chunk";
                break;
            }
            if (model.lightCount < kMaxModelLights) {
                ModelLight& light = model.lights[model.lightCount++];
                for (int c = 0; c < 3; ++c) light.colour[c] = readF32(p + 4 * c);
            }
            cursor += 12;
            break;
        }
        case kChunkLight: {  // the light position, stored as (x, z, y)
            if (remaining < 12) {
                damage = "a cut-short light chunk";
                break;
            }
            if (model.lightCount < kMaxModelLights) {
                ModelLight& light = model.lights[model.lightCount];
                light.position[0] = readF32(p);
                light.position[1] = readF32(p + 8);
                light.position[2] = readF32(p + 4);
            }
            cursor += 12;
            break;
        }
        case kChunkVertexList: {  // n, then n x (a, b, c) half values, stored as (a, c, b)
            uint32_t n = remaining >= 2 ? readU16(p) : 0;
            if (remaining < 2 || remaining - 2 < n * 6u) {
                damage = "a cut-short vertex list";
                break;
            }
            releaseVertices(model);
            model.vertexCount = n;
            model.vertices = static_cast<float*>(core::countedAlloc(vertexArrayBytes(n)));
            model.normals = static_cast<float*>(core::countedAlloc(vertexArrayBytes(n)));
            for (uint32_t i = 0; i < n; ++i) {
                const uint8_t* v = p + 2 + 6 * i;
                model.vertices[3 * i + 0] = readHalf(v);
                model.vertices[3 * i + 1] = readHalf(v + 4);
                model.vertices[3 * i + 2] = readHalf(v + 2);
            }
            cursor += 2 + n * 6u;
            break;
        }
        case kChunkFaceList: {  // n, then n x 3 vertex indices
            uint32_t n = remaining >= 2 ? readU16(p) : 0;
            if (remaining < 2 || remaining - 2 < n * 6u) {
                damage = "a cut-short face list";
                break;
            }
            releaseFaces(model);
            model.faceCount = n;
            model.faces = static_cast<uint16_t*>(core::countedAlloc(faceArrayBytes(n)));
            for (uint32_t i = 0; i < 3 * n; ++i) model.faces[i] = readU16(p + 2 + 2 * i);
            cursor += 2 + n * 6u;
            break;
        }
        case kChunkTextureCoordinates: {  // n, then n x (u, v) half values
            uint32_t n = remaining >= 2 ? readU16(p) : 0;
            if (remaining < 2 || remaining - 2 < n * 4u) {
                damage = "a cut-short texture-coordinate list";
                break;
            }
            releaseUvs(model);
            model.uvCount = n;
            model.uvs = static_cast<float*>(core::countedAlloc(uvArrayBytes(n)));
            for (uint32_t i = 0; i < 2 * n; ++i) model.uvs[i] = readHalf(p + 2 + 2 * i);
            cursor += 2 + n * 4u;
            break;
        }
        case kChunkMapFileName: {  // up to and including the NUL, at most 20 bytes
            uint32_t taken = 0;
            std::string name;
            while (taken < kMapNameMaxBytes && taken < remaining) {
                char c = char(p[taken++]);
                if (c == '\0') break;
                name += c;
            }
            if (taken < kMapNameMaxBytes && (taken == 0 || p[taken - 1] != '\0')) {
                damage = "a cut-short map file name";
                break;
            }
            cursor += taken;
            releaseTexture(model);
            loadImage(model.texture, ("data\\objects\\" + name).c_str());
            break;
        }
        case kChunkMapUScale:  // scales v
        case kChunkMapVScale:  // scales u
            if (remaining < 4) {
                damage = "a cut-short map scale";
                break;
            }
            (id == kChunkMapUScale ? model.uvScaleT : model.uvScaleS) = readF32(p);
            cursor += 4;
            break;
        default:  // skipped whole, the object chunk (kChunkObject) among them
            if (length - kHeaderBytes > remaining) {
                damage = "a chunk running past the end of the file";  // nothing of it is read
            } else {
                cursor += length - kHeaderBytes;
            }
            break;
        }
        if (damage)
            warnEntry(sourceName, "%s: %s at byte %u; the rest of the file is not read", sourceName, damage, chunkStart);
    }

    // A file too short for one chunk header holds no mesh at all: say so, as
    // a damaged file would, instead of drawing nothing in silence.
    if (data && sizeBytes < kHeaderBytes) {
        if (sizeBytes == 0)
            warnEntry(sourceName, "%s: the file is empty (0 bytes); its mesh draws nothing", sourceName);
        else
            warnEntry(sourceName, "%s: %u bytes, too few for a mesh; its mesh draws nothing", sourceName, sizeBytes);
    }
    if (model.faceCount) dropFacesPastVertices(model, sourceName);
    // Coordinates are only used with a texture; without one, how many there
    // are does not matter.
    if (model.texture.pixels && model.uvCount > 0 && model.uvCount < model.vertexCount) {
        warnEntry(sourceName, "%s: texture coordinates for only %u of %u vertices; the others use (0, 0)", sourceName,
                  model.uvCount, model.vertexCount);
    }
    computeVertexNormals(model);
}

void readModel3ds(Model3ds& model, const char* fileName) {
    uint32_t sizeBytes = 0;
    std::string why;
    uint8_t* data = fetchAsset(fileName, sizeBytes, why);
    if (!data) {
        warnEntry(fileName, "%s: cannot read mesh '%s': %s", core::archivePath().c_str(), fileName ? fileName : "",
                   why.c_str());
    }
    readModel3dsFromMemory(model, data, sizeBytes, fileName);
    std::free(data);
}

void computeVertexNormals(Model3ds& model) {
    if (!model.normals || !model.vertices) return;
    std::vector<uint32_t> uses(model.vertexCount, 0);
    std::memset(model.normals, 0, vertexArrayBytes(model.vertexCount));
    for (uint32_t f = 0; f < model.faceCount; ++f) {
        const uint16_t* face = &model.faces[3 * f];
        if (face[0] >= model.vertexCount || face[1] >= model.vertexCount || face[2] >= model.vertexCount) continue;
        const float* a = &model.vertices[3 * face[0]];
        const float* b = &model.vertices[3 * face[1]];
        const float* c = &model.vertices[3 * face[2]];
        const float u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        const float v[3] = {a[0] - c[0], a[1] - c[1], a[2] - c[2]};
        float n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        // A face without area has no direction: it adds nothing and is not counted.
        if (!(length > 0.0f) || !std::isfinite(length)) continue;
        for (float& component : n) component /= length;
        for (int corner = 0; corner < 3; ++corner) {
            float* normal = &model.normals[3 * face[corner]];
            for (int k = 0; k < 3; ++k) normal[k] += n[k];
            ++uses[face[corner]];
        }
    }
    for (uint32_t i = 0; i < model.vertexCount; ++i) {
        if (uses[i] == 0) continue;  // unused vertex: normal stays (0, 0, 0)
        for (int k = 0; k < 3; ++k) model.normals[3 * i + k] /= float(uses[i]);
    }
}

void freeModel(Model3ds& model) {
    releaseVertices(model);
    releaseFaces(model);
    releaseUvs(model);
    releaseTexture(model);
    // The arrays are gone: no count may still promise them.
    model.vertexCount = model.faceCount = model.uvCount = 0;
}

}  // namespace assets
