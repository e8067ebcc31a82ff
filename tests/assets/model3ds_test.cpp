// The compact 3DS reader, on files built with the chunk writer: axis order,
// half values, lights, skipped chunks, scales carried over, damaged files,
// normals, and round trips through writeModel3ds.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "core/counted_alloc.h"
#include "core/diagnostics.h"
#include "core/settings.h"
#include "assets/model3ds.h"
#include "assets/model3ds_chunks.h"
#include "assets/model3ds_writer.h"
#include "tests/support/asset_fixtures.h"

namespace {

using assets::ChunkWriter;
using assets::Model3ds;

// Reads the vector as one whole file from memory under the name test.3ds, so each test sees what
// the reader makes of exactly the bytes it built.
void readBytes(Model3ds& model, const std::vector<uint8_t>& bytes) {
    assets::readModel3dsFromMemory(model, bytes.data(), uint32_t(bytes.size()), "test.3ds");
}

// main > editor > mesh > one chunk of the caller's
std::vector<uint8_t> meshFile(const std::function<void(ChunkWriter&)>& body) {
    // The three endChunk calls close the chunks innermost first, so whatever body writes sits
    // inside the triangle-mesh chunk; body must close every chunk it opens or the nesting is off.
    ChunkWriter w;
    w.beginChunk(assets::kChunkMain);
    w.beginChunk(assets::kChunkEditor);
    w.beginChunk(assets::kChunkTriangleMesh);
    body(w);
    w.endChunk();
    w.endChunk();
    w.endChunk();
    return w.take();
}

// Every test on model_ is also a leak check: SetUp takes the counted live bytes and TearDown frees
// model_ and expects the count back. Several tests free model_ themselves before TearDown frees it
// again, so freeModel must be harmless on a record already freed.
class Model3dsReader : public ::testing::Test {
protected:
    void SetUp() override { liveBefore_ = core::countedLiveBytes(); }
    void TearDown() override {
        assets::freeModel(model_);
        EXPECT_EQ(core::countedLiveBytes(), liveBefore_) << "a block was not released";
    }
    Model3ds model_;
    int64_t liveBefore_ = 0;
};

TEST(HalfValue, UpperHalfOfTheFloatRoundedToNearestEven) {
    struct Case {
        float value;
        uint16_t bits;
    };
    // A half value is the float's upper 16 bits, rounded on the lower 16. For example, 0x3F808000
    // has a lower half of exactly 0x8000, a tie, and 0x3F80 is already even, so it stays.
    // 0x3F818000 is a tie on odd 0x3F81 and goes up to 0x3F82. Float max (0x7F7FFFFF) would round
    // up to 0x7F80, infinity, but is expected to stay at 0x7F7F.
    const Case cases[] = {
        {1.0f, 0x3F80},
        {10.0f, 0x4120},
        {-100.0f, 0xC2C8},
        {std::bit_cast<float>(0x3F808000u), 0x3F80},  // tie, even below
        {std::bit_cast<float>(0x3F818000u), 0x3F82},  // tie, even above
        {std::bit_cast<float>(0x3F807FFFu), 0x3F80},
        {std::bit_cast<float>(0x3F808001u), 0x3F81},
        {std::bit_cast<float>(0xBF80C000u), 0xBF81},  // negative rounds away from zero too
        {std::numeric_limits<float>::max(), 0x7F7F},   // stays finite
        {-std::numeric_limits<float>::max(), 0xFF7F},
        {std::numeric_limits<float>::infinity(), 0x7F80},
        {-0.0f, 0x8000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(assets::halfValueFromFloat(c.value), c.bits) << std::hex << std::bit_cast<uint32_t>(c.value);
        // Widening back is exact: the half's bits become the upper 16 bits and the lower 16 are
        // zero.
        EXPECT_EQ(std::bit_cast<uint32_t>(assets::floatFromHalfValue(c.bits)), uint32_t(c.bits) << 16);
    }
    // 0x7F800001 is a NaN whose payload lies only in the dropped bits; plain truncation would give
    // 0x7F80, infinity, so the result must still read back as NaN.
    EXPECT_TRUE(std::isnan(assets::floatFromHalfValue(assets::halfValueFromFloat(std::bit_cast<float>(0x7F800001u)))));
}

TEST_F(Model3dsReader, VertexHalfValuesAreStoredWithTheSecondAndThirdExchanged) {
    const uint8_t vertex[] = {0x80, 0x3F, 0x00, 0x40, 0x40, 0x40};  // 1.0, 2.0, 3.0
    readBytes(model_, meshFile([&](ChunkWriter& w) {
        w.beginChunk(assets::kChunkVertexList);
        // The list starts with its vertex count as a 16-bit value, then three halves for each
        // vertex.
        w.u16(1);
        w.bytes(vertex, sizeof vertex);
        w.endChunk();
    }));
    ASSERT_EQ(model_.vertexCount, 1u);
    EXPECT_EQ(model_.vertices[0], 1.0f);
    EXPECT_EQ(model_.vertices[1], 3.0f);
    EXPECT_EQ(model_.vertices[2], 2.0f);
    EXPECT_EQ(model_.faceCount, 0u);
}

TEST_F(Model3dsReader, LightsTakeAPositionThenAColourAndStopAtThirtyTwo) {
    ChunkWriter w;
    w.beginChunk(assets::kChunkMain);
    // Thirty-four lights are written, two more than the reader keeps, each with a float position
    // followed by a nested colour chunk.
    for (int i = 0; i < 34; ++i) {
        w.beginChunk(assets::kChunkLight);
        w.f32(float(i));
        w.f32(100.0f + i);
        w.f32(200.0f + i);
        w.beginChunk(assets::kChunkColourFloat);
        w.f32(0.5f);
        w.f32(0.25f);
        w.f32(float(i) / 64.0f);
        w.endChunk();
        w.endChunk();
    }
    // A colour chunk inside a skipped chunk (a material colour, say) is no light.
    w.beginChunk(0xA010);
    w.beginChunk(assets::kChunkColourFloat);
    w.f32(1.0f);
    w.f32(1.0f);
    w.f32(1.0f);
    w.endChunk();
    w.endChunk();
    w.endChunk();
    readBytes(model_, w.data());

    // Only the first 32 are kept, and the stray colour inside chunk 0xA010 did not start a 33rd or
    // change a colour.
    ASSERT_EQ(model_.lightCount, 32u);
    for (uint32_t i = 0; i < 32; ++i) {
        const assets::ModelLight& light = model_.lights[i];
        EXPECT_EQ(light.position[0], float(i));
        EXPECT_EQ(light.position[1], 200.0f + i);  // exchanged like the vertices
        EXPECT_EQ(light.position[2], 100.0f + i);
        EXPECT_EQ(light.colour[0], 0.5f);
        EXPECT_EQ(light.colour[1], 0.25f);
        EXPECT_EQ(light.colour[2], float(i) / 64.0f);
    }
}

TEST_F(Model3dsReader, MeshInsideAnObjectChunkIsSkippedWhole) {
    ChunkWriter w;
    w.beginChunk(assets::kChunkMain);
    w.beginChunk(assets::kChunkEditor);
    w.beginChunk(assets::kChunkObject);
    // The object's name is written with its terminating NUL, four bytes, before the mesh chunk
    // nested in it.
    w.bytes("box", 4);
    w.beginChunk(assets::kChunkTriangleMesh);
    w.beginChunk(assets::kChunkVertexList);
    w.u16(3);
    for (int i = 0; i < 9; ++i) w.half(float(i));
    w.endChunk();
    w.beginChunk(assets::kChunkFaceList);
    w.u16(1);
    w.u16(0);
    w.u16(1);
    w.u16(2);
    w.endChunk();
    w.endChunk();
    w.endChunk();
    w.endChunk();
    w.endChunk();
    readBytes(model_, w.data());
    // Nothing from the nested vertex or face lists reaches the record, and no vertex block is
    // allocated.
    EXPECT_EQ(model_.vertexCount, 0u);
    EXPECT_EQ(model_.faceCount, 0u);
    EXPECT_EQ(model_.vertices, nullptr);
}

TEST_F(Model3dsReader, ScalesCarryOverToTheNextFileReadIntoTheSameRecord) {
    Model3ds fresh;
    readBytes(fresh, meshFile([](ChunkWriter&) {}));
    // A record never read into starts with both scales at zero when the file has none.
    EXPECT_EQ(fresh.uvScaleS, 0.0f);
    EXPECT_EQ(fresh.uvScaleT, 0.0f);

    assets::Model3dsSource withScales;
    withScales.positions = {0, 0, 0};
    withScales.uvScaleS = 2.0f;  // written as the v-scale chunk 0xA356
    withScales.uvScaleT = 3.0f;  // written as the u-scale chunk 0xA354
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(assets::writeModel3ds(withScales, bytes, error)) << error;
    readBytes(model_, bytes);
    EXPECT_EQ(model_.uvScaleS, 2.0f);
    EXPECT_EQ(model_.uvScaleT, 3.0f);

    assets::freeModel(model_);
    // With writeScales false the file carries no scale chunks. After freeModel and a second read,
    // the record still holds 2 and 3, so neither freeing nor reading resets them.
    withScales.writeScales = false;
    ASSERT_TRUE(assets::writeModel3ds(withScales, bytes, error)) << error;
    readBytes(model_, bytes);
    EXPECT_EQ(model_.uvScaleS, 2.0f);
    EXPECT_EQ(model_.uvScaleT, 3.0f);
}

// A well-formed file, cut at every length: the walk keeps what came before
// the cut, never reads past the block, and says so once when a chunk's
// contents are cut.
TEST_F(Model3dsReader, FilesCutAnywhereKeepWhatPrecedesTheCut) {
    assets::Model3dsSource mesh;
    // Four vertices, two faces, four texture coordinates and one light, each written by the writer
    // as its own list.
    mesh.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    mesh.faces = {0, 1, 2, 0, 2, 3};
    mesh.uvs = {0, 0, 1, 0, 1, 1, 0, 1};
    mesh.lights = {{{1, 2, 3}, {1, 1, 1}}};
    std::vector<uint8_t> whole;
    std::string error;
    ASSERT_TRUE(assets::writeModel3ds(mesh, whole, error)) << error;
    readBytes(model_, whole);
    EXPECT_EQ(model_.vertexCount, 4u);
    EXPECT_EQ(model_.faceCount, 2u);
    EXPECT_EQ(model_.uvCount, 4u);
    EXPECT_EQ(model_.lightCount, 1u);
    assets::freeModel(model_);

    // Every length from empty to one byte short is tried, so each chunk header and each list is
    // cut somewhere.
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        // A block of exactly the cut size, so a sanitizer sees any read past it.
        std::vector<uint8_t> part(whole.begin(), whole.begin() + cut);
        const int warningsBefore = core::warningCount();
        readBytes(model_, part);
        EXPECT_LE(core::warningCount() - warningsBefore, 1);
        // A list is kept whole or not at all: a cut never leaves a partial vertex or face count.
        EXPECT_TRUE(model_.vertexCount == 0 || model_.vertexCount == 4);
        EXPECT_TRUE(model_.faceCount == 0 || model_.faceCount == 2);
        // A kept face list always comes with the whole vertex list, so no cut leaves faces naming
        // vertices that are not there.
        if (model_.faceCount) {
            EXPECT_EQ(model_.vertexCount, 4u);
        }
        assets::freeModel(model_);
    }
}

TEST_F(Model3dsReader, DamagedChunkLengthsEndTheWalk) {
    struct Case {
        const char* what;
        uint32_t length;
    };
    // Length 3 is shorter than the six-byte header. 6 + 5 claims 11 bytes where only the header
    // and "abcd", ten bytes, remain before the enclosing chunks end, so it runs one byte past.
    for (const Case c : {Case{"length below the header", 3}, Case{"skipped chunk past the end", 0xFFFFFFFFu},
                         Case{"skipped chunk a byte past the end", 6 + 5}}) {
        SCOPED_TRACE(c.what);
        ChunkWriter w;
        w.beginChunk(assets::kChunkMain);
        // The mesh sits straight inside main, without an editor chunk, and its vertex list is
        // still read.
        w.beginChunk(assets::kChunkTriangleMesh);
        w.beginChunk(assets::kChunkVertexList);
        w.u16(1);
        w.half(1.0f);
        w.half(2.0f);
        w.half(3.0f);
        w.endChunk();
        // rawHeader writes the given length as it stands instead of the measured one, which is
        // what makes the chunk damaged.
        w.rawHeader(0x1234, c.length);
        w.bytes("abcd", 4);
        w.endChunk();
        w.endChunk();
        const int warningsBefore = core::warningCount();
        readBytes(model_, w.data());
        // Exactly one warning in each case: the walk stops at the damage rather than warning again
        // for each chunk around it.
        EXPECT_EQ(core::warningCount() - warningsBefore, 1);
        EXPECT_EQ(model_.vertexCount, 1u);  // read before the damage
        assets::freeModel(model_);
    }
}

TEST_F(Model3dsReader, FacesNamingMissingVerticesAreLeftOutWithOneWarning) {
    const int warningsBefore = core::warningCount();
    readBytes(model_, meshFile([](ChunkWriter& w) {
        w.beginChunk(assets::kChunkVertexList);
        w.u16(3);
        for (int i = 0; i < 9; ++i) w.half(float(i % 4));
        w.endChunk();
        w.beginChunk(assets::kChunkFaceList);
        w.u16(4);
        // With three vertices, (0, 1, 2) and (2, 1, 0) are kept, while (0, 3, 1) and (9, 9, 9)
        // name vertices past index 2 and are dropped. That gives two faces and one warning for
        // both.
        for (uint16_t index : {0, 1, 2, 0, 3, 1, 2, 1, 0, 9, 9, 9}) w.u16(index);
        w.endChunk();
        w.beginChunk(assets::kChunkTextureCoordinates);  // for two of the three vertices
        w.u16(2);
        for (int i = 0; i < 4; ++i) w.half(0.5f);
        w.endChunk();
    }));
    // The faces only: without a texture the coordinates are never used, so
    // their short list is not worth a warning.
    EXPECT_EQ(core::warningCount() - warningsBefore, 1);
    ASSERT_EQ(model_.faceCount, 2u);
    const uint16_t expected[] = {0, 1, 2, 2, 1, 0};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(model_.faces[i], expected[i]);
    // The short coordinate list is kept as written, two entries for three vertices.
    EXPECT_EQ(model_.uvCount, 2u);
}

TEST_F(Model3dsReader, AChunkKindSeenTwiceReplacesTheEarlierData) {
    readBytes(model_, meshFile([](ChunkWriter& w) {
        for (int n : {5, 2}) {
            w.beginChunk(assets::kChunkVertexList);
            w.u16(uint16_t(n));
            for (int i = 0; i < 3 * n; ++i) w.half(float(n));
            w.endChunk();
        }
    }));
    // The second list, two vertices of value 2, replaced the first five; the first list's blocks
    // must be released, not leaked.
    ASSERT_EQ(model_.vertexCount, 2u);
    EXPECT_EQ(model_.vertices[0], 2.0f);
    // TearDown checks the first list's blocks were released.
}

TEST_F(Model3dsReader, NormalsAreTheMeanOfUnitFaceNormals) {
    // One triangle: every corner gets the same unit normal.
    assets::Model3dsSource mesh;
    // With a = (0,0,0), b = (2,0,0) and c = (0,3,0): b - a = (2,0,0) and a - c = (0,-3,0). Their
    // cross product is (0,0,-6), which normalised is (0,0,-1).
    mesh.positions = {0, 0, 0, 2, 0, 0, 0, 3, 0};
    mesh.faces = {0, 1, 2};
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(assets::writeModel3ds(mesh, bytes, error));
    readBytes(model_, bytes);
    for (int v = 0; v < 3; ++v) {
        EXPECT_FLOAT_EQ(model_.normals[3 * v + 0], 0.0f);
        EXPECT_FLOAT_EQ(model_.normals[3 * v + 1], 0.0f);
        EXPECT_FLOAT_EQ(model_.normals[3 * v + 2], -1.0f);  // (b - a) x (a - c)
    }
    assets::freeModel(model_);

    // Two faces meeting at a right angle along the edge 0-1: the edge's
    // vertices get the mean of (0, 0, -1) and (0, -1, 0), of length 0.707.
    mesh.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    // The second face takes a = v1 and b = v0. Then b - a = (-1,0,0) and a - c = (1,0,-1), whose
    // cross product is (0,-1,0). Vertices 2 and 3 each lie on one face only and keep that face's
    // normal.
    mesh.faces = {0, 1, 2, 1, 0, 3};
    ASSERT_TRUE(assets::writeModel3ds(mesh, bytes, error));
    readBytes(model_, bytes);
    for (int v : {0, 1}) {
        const float* n = &model_.normals[3 * v];
        EXPECT_FLOAT_EQ(n[0], 0.0f);
        EXPECT_FLOAT_EQ(n[1], -0.5f);
        EXPECT_FLOAT_EQ(n[2], -0.5f);
        EXPECT_NEAR(std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]), 0.70710677f, 1e-6f);
    }
    assets::freeModel(model_);

    // A face without area adds nothing; a vertex only it uses keeps (0, 0, 0).
    mesh.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0, 5, 5, 5};
    mesh.faces = {0, 1, 2, 3, 3, 3};
    ASSERT_TRUE(assets::writeModel3ds(mesh, bytes, error));
    readBytes(model_, bytes);
    // normals[2] is vertex 0's z, still -1 from the real triangle. Indices 9 to 11 are vertex 3,
    // used only by the degenerate face (3, 3, 3).
    EXPECT_FLOAT_EQ(model_.normals[2], -1.0f);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(model_.normals[9 + k], 0.0f);
}

