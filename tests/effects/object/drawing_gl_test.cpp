// Object frames read back from a headless GL context: the mesh between the
// background and the mask-and-foreground composite, the layers switched off,
// transparency's additive blend, the fogged point cloud, and the sweep band
// moving outward through distance-ordered faces.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/counted_alloc.h"
#include "core/settings.h"
#include "assets/display_lists.h"
#include "assets/model3ds.h"
#include "effects/object/drawing.h"
#include "effects/object/layers.h"
#include "effects/object/object_effect.h"
#include "effects/object/scene_state.h"
#include "platform/gl.h"
#include "tests/support/gl_test_context.h"
#include "effects/shared_state.h"

namespace {

using object::objectSceneState;
using testsupport::pixelAt;

constexpr uint32_t kWidth = 96;
constexpr uint32_t kHeight = 72;
constexpr float kCameraDistance = 20.0f;

// Pixels per world unit at the origin's depth, for the default 45 degree view.
float pixelsPerUnit() {
    return (kHeight / 2.0f) / (kCameraDistance * std::tan(22.5f * 3.14159265f / 180.0f));
}

// The screen row (from the top) whose centre shows world height y at depth 0.
float rowOfWorldY(float y) { return kHeight / 2.0f - 0.5f - y * pixelsPerUnit(); }

uint32_t makeTexture(GLenum format, int width, int height, const std::vector<uint8_t>& pixels) {
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, format == GL_LUMINANCE ? 1 : 3, width, height, 0, format, GL_UNSIGNED_BYTE,
                 pixels.data());
    return name;
}

// A model whose arrays come from countedAlloc, as the reader's do.
void allocateModel(assets::Model3ds& model, uint32_t vertexCount, uint32_t faceCount) {
    model = assets::Model3ds{};
    model.vertexCount = vertexCount;
    model.faceCount = faceCount;
    model.vertices = static_cast<float*>(core::countedAlloc(vertexCount * 12));
    model.normals = static_cast<float*>(core::countedAlloc(vertexCount * 12));
    model.faces = faceCount ? static_cast<uint16_t*>(core::countedAlloc(faceCount * 6)) : nullptr;
}

void releaseModel(assets::Model3ds& model) {
    if (model.vertices) core::countedFree(model.vertices, model.vertexCount * 12);
    if (model.normals) core::countedFree(model.normals, model.vertexCount * 12);
    if (model.faces) core::countedFree(model.faces, model.faceCount * 6);
    model = assets::Model3ds{};
}

class ObjectDrawingGl : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testsupport::useHeadlessGl(kWidth, kHeight)) GTEST_SKIP() << "no headless GL";
        core::appSettings.screenWidth = kWidth;
        core::appSettings.screenHeight = kHeight;
        object::resetObjectSceneState();
        effects::resetSharedState();
        for (uint32_t& list : assets::objectDisplayLists) list = 0;
        for (object::LayerSet& set : object::layerSets) set = object::LayerSet{};
        glDisable(GL_LIGHTING);
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_BLEND);
        glDisable(GL_FOG);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        object::objectPrepare();
    }
    void TearDown() override {
        releaseModel(assets::keptModel6);
        releaseModel(assets::keptModel7);
        for (uint32_t& list : assets::objectDisplayLists) list = 0;
        for (object::LayerSet& set : object::layerSets) set = object::LayerSet{};
        core::appSettings = core::AppSettings{};
    }

    // An unlit, untextured square of half-size h in the z = 0 plane, wound
    // clockwise as seen from the camera, in the current colour.
    static uint32_t squareList(float h) {
        const uint32_t list = glGenLists(1);
        glNewList(list, GL_COMPILE);
        glDisable(GL_LIGHTING);
        glDisable(GL_TEXTURE_2D);
        glBegin(GL_QUADS);
        glVertex3f(h, h, 0);
        glVertex3f(-h, h, 0);
        glVertex3f(-h, -h, 0);
        glVertex3f(h, -h, 0);
        glEnd();
        glEndList();
        return list;
    }

    // Layer set 1: a blue background; a mask white left of 80% of the screen
    // width and black right of it; a foreground black where the mask is white
    // and red where it is black.
    static void makeLayerSet() {
        const int size = 16;
        std::vector<uint8_t> blue(size * size * 3), mask(size * size), foreground(size * size * 3, 0);
        for (int i = 0; i < size * size; ++i) {
            blue[3 * i + 2] = 255;
            const bool right = (i % size) >= 10;  // texel 10 of 12.5 = 80% of the picture's width
            mask[i] = right ? 0 : 255;
            if (right) foreground[3 * i] = 255;
        }
        object::LayerSet& set = object::layerSets[1];
        set.background = makeTexture(GL_RGB, size, size, blue);
        set.mask = makeTexture(GL_LUMINANCE, size, size, mask);
        set.foreground = makeTexture(GL_RGB, size, size, foreground);
    }

    static uint32_t x(float fraction) { return static_cast<uint32_t>(fraction * kWidth); }
    static constexpr uint32_t kMiddleRow = kHeight / 2;
};

