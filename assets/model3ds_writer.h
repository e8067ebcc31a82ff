// Writer for the compact 3DS chunk layout the show reads: 16-bit "half"
// values for positions and texture coordinates, faces without a flags word.
// Used by the mesh converter, the sample-show generator and tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "assets/model3ds.h"

namespace assets {

// A half value is the upper 16 bits of a single-precision float. Rounds to
// the nearest representable value (ties to even); finite values never round
// to infinity.
uint16_t halfValueFromFloat(float value);
float floatFromHalfValue(uint16_t bits);

// Builds chunked files byte by byte: chunks opened with beginChunk get their
// length patched by endChunk. rawHeader writes a header with any length, for
// damaged files in tests.
class ChunkWriter {
public:
    void beginChunk(uint16_t id);
    void endChunk();
    void rawHeader(uint16_t id, uint32_t lengthBytes);
    void u16(uint16_t value);
    void u32(uint32_t value);
    void f32(float value);
    void half(float value);
    void bytes(const void* data, size_t count);

    const std::vector<uint8_t>& data() const { return out_; }
    std::vector<uint8_t> take() { return std::move(out_); }

private:
    std::vector<uint8_t> out_;
    std::vector<size_t> openChunks_;
};

// A mesh as the show holds it (Model3ds axis order: y up), to be written.
struct Model3dsSource {
    std::vector<float> positions;   // x, y, z per vertex
    std::vector<float> uvs;         // u, v per vertex, or empty
    std::vector<uint16_t> faces;    // a, b, c per face
    std::vector<ModelLight> lights; // positions in the same axis order
    std::string textureName;        // member name under data\objects\, at most 20 bytes; empty = none
    bool writeScales = true;        // without them a reader keeps the previous file's scales
    float uvScaleS = 1.0f;
    float uvScaleT = 1.0f;
};

inline constexpr size_t kMaxTextureNameBytes = 20;
inline constexpr size_t kMax3dsItems = 65535;  // counts are 16-bit

// Writes the file: main chunk, version, editor data holding the mesh
// (vertices, faces, texture coordinates), one light chunk with a colour
// sub-chunk per light, and a material with the texture map's name and scales.
// Returns false with a one-line reason when the mesh does not fit the layout.
bool writeModel3ds(const Model3dsSource& mesh, std::vector<uint8_t>& out, std::string& error);

}  // namespace assets
