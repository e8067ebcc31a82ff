// Writer for the compact 3DS layout. The reader exchanges each position's
// second and third coordinates, so the writer stores (x, z, y) to give back
// the mesh it was handed.
#include "assets/model3ds_writer.h"

#include <bit>
#include <cmath>

#include "assets/model3ds_chunks.h"

namespace assets {

// Keeps the upper 16 bits and rounds on the lower 16 it drops. For example, 0x3F818000 is a tie
// with an odd upper half 0x3F81, so it becomes 0x3F82, while 0x3F808000 stays 0x3F80. A carry out
// of the mantissa moves into the exponent by plain addition.
uint16_t halfValueFromFloat(float value) {
    uint32_t bits = std::bit_cast<uint32_t>(value);
    // A NaN whose payload sits only in the lower bits would truncate to the infinity pattern.
    // Setting 0x0040 in the upper half keeps a mantissa bit, so the result stays a NaN.
    if (std::isnan(value)) return uint16_t((bits >> 16) | 0x0040u);  // keep it a NaN
    uint32_t lower = bits & 0xFFFFu;
    uint32_t upper = bits >> 16;
    if (lower > 0x8000u || (lower == 0x8000u && (upper & 1u))) ++upper;
    // Rounding up from FLT_MAX (0x7F7FFFFF) reaches 0x7F80, the infinity pattern, for either sign;
    // stepping back gives 0x7F7F.
    if ((upper & 0x7FFFu) == 0x7F80u && !std::isinf(value)) --upper;  // largest finite, not infinity
    return uint16_t(upper);
}

// Exact for values already on the half grid, since the lower 16 bits come back as zero.
float floatFromHalfValue(uint16_t bits) { return std::bit_cast<float>(uint32_t(bits) << 16); }

// The header goes out with length 0 and its offset is pushed, so endChunk can patch it once the
// contents are written.
void ChunkWriter::beginChunk(uint16_t id) {
    openChunks_.push_back(out_.size());
    rawHeader(id, 0);
}

// Closes the innermost open chunk. Its length runs from its header to the current end, header
// included, and is patched little-endian into bytes 2..5 of that header. With no chunk open it
// does nothing.
void ChunkWriter::endChunk() {
    if (openChunks_.empty()) return;
    size_t start = openChunks_.back();
    openChunks_.pop_back();
    uint32_t length = uint32_t(out_.size() - start);
    for (int i = 0; i < 4; ++i) out_[start + 2 + i] = uint8_t(length >> (8 * i));
}

void ChunkWriter::rawHeader(uint16_t id, uint32_t lengthBytes) {
    u16(id);
    u32(lengthBytes);
}

void ChunkWriter::u16(uint16_t value) {
    out_.push_back(uint8_t(value));
    out_.push_back(uint8_t(value >> 8));
}

void ChunkWriter::u32(uint32_t value) {
    for (int i = 0; i < 4; ++i) out_.push_back(uint8_t(value >> (8 * i)));
}

void ChunkWriter::f32(float value) { u32(std::bit_cast<uint32_t>(value)); }

void ChunkWriter::half(float value) { u16(halfValueFromFloat(value)); }

void ChunkWriter::bytes(const void* data, size_t count) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    out_.insert(out_.end(), p, p + count);
}

