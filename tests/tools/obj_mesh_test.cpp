// The mesh converter's OBJ reading: vertices shared by position and texture
// coordinate, fans, winding for the show's clockwise fronts, flipped v, and
// errors with their line.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/counted_alloc.h"
#include "assets/model3ds.h"
#include "tests/support/programs.h"
#include "tests/support/test_files.h"
#include "tools/mesh/obj_mesh.h"

namespace {

const char* const kCube = R"(# a unit cube, fronts counter-clockwise seen from outside
v -1 -1 -1
v  1 -1 -1
v  1  1 -1
v -1  1 -1
v -1 -1  1
v  1 -1  1
v  1  1  1
v -1  1  1
vt 0 0
vt 1 0
vt 1 1
vt 0 1
vn 0 0 -1
f 1/1/1 4/4/1 3/3/1 2/2/1
f 5/1 6/2 7/3 8/4
f 1/1 2/2 6/3 5/4
f 4/1 8/2 7/3 3/4
f 1 5 8 4
f -7 -6 -2 -3
)";

TEST(ObjMesh, ACubeReadsBackWithOutwardNormalsAndClockwiseFrontsFromTheCamera) {
    assets::Model3dsSource mesh;
    std::string error;
    ASSERT_TRUE(meshtool::readObjMesh(kCube, {}, mesh, error)) << error;
    EXPECT_EQ(mesh.faces.size() / 3, 12u);  // six quads as fans

    std::vector<uint8_t> bytes;
    ASSERT_TRUE(assets::writeModel3ds(mesh, bytes, error)) << error;
    assets::Model3ds model;
    assets::readModel3dsFromMemory(model, bytes.data(), uint32_t(bytes.size()), "cube.3ds");
    ASSERT_EQ(model.faceCount, 12u);
    for (uint32_t f = 0; f < model.faceCount; ++f) {
        const float* p[3];
        float centroid[3] = {0, 0, 0};
        for (int k = 0; k < 3; ++k) {
            p[k] = &model.vertices[3 * model.faces[3 * f + k]];
            for (int i = 0; i < 3; ++i) centroid[i] += p[k][i] / 3.0f;
        }
        // The reader's normals point out of the cube at each face...
        float outward = 0;
        for (int k = 0; k < 3; ++k) {
            const float* n = &model.normals[3 * model.faces[3 * f + k]];
            outward += n[0] * centroid[0] + n[1] * centroid[1] + n[2] * centroid[2];
        }
        EXPECT_GT(outward, 0.0f) << "face " << f;
        // ...and the face nearest the camera (at z = -20 looking along +z, so
        // screen x is -x) is clockwise on screen: a front face for the show.
        if (centroid[2] < -0.9f) {
            const float ax = -p[0][0], ay = p[0][1], bx = -p[1][0], by = p[1][1], cx = -p[2][0], cy = p[2][1];
            EXPECT_LT((bx - ax) * (cy - ay) - (by - ay) * (cx - ax), 0.0f) << "face " << f;
        }
    }
    assets::freeModel(model);
}

TEST(ObjMesh, VerticesAreDistinctPositionAndTextureCoordinatePairs) {
    assets::Model3dsSource mesh;
    std::string error;
    ASSERT_TRUE(meshtool::readObjMesh("v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0.25 0.25\nvt 0.5 1\n"
                                      "f 1/1 2/1 3/2\nf 1/2 3/2 2/1\n",
                                      {true}, mesh, error))
        << error;
    ASSERT_EQ(mesh.positions.size(), 3u * 4u);  // vertex 1 appears with two coordinates
    EXPECT_EQ(mesh.faces, (std::vector<uint16_t>{0, 1, 2, 3, 2, 1}));  // winding kept
    EXPECT_EQ(mesh.uvs[0], 0.25f);
    EXPECT_EQ(mesh.uvs[1], 0.75f);  // v flipped: the picture's top row is t = 0
    EXPECT_EQ(mesh.uvs[5], 0.0f);
}

TEST(ObjMesh, ErrorsNameTheLine) {
    struct Case {
        const char* text;
        const char* expected;
    };
    for (const Case& c : {Case{"v 0 0 0\nv 1 x 0\n", "line 2"}, Case{"v 0 0 0\nf 1 2 3\n", "line 2"},
                          Case{"v 0 0 0\n\nf 1/4 1 1\n", "line 3"}, Case{"v 0 0 0\nf 1 1\n", "line 2"},
                          Case{"v 0 0 0\n", "no faces"},
                          // Indices at the ends of a long: no overflow when they are resolved.
                          Case{"v 0 0 0\nv 1 0 0\nv 0 1 0\nf -9223372036854775808 1 2\n", "line 4"},
                          Case{"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 9223372036854775807 1 2\n", "line 4"},
                          Case{"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 -99999999999999999999\n", "line 4"}}) {
        assets::Model3dsSource mesh;
        std::string error;
        EXPECT_FALSE(meshtool::readObjMesh(c.text, {}, mesh, error)) << c.text;
        EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    }
}

TEST(ObjMesh, NegativeIndicesCountBackToTheFirstElement) {
    assets::Model3dsSource mesh;
    std::string error;
    ASSERT_TRUE(meshtool::readObjMesh("v 0 0 0\nv 1 0 0\nv 0 1 0\nf -3 -2 -1\n", {true}, mesh, error)) << error;
    EXPECT_EQ(mesh.positions, (std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0}));
    EXPECT_FALSE(meshtool::readObjMesh("v 0 0 0\nv 1 0 0\nv 0 1 0\nf -4 -2 -1\n", {}, mesh, error));
}

TEST(ObjMesh, ALineLongerThanTheBoundIsRefused) {
    assets::Model3dsSource mesh;
    std::string error;
    const std::string text = "v 0 0 0\n# " + std::string(meshtool::kMaxObjLineBytes, 'x') + "\n";
    EXPECT_FALSE(meshtool::readObjMesh(text, {}, mesh, error));
    EXPECT_NE(error.find("line 2: longer than"), std::string::npos) << error;
}

// The program on inputs that once hung it, overflowed or failed without a
// reason: each ends promptly with exit 1 and one line saying why.
TEST(MeshTool, BadInputsEndWithStatusOneAndTheReason) {
    const std::string tool = std::string(testsupport::kMeshToolProgram);
    testsupport::TempFolder folder;
    testsupport::writeFileText(folder.file("tri.obj"), "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    struct Case {
        std::string input, output, expected;
    };
    const Case cases[] = {
        {"/dev/zero", folder.file("a.3ds"), "larger than 64 MiB"},
        {testsupport::badInputPath("obj-index-longmin.obj"), folder.file("b.3ds"),
         "line 4: face corner '-9223372036854775808' names a position that does not exist"},
        {folder.file("missing.obj"), folder.file("c.3ds"), "cannot read '" + folder.file("missing.obj") +
                                                               "': No such file or directory"},
        {folder.path(), folder.file("d.3ds"), "Is a directory"},
        {folder.file("tri.obj"), "/dev/full", "cannot write '/dev/full': No space left on device"},
        {folder.file("tri.obj"), folder.file("no/such/folder.3ds"), "No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input + " -> " + c.output);
        testsupport::RunOptions options;
        options.timeoutSeconds = 60;
        const testsupport::ProgramRun run = testsupport::runProgram({tool, c.input, c.output}, options);
        EXPECT_FALSE(run.timedOut);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(c.expected), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
}

}  // namespace