void expectPixel(uint32_t px, uint32_t py, int r, int g, int b) {
    const testsupport::Rgb p = pixelAt(px, py);
    EXPECT_NEAR(p.r, r, 2) << "at (" << px << ", " << py << ")";
    EXPECT_NEAR(p.g, g, 2) << "at (" << px << ", " << py << ")";
    EXPECT_NEAR(p.b, b, 2) << "at (" << px << ", " << py << ")";
}

TEST_F(ObjectDrawingGl, MeshLiesBetweenBackgroundAndComposite) {
    makeLayerSet();
    assets::objectDisplayLists[0] = squareList(8.0f);  // covers 14%..86% of the width
    GLint projectionDepth = 0, modelviewDepth = 0;
    glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &projectionDepth);
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &modelviewDepth);

    object::objectDraw(0);

    expectPixel(x(0.05f), kMiddleRow, 0, 0, 255);      // background, white mask
    expectPixel(x(0.5f), kMiddleRow, 255, 255, 255);   // mesh, white mask
    expectPixel(x(0.83f), kMiddleRow, 255, 0, 0);      // mesh masked away, foreground added
    expectPixel(x(0.95f), kMiddleRow, 255, 0, 0);      // background masked away
    GLint depth = 0;
    glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &depth);
    EXPECT_EQ(depth, projectionDepth);
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
    EXPECT_EQ(depth, modelviewDepth);
}

TEST_F(ObjectDrawingGl, LayersOffShowTheMeshOnTheClearedFrame) {
    makeLayerSet();
    assets::objectDisplayLists[0] = squareList(8.0f);
    objectSceneState.layersOn = false;
    object::objectDraw(0);
    expectPixel(x(0.05f), kMiddleRow, 0, 0, 0);
    expectPixel(x(0.5f), kMiddleRow, 255, 255, 255);
    expectPixel(x(0.83f), kMiddleRow, 255, 255, 255);
    expectPixel(x(0.95f), kMiddleRow, 0, 0, 0);
}

TEST_F(ObjectDrawingGl, PositionMovesTheMesh) {
    // The camera looks along +z, so world +x is screen left.
    assets::objectDisplayLists[0] = squareList(1.0f);
    objectSceneState.layersOn = false;
    objectSceneState.positionX = 6.0f;
    objectSceneState.positionY = 0.0f;
    object::objectDraw(0);
    const uint32_t column = static_cast<uint32_t>(kWidth / 2.0f - 6.0f * pixelsPerUnit());
    expectPixel(column, kMiddleRow, 255, 255, 255);
    expectPixel(kWidth / 2, kMiddleRow, 0, 0, 0);
}

TEST_F(ObjectDrawingGl, TransparencyAddsTheMeshOverTheBackground) {
    makeLayerSet();
    assets::objectDisplayLists[0] = squareList(8.0f);
    assets::objectDisplayLists[9] = assets::objectDisplayLists[0];
    objectSceneState.transparent = true;
    object::objectDraw(0);
    // 0.7 alpha times 0.7 grey, added: 0.49 of white over blue.
    expectPixel(x(0.5f), kMiddleRow, 125, 125, 255);
    expectPixel(x(0.05f), kMiddleRow, 0, 0, 255);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));

    // Object 9 is drawn at grey 0.7 with alpha 1: added at full weight.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    objectSceneState.objectIndex = 9;
    object::objectDraw(0);
    expectPixel(x(0.5f), kMiddleRow, 178, 178, 255);

    // Opaque object 9: grey 0.7 replaces the background.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    objectSceneState.transparent = false;
    object::objectDraw(0);
    expectPixel(x(0.5f), kMiddleRow, 178, 178, 178);
}

TEST_F(ObjectDrawingGl, PointCloudIsFoggedWithDistance) {
    // One point at the origin, 20 units from the eye: linear fog from -10 to
    // 24 keeps (24 - 20) / 34 of its white.
    allocateModel(assets::keptModel6, 1, 0);
    objectSceneState.layersOn = false;
    objectSceneState.objectIndex = 5;
    object::objectDraw(0);
    expectPixel(kWidth / 2, kMiddleRow, 30, 30, 30);
    expectPixel(kWidth / 2 + 6, kMiddleRow, 30, 30, 30);  // a 15-pixel point
    expectPixel(kWidth / 2 + 9, kMiddleRow, 0, 0, 0);
    EXPECT_FALSE(glIsEnabled(GL_FOG));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));

    // An empty kept model: the list alone (here none), no points, no sweep.
    releaseModel(assets::keptModel6);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    object::objectDraw(0);
    expectPixel(kWidth / 2, kMiddleRow, 0, 0, 0);

    // Object 29 draws list 5 without the point cloud.
    allocateModel(assets::keptModel6, 1, 0);
    objectSceneState.objectIndex = 29;
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    object::objectDraw(0);
    expectPixel(kWidth / 2, kMiddleRow, 0, 0, 0);
}

