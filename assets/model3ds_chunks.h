// Chunk ids of the compact 3DS layout (names from the 3DS format), shared by
// the reader (model3ds.cpp) and the writer (model3ds_writer.cpp). Every chunk
// opens with a 6-byte header: the 16-bit id, then a 32-bit length that counts
// the header.
#pragma once

#include <cstdint>

namespace assets {

// The whole file: a container of everything below.
inline constexpr uint16_t kChunkMain = 0x4D4D;
// File version: one 32-bit value.
inline constexpr uint16_t kChunkVersion = 0x0002;
// 3D editor data: a container of the mesh, lights and material.
inline constexpr uint16_t kChunkEditor = 0x3D3D;
// A named object; the reader skips it whole.
inline constexpr uint16_t kChunkObject = 0x4000;
// Triangle mesh: a container of the vertex, face and texture-coordinate lists.
inline constexpr uint16_t kChunkTriangleMesh = 0x4100;
// Vertex list: count 16, then (x, z, y) half values per vertex.
inline constexpr uint16_t kChunkVertexList = 0x4110;
// Face list: count 16, then three 16-bit vertex indices per face (no flags word).
inline constexpr uint16_t kChunkFaceList = 0x4120;
// Texture coordinates: count 16, then (u, v) half values per vertex.
inline constexpr uint16_t kChunkTextureCoordinates = 0x4140;
// Light: position as three floats (x, z, y), then its colour sub-chunk.
inline constexpr uint16_t kChunkLight = 0x4600;
// Colour: red, green, blue as three floats (a light's colour).
inline constexpr uint16_t kChunkColourFloat = 0x0010;
// Material entry: a container of the texture map.
inline constexpr uint16_t kChunkMaterial = 0xAFFF;
// Texture map 1: a container of the map's file name and scales.
inline constexpr uint16_t kChunkTextureMap = 0xA200;
// Map file name: at most 20 bytes, ended by a NUL unless it takes all 20.
inline constexpr uint16_t kChunkMapFileName = 0xA300;
// Map u-scale: one float, read into uvScaleT (it scales v).
inline constexpr uint16_t kChunkMapUScale = 0xA354;
// Map v-scale: one float, read into uvScaleS (it scales u).
inline constexpr uint16_t kChunkMapVScale = 0xA356;
}  // namespace assets