TEST_F(Model3dsReader, WrittenMeshReadsBackThroughTheArchiveWithItsTexture) {
    assets::Model3dsSource mesh;
    mesh.positions = {0.5f, -1.25f, 3.0f, 100.0f, 0.0f, -7.0f, 1.0f / 3.0f, 2.0f, 0.0f};
    mesh.faces = {0, 1, 2};
    mesh.uvs = {0.0f, 0.0f, 1.0f, 0.25f, 0.1f, 0.9f};
    mesh.lights = {{{1.0f, 2.0f, 3.0f}, {0.9f, 0.8f, 0.7f}}, {{-4.0f, 5.0f, -6.0f}, {0.1f, 0.2f, 0.3f}}};
    mesh.textureName = "tex.jpg";
    mesh.uvScaleS = 1.5f;
    mesh.uvScaleT = 0.5f;
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(assets::writeModel3ds(mesh, bytes, error)) << error;
    testsupport::ShowArchive archive({{"data\\objects\\m.3ds", bytes},
                                     {"data\\objects\\tex.jpg", testsupport::solidJpeg(8, 4, 200, 100, 50, 3)}});

    // Read by name through the archive, which also holds the texture next to the mesh.
    // readModel3ds fills model_.texture with that 8 x 4 picture.
    assets::readModel3ds(model_, "data\\objects\\m.3ds");
    ASSERT_EQ(model_.vertexCount, 3u);
    for (size_t i = 0; i < mesh.positions.size(); ++i) {
        // Positions and coordinates are stored as halves, so each is compared with its own
        // half-rounded value; 1/3 and 0.1 are not exact.
        EXPECT_EQ(model_.vertices[i], assets::floatFromHalfValue(assets::halfValueFromFloat(mesh.positions[i])));
    }
    ASSERT_EQ(model_.uvCount, 3u);
    for (size_t i = 0; i < mesh.uvs.size(); ++i) {
        EXPECT_EQ(model_.uvs[i], assets::floatFromHalfValue(assets::halfValueFromFloat(mesh.uvs[i])));
    }
    ASSERT_EQ(model_.faceCount, 1u);
    EXPECT_EQ(model_.faces[1], 1);
    ASSERT_EQ(model_.lightCount, 2u);
    EXPECT_EQ(model_.lights[1].position[2], -6.0f);
    // Light colours are compared with no rounding: lights are written and read as full floats, not
    // halves.
    EXPECT_EQ(model_.lights[1].colour[2], 0.3f);
    EXPECT_EQ(model_.uvScaleS, 1.5f);
    EXPECT_EQ(model_.uvScaleT, 0.5f);
    EXPECT_EQ(model_.texture.width, 8u);
    EXPECT_EQ(model_.texture.height, 4u);
    ASSERT_NE(model_.texture.pixels, nullptr);
    EXPECT_NEAR(model_.texture.pixels[0], 200, 8);

    // A missing mesh leaves the record empty.
    assets::freeModel(model_);
    assets::readModel3ds(model_, "data\\objects\\none.3ds");
    // The sum is zero only if every count is zero.
    EXPECT_EQ(model_.vertexCount + model_.faceCount + model_.uvCount + model_.lightCount, 0u);
    EXPECT_EQ(model_.texture.pixels, nullptr);
}