// Horizontal strips stacked upward from the centre, two faces each, in
// ascending distance as the face ordering leaves them.
void makeStripModel(assets::Model3ds& model, uint32_t stripCount, float stripHeight) {
    allocateModel(model, 4 * stripCount, 2 * stripCount);
    for (uint32_t s = 0; s < stripCount; ++s) {
        const float y0 = s * stripHeight, y1 = (s + 1) * stripHeight;
        const float corners[4][3] = {{-5, y0, 0}, {5, y0, 0}, {5, y1, 0}, {-5, y1, 0}};
        for (int c = 0; c < 4; ++c) {
            for (int k = 0; k < 3; ++k) {
                model.vertices[3 * (4 * s + c) + k] = corners[c][k];
                model.normals[3 * (4 * s + c) + k] = k == 2 ? -1.0f : 0.0f;
            }
        }
        const uint16_t v = static_cast<uint16_t>(4 * s);
        const uint16_t faces[6] = {v, static_cast<uint16_t>(v + 1), static_cast<uint16_t>(v + 2),
                                   v, static_cast<uint16_t>(v + 2), static_cast<uint16_t>(v + 3)};
        for (int k = 0; k < 6; ++k) model.faces[6 * s + k] = faces[k];
    }
}

// The brightest row of the centre column, and its value.
std::pair<int, int> brightestRow() {
    int bestRow = -1, bestValue = -1;
    for (uint32_t row = 0; row < kHeight; ++row) {
        const int value = pixelAt(kWidth / 2, row).r;
        if (value > bestValue) {
            bestValue = value;
            bestRow = static_cast<int>(row);
        }
    }
    return {bestRow, bestValue};
}

TEST_F(ObjectDrawingGl, SweepBandTravelsOutwardAndStartsAgainAtTheCentre) {
    constexpr uint32_t kStrips = 8000;  // 16000 faces
    constexpr float kStripHeight = 7.0f / kStrips;
    makeStripModel(assets::keptModel7, kStrips, kStripHeight);
    objectSceneState.layersOn = false;
    objectSceneState.objectIndex = 6;

    int previousRow = kHeight;
    for (uint32_t t : {0u, 250u, 500u, 800u, 900u}) {
        SCOPED_TRACE(testing::Message() << "t = " << t);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        object::objectDraw(t);
        // The band's brightest face is 2000 faces after the offset.
        const uint32_t peakFace = (object::sweepOffset(t) + 2000) % (2 * kStrips);
        const float peakY = (peakFace / 2 + 0.5f) * kStripHeight;
        const auto [row, value] = brightestRow();
        EXPECT_NEAR(row, rowOfWorldY(peakY), 1.5f);
        // 0.8 of white, less where the row's face lies up to half a row from the peak.
        EXPECT_GE(value, 194);
        EXPECT_LE(value, 206);
        if (t <= 800) {
            EXPECT_LT(row, previousRow);  // outward: upward on screen
        } else {
            EXPECT_GT(row, kHeight / 2 - 3);  // past the last face: back at the centre
        }
        previousRow = row;
    }
    // Nothing of the band shows below the centre.
    EXPECT_EQ(pixelAt(kWidth / 2, kHeight - 10).r, 0);
}

TEST_F(ObjectDrawingGl, SweepIsLitByTheListsLights) {
    // The list of a far-away triangle lit by one red light at the eye; the
    // band over the strips, facing the eye, is lit by that light too.
    assets::Model3ds lamp;
    allocateModel(lamp, 3, 1);
    const float corners[9] = {100, 100, 0, 101, 100, 0, 100, 101, 0};
    for (int k = 0; k < 9; ++k) lamp.vertices[k] = corners[k];
    lamp.faces[1] = 1;
    lamp.faces[2] = 2;
    lamp.lightCount = 1;
    lamp.lights[0] = {{0, 0, -20}, {1, 0, 0}};
    assets::objectDisplayLists[6] = assets::compileModelDisplayList(lamp);
    releaseModel(lamp);
    makeStripModel(assets::keptModel7, 8000, 7.0f / 8000);
    objectSceneState.layersOn = false;
    objectSceneState.objectIndex = 6;
    object::objectDraw(0);
    testsupport::Rgb peak{0, 0, 0};  // the centre column's pixel of most green
    for (uint32_t r = 0; r < kHeight; ++r) {
        const testsupport::Rgb p = pixelAt(kWidth / 2, r);
        if (p.g > peak.g) peak = p;
    }
    EXPECT_GT(peak.r, 180);
    // Green and blue get only the global ambient term (0.2 of the grey).
    EXPECT_NEAR(peak.g, 0.2 * 0.8 * 255, 6);
    EXPECT_EQ(peak.g, peak.b);
    EXPECT_TRUE(glIsEnabled(GL_LIGHTING));  // the list's state is left for what follows
}

TEST_F(ObjectDrawingGl, SweepSkipsFacesOutsideTheMesh) {
    makeStripModel(assets::keptModel7, 3000, 7.0f / 3000);
    assets::keptModel7.faces[6000 * 3 - 1] = 60000;  // a corner past the vertices
    objectSceneState.layersOn = false;
    objectSceneState.objectIndex = 6;
    object::objectDraw(0);
    EXPECT_GT(brightestRow().second, 100);
}

}  // namespace
