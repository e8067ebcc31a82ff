// Mesh display lists in a headless GL context: the state a list leaves set,
// its texture, and FXLOADOBJ slots and kept meshes read through the archive.
#include <gtest/gtest.h>

#include <cstring>

#include "core/counted_alloc.h"
#include "core/diagnostics.h"
#include "core/progress.h"
#include "core/settings.h"
#include "assets/display_lists.h"
#include "assets/face_order.h"
#include "assets/model3ds_writer.h"
#include "platform/gl.h"
#include "tests/support/asset_fixtures.h"
#include "tests/support/gl_test_context.h"

namespace {

// Width and height of the headless framebuffer; the lit-colour check samples the pixel at its
// centre, (16, 16).
constexpr uint32_t kSize = 32;

// Each test starts from fixed GL state, so whatever a compiled list leaves set can be read back
// afterwards. Every buffer the test or the code under test takes through the counted allocator
// must be released again by TearDown.
class DisplayListGl : public ::testing::Test {
protected:
    void SetUp() override {
        // Without a headless context none of the GL calls below can run, so the test is skipped
        // rather than failed.
        if (!testsupport::useHeadlessGl(kSize, kSize)) GTEST_SKIP() << "no headless GL";
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glDisable(GL_BLEND);
        glDisable(GL_LIGHTING);
        glDisable(GL_COLOR_MATERIAL);
        glEnable(GL_TEXTURE_2D);  // the untextured list must turn it off
        // All eight light units start on, so the lightless test can only pass if the list itself
        // switches each one off.
        for (int unit = 0; unit < 8; ++unit) glEnable(GL_LIGHT0 + unit);
        glColor3f(1.0f, 1.0f, 1.0f);
        // The baseline is taken after setup, so it covers only what the test and the code under
        // test allocate from here on.
        liveBefore_ = core::countedLiveBytes();
    }
    void TearDown() override {
        // The model is freed before the balance check, because its buffers came from the counted
        // allocator and would otherwise show as live.
        assets::freeModel(model_);
        EXPECT_EQ(core::countedLiveBytes(), liveBefore_);
        core::resetAppSettings();
    }

    // Two triangles covering the screen at z = 0, facing the viewer, with a
    // uniform texture of one grey level (1 byte per pixel, as a grey JPEG gives).
    void makeScreenQuad(uint32_t lightCount, bool textured) {
        const float positions[] = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};
        const uint16_t faces[] = {0, 2, 1, 0, 3, 2};
        model_.vertexCount = 4;
        model_.faceCount = 2;
        // Sizes in bytes: 4 vertices × 3 floats × 4 bytes = 48 for positions and normals, and 2
        // faces × 3 indices × 2 bytes = 12.
        model_.vertices = static_cast<float*>(core::countedAlloc(48));
        model_.normals = static_cast<float*>(core::countedAlloc(48));
        model_.faces = static_cast<uint16_t*>(core::countedAlloc(12));
        std::memcpy(model_.vertices, positions, sizeof positions);
        std::memcpy(model_.faces, faces, sizeof faces);
        for (int v = 0; v < 4; ++v) model_.normals[3 * v + 2] = 1.0f;  // toward the viewer
        model_.lightCount = lightCount;
        for (uint32_t i = 0; i < lightCount; ++i) {
            // Light i sits at z = 10 + i and its green falls by 0.1 per index. Light 7 is
            // therefore at z = 17 with green 0.3, which the textured test reads back.
            model_.lights[i] = {{0.0f, 0.0f, 10.0f + float(i)}, {1.0f, 1.0f - 0.1f * float(i), 1.0f}};
        }
        if (textured) {
            // A 4 × 4 picture at one byte per pixel takes 16 bytes, every one set to 150.
            model_.texture = {4, 4, 1, static_cast<uint8_t*>(core::countedAlloc(16))};
            std::memset(model_.texture.pixels, 150, 16);
            model_.uvCount = 4;
            model_.uvs = static_cast<float*>(core::countedAlloc(32));
            model_.uvScaleS = model_.uvScaleT = 1.0f;
        }
    }

    assets::Model3ds model_;
    int64_t liveBefore_ = 0;
};