// Every check runs before a byte is written, so on failure out is untouched and error holds the
// reason.
bool writeModel3ds(const Model3dsSource& mesh, std::vector<uint8_t>& out, std::string& error) {
    if (mesh.positions.size() % 3 != 0 || mesh.faces.size() % 3 != 0 || mesh.uvs.size() % 2 != 0) {
        error = "positions, faces or texture coordinates are not whole records";
        return false;
    }
    const size_t vertexCount = mesh.positions.size() / 3;
    const size_t faceCount = mesh.faces.size() / 3;
    const size_t uvCount = mesh.uvs.size() / 2;
    if (vertexCount > kMax3dsItems || faceCount > kMax3dsItems || uvCount > kMax3dsItems) {
        error = "the mesh has " + std::to_string(vertexCount) + " vertices and " + std::to_string(faceCount) +
                " faces; the layout holds at most 65535 of each";
        return false;
    }
    // The reader would drop faces naming a missing vertex, so they are refused here instead.
    for (uint16_t index : mesh.faces) {
        if (index >= vertexCount) {
            error = "a face names vertex " + std::to_string(index) + " of " + std::to_string(vertexCount);
            return false;
        }
    }
    // The reader ends the name at its first NUL and reads at most 20 bytes, so either case would
    // change the name it loads.
    if (mesh.textureName.find('\0') != std::string::npos) {
        error = "the texture name holds a NUL byte";
        return false;
    }
    if (mesh.textureName.size() > kMaxTextureNameBytes) {
        error = "texture name '" + mesh.textureName + "' is longer than 20 bytes";
        return false;
    }

    ChunkWriter w;
    w.beginChunk(kChunkMain);
    w.beginChunk(kChunkVersion);
    w.u32(3);
    w.endChunk();
    w.beginChunk(kChunkEditor);

    w.beginChunk(kChunkTriangleMesh);
    w.beginChunk(kChunkVertexList);
    w.u16(uint16_t(vertexCount));
    for (size_t i = 0; i < vertexCount; ++i) {
        // Stored as (x, z, y). The reader puts the file's third value in y, so positions come back
        // in the order given.
        w.half(mesh.positions[3 * i + 0]);
        w.half(mesh.positions[3 * i + 2]);
        w.half(mesh.positions[3 * i + 1]);
    }
    w.endChunk();
    w.beginChunk(kChunkFaceList);
    w.u16(uint16_t(faceCount));
    for (uint16_t index : mesh.faces) w.u16(index);
    w.endChunk();
    // Without texture coordinates the chunk is left out, and the reader keeps uvCount at 0.
    if (uvCount > 0) {
        w.beginChunk(kChunkTextureCoordinates);
        w.u16(uint16_t(uvCount));
        for (float value : mesh.uvs) w.half(value);
        w.endChunk();
    }
    w.endChunk();  // triangle mesh

    // In the 3DS layout a light's colour is a sub-chunk of the light.
    for (const ModelLight& light : mesh.lights) {
        // The reader counts a light only when its colour chunk arrives after the position, so the
        // colour must follow here. The reader keeps at most 32 lights.
        w.beginChunk(kChunkLight);
        w.f32(light.position[0]);
        w.f32(light.position[2]);
        w.f32(light.position[1]);
        w.beginChunk(kChunkColourFloat);
        for (float channel : light.colour) w.f32(channel);
        w.endChunk();
        w.endChunk();
    }

    if (!mesh.textureName.empty() || mesh.writeScales) {
        w.beginChunk(kChunkMaterial);
        w.beginChunk(kChunkTextureMap);
        if (!mesh.textureName.empty()) {
            w.beginChunk(kChunkMapFileName);
            w.bytes(mesh.textureName.data(), mesh.textureName.size());
            // A name of exactly 20 bytes is written without its NUL, which the reader accepts
            // because it stops after 20 bytes.
            if (mesh.textureName.size() < kMaxTextureNameBytes) w.bytes("", 1);
            w.endChunk();
        }
        if (mesh.writeScales) {
            // The u-scale chunk carries uvScaleT and the v-scale chunk uvScaleS, the pairing the
            // reader uses.
            w.beginChunk(kChunkMapUScale);
            w.f32(mesh.uvScaleT);
            w.endChunk();
            w.beginChunk(kChunkMapVScale);
            w.f32(mesh.uvScaleS);
            w.endChunk();
        }
        w.endChunk();
        w.endChunk();
    }

    // Chunks close in reverse order of opening, so each length covers all its sub-chunks.
    w.endChunk();  // editor
    w.endChunk();  // main
    out = w.take();
    return true;
}

}  // namespace assets