TEST(Model3dsWriter, RefusesMeshesTheLayoutCannotHold) {
    std::vector<uint8_t> bytes;
    std::string error;
    assets::Model3dsSource mesh;
    mesh.positions = {0, 0, 0};
    mesh.faces = {0, 0, 1};
    // Only one vertex exists (index 0), so a face naming vertex 1 is refused and the error names
    // it.
    EXPECT_FALSE(assets::writeModel3ds(mesh, bytes, error));
    EXPECT_NE(error.find("vertex 1"), std::string::npos) << error;

    mesh.faces = {0, 0, 0};
    // A 21-character texture name is refused; the next test shows that 20 is accepted.
    mesh.textureName = std::string(21, 'a');
    EXPECT_FALSE(assets::writeModel3ds(mesh, bytes, error));

    mesh.textureName.clear();
    // 65536 vertices is one more than a 16-bit count holds, and the error names the limit 65535.
    mesh.positions.assign(3 * 65536, 0.0f);
    EXPECT_FALSE(assets::writeModel3ds(mesh, bytes, error));
    EXPECT_NE(error.find("65535"), std::string::npos) << error;
}

TEST(Model3dsWriter, TwentyByteTextureNameIsWrittenWithoutItsNul) {
    assets::Model3dsSource mesh;
    mesh.positions = {0, 0, 0};
    mesh.textureName = std::string(20, 'n');
    mesh.writeScales = true;
    mesh.uvScaleS = 4.0f;
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(assets::writeModel3ds(mesh, bytes, error)) << error;
    Model3ds model;
    const int warningsBefore = core::warningCount();
    readBytes(model, bytes);
    // The name was taken whole (the texture itself is missing) and the walk
    // went on to the scales after it.
    EXPECT_EQ(model.uvScaleS, 4.0f);
    // No archive holds the named picture, so the read from memory gives one warning for it and
    // carries on.
    EXPECT_EQ(core::warningCount() - warningsBefore, 1);  // the missing picture
    assets::freeModel(model);
}

}  // namespace