TEST_F(DisplayListGl, ATexturedListLeavesLightingColourMaterialAndItsTextureOn) {
    // Nine lights against eight GL light units, to see what happens to the one beyond the last
    // unit.
    makeScreenQuad(9, true);
    const uint32_t list = assets::compileModelDisplayList(model_);
    ASSERT_NE(list, 0u);
    // Texturing is switched off and unbound before the call, so the texture state read afterwards
    // can only come from the list.
    glDisable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glCallList(list);

    EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
    for (int unit = 0; unit < 8; ++unit) EXPECT_TRUE(glIsEnabled(GL_LIGHT0 + unit)) << unit;  // 9 lights, 8 units
    GLfloat diffuse[4], specular[4], position[4];
    glGetLightfv(GL_LIGHT7, GL_DIFFUSE, diffuse);
    glGetLightfv(GL_LIGHT7, GL_SPECULAR, specular);
    glGetLightfv(GL_LIGHT7, GL_POSITION, position);
    EXPECT_FLOAT_EQ(diffuse[1], 1.0f - 0.1f * 7.0f);
    EXPECT_FLOAT_EQ(diffuse[3], 1.0f);
    EXPECT_FLOAT_EQ(specular[1], diffuse[1]);
    EXPECT_FLOAT_EQ(position[2], 17.0f);
    EXPECT_FLOAT_EQ(position[3], 1.0f);  // positional

    EXPECT_TRUE(glIsEnabled(GL_COLOR_MATERIAL));
    GLint face = 0, parameter = 0;
    glGetIntegerv(GL_COLOR_MATERIAL_FACE, &face);
    glGetIntegerv(GL_COLOR_MATERIAL_PARAMETER, &parameter);
    EXPECT_EQ(face, GL_FRONT);
    EXPECT_EQ(parameter, GL_AMBIENT_AND_DIFFUSE);
    GLfloat shininess = 0;
    glGetMaterialfv(GL_FRONT, GL_SHININESS, &shininess);
    // 128 is the largest shininess the fixed-function pipeline accepts.
    EXPECT_EQ(shininess, 128.0f);

    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    GLint bound = 0, width = 0, format = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    ASSERT_NE(bound, 0);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    EXPECT_EQ(width, 4);
    // Drivers may report a three-component upload as 3, GL_RGB or GL_RGB8, so any of them passes.
    EXPECT_TRUE(format == 3 || format == GL_RGB || format == GL_RGB8) << format;
    uint8_t texels[4 * 4 * 3];
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, texels);
    EXPECT_EQ(texels[0], 150);  // the grey picture as (L, L, L)
    EXPECT_EQ(texels[sizeof texels - 1], 150);

    // The light in front saturates the lit colour, so the texture shows as it is.
    const testsupport::Rgb centre = testsupport::pixelAt(kSize / 2, kSize / 2);
    // A margin of 2 allows for rounding between the texel, the lit colour and the framebuffer.
    EXPECT_NEAR(centre.r, 150, 2);
    EXPECT_NEAR(centre.g, 150, 2);
    EXPECT_NEAR(centre.b, 150, 2);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(DisplayListGl, AListWithoutLightsOrTextureTurnsEveryLightUnitAndTexturingOff) {
    makeScreenQuad(0, false);
    const uint32_t list = assets::compileModelDisplayList(model_);
    glCallList(list);
    // Lighting stays enabled even when the model has no lights; only the individual units go off.
    EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
    for (int unit = 0; unit < 8; ++unit) EXPECT_FALSE(glIsEnabled(GL_LIGHT0 + unit)) << unit;
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_TRUE(glIsEnabled(GL_COLOR_MATERIAL));
}

// Two characters from index 3 are parsed as a signed decimal. "xx123.3ds" gives "23" and so 23,
// "xxx7x.3ds" stops at the x and gives 7, "xx-1.3ds" reads "1." and gives 1, and a name too short,
// without digits or null gives 0.
TEST(ObjectFileNumber, CharactersThreeAndFourAsADecimalNumber) {
    const struct {
        const char* name;
        int number;
    } cases[] = {{"xx007.3ds", 7}, {"xx012.3ds", 12}, {"xx123.3ds", 23}, {"ab024.3ds", 24}, {"xxx 7.3ds", 7},
                 {"xxx-1.3ds", -1}, {"xxx+5.3ds", 5}, {"xxx7x.3ds", 7}, {"xx-1.3ds", 1},   {"xxxab.3ds", 0},
                 {"xx02", 2},       {"xx0", 0},       {"", 0},          {nullptr, 0}};
    for (const auto& c : cases) EXPECT_EQ(assets::objectFileNumber(c.name), c.number) << (c.name ? c.name : "null");
}

// Builds faceCount separate triangles, where vertex i lies at x = scale·(7i mod 11), y =
// scale·i/3, z = 1. Writing them out as 3DS bytes must succeed.
std::vector<uint8_t> meshBytes(uint32_t faceCount, float scale) {
    assets::Model3dsSource mesh;
    for (uint32_t i = 0; i < 3 * faceCount; ++i) {
        const float t = float(i);
        mesh.positions.insert(mesh.positions.end(), {scale * float((i * 7) % 11), scale * t / 3.0f, 1.0f});
        mesh.faces.push_back(uint16_t(i));
    }
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(assets::writeModel3ds(mesh, bytes, error)) << error;
    return bytes;
}

TEST_F(DisplayListGl, FxloadobjFillsSlotsAndReadsTheFixedKeptMeshes) {
    testsupport::ShowArchive archive({{"data\\objects\\xx007.3ds", meshBytes(1200, 1.0f)},
                                     {"data\\objects\\ab007.3ds", meshBytes(2, 2.0f)},
                                     {"data\\objects\\xx006.3ds", meshBytes(5, 0.5f)},
                                     {"data\\objects\\xx012.3ds", meshBytes(3, 1.0f)}});
    // The slots are global, so they are cleared first; glIsList then sees only the lists made by
    // this test.
    for (uint32_t& list : assets::objectDisplayLists) list = 0;
    testsupport::PumpCounter pumps;
    // Every FXLOADOBJ line adds 0.029 to the loading bar, measured from this known start.
    core::loadProgress = core::kInitialLoadProgress;

    // Number 12 fills slot 11 (slots count from number 1). Only numbers 6 and 7 keep a mesh, so
    // nothing is kept here.
    assets::loadObjectFile("xx012.3ds");
    EXPECT_TRUE(glIsList(assets::objectDisplayLists[11]));
    EXPECT_EQ(assets::keptModel6.faceCount + assets::keptModel7.faceCount, 0u);
    EXPECT_EQ(pumps.count(), 1);
    EXPECT_FLOAT_EQ(core::loadProgress, core::kInitialLoadProgress + 0.029f);

    // ab007 builds its own list, and xx007 is still the mesh kept for number 7.
    assets::loadObjectFile("ab007.3ds");
    EXPECT_TRUE(glIsList(assets::objectDisplayLists[6]));
    // The scratch mesh used for compiling is released afterwards, so its vertex pointer is null
    // again.
    EXPECT_EQ(assets::scratchModel.vertices, nullptr);  // released after compiling
    ASSERT_EQ(assets::keptModel7.faceCount, 1200u);
    // The kept copy has its faces ordered by non-decreasing centroid distance.
    for (uint32_t f = 1; f < 1200; ++f) {
        ASSERT_LE(assets::faceCentroidDistance(assets::keptModel7, f - 1),
                  assets::faceCentroidDistance(assets::keptModel7, f));
    }
    EXPECT_EQ(pumps.count(), 1 + 1 + 2);  // the list, then faces 0 and 1000 of the ordering

    assets::loadObjectFile("xx006.3ds");
    EXPECT_TRUE(glIsList(assets::objectDisplayLists[5]));
    EXPECT_EQ(assets::keptModel6.faceCount, 5u);

    // Loading number 7 again replaces the kept mesh without keeping the old one.
    const int64_t liveAfterFirst = core::countedLiveBytes();
    // A second load of number 7 frees the earlier kept mesh before keeping the new one, so the
    // live byte count does not grow.
    assets::loadObjectFile("xx007.3ds");
    EXPECT_EQ(core::countedLiveBytes(), liveAfterFirst);

    // A missing file still gets a list; numbers without a slot get none.
    assets::loadObjectFile("xx003.3ds");
    EXPECT_TRUE(glIsList(assets::objectDisplayLists[2]));
    // ...but every FXLOADOBJ line moves the loading bar.
    const int warningsBefore = core::warningCount();
    const int pumpsBefore = pumps.count();
    const float progressBefore = core::loadProgress;
    // Numbers 0 and 25 have no slot. Each warns once, leaves slot 0 untouched, and still pumps and
    // advances the bar.
    assets::loadObjectFile("xx000.3ds");
    assets::loadObjectFile("xx025.3ds");
    EXPECT_EQ(core::warningCount() - warningsBefore, 2);
    EXPECT_EQ(assets::objectDisplayLists[0], 0u);
    EXPECT_EQ(pumps.count() - pumpsBefore, 2);
    EXPECT_FLOAT_EQ(core::loadProgress, progressBefore + 0.029f + 0.029f);

    // The kept meshes are globals and must be freed here, or TearDown's allocation balance would
    // fail.
    assets::freeModel(assets::keptModel6);
    assets::freeModel(assets::keptModel7);
    core::loadProgress = core::kInitialLoadProgress;
}

// A kept mesh is read twice (its list, then the kept copy): each problem is
// said once. Names without a number say how to name the file.
TEST_F(DisplayListGl, FxloadobjSaysEachProblemOnceAndHowToNameTheFile) {
    // One empty entry and one of only three bytes, each too small to hold a mesh.
    testsupport::ShowArchive archive({{"data\\objects\\xx006.3ds", {}}, {"data\\objects\\xx012.3ds", {1, 2, 3}}});
    struct Case {
        const char* name;
        const char* expected;
    };
    for (const Case& c : {Case{"xx006.3ds", "xx006.3ds: the file is empty (0 bytes)"},
                          Case{"xx012.3ds", "xx012.3ds: 3 bytes, too few for a mesh"},
                          Case{"ship.3ds", "name it like xx001.3ds"}, Case{"xx099.3ds", "file number 99"}}) {
        SCOPED_TRACE(c.name);
        const int warningsBefore = core::warningCount();
        testing::internal::CaptureStderr();
        assets::loadObjectFile(c.name);
        const std::string said = testing::internal::GetCapturedStderr();
        // Exactly one warning, even for number 6, whose file is read once for its list and again
        // for the kept copy.
        EXPECT_EQ(core::warningCount() - warningsBefore, 1) << said;
        EXPECT_NE(said.find(c.expected), std::string::npos) << said;
    }
    // Frees whatever the kept global holds, so it does not count against the balance checked in
    // TearDown.
    assets::freeModel(assets::keptModel6);
    core::loadProgress = core::kInitialLoadProgress;
}

}  // namespace
