// RTT: the warp grid's layout and orbits, the command marking, and the frame:
// the current entry drawn again, turned by 180 degrees, with black edges
// where the grid's rows have moved away.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/counted_alloc.h"
#include "core/settings.h"
#include "effects/overlay/rtt.h"
#include "platform/gl.h"
#include "tests/effects/overlay/overlay_fixtures.h"
#include "tests/support/gl_test_context.h"
#include "effects/shared_state.h"

using namespace overlay;
using overlaytest::addCommand;

TEST(RttGrid, RestPositionsTextureCoordinatesAndPhases) {
    struct Case {
        int a, c;
        float x, y, s, t, basePhase;
    };
    const Case cases[] = {
        {-12, -24, -1.0f, -1.0f, 0.0f, 0.0f, 0.0f},       // bottom left
        {12, 24, 1.0f, 1.0f, -1.0f, -1.0f, -3.1416f},      // top right
        {-6, -12, -0.5f, -0.5f, -0.25f, -0.25f, 2.9025f},  // a quarter in from left and bottom
        {0, 0, 0.0f, 0.0f, -0.5f, -0.5f, 2.2214f},         // middle row: pi sin(0.75 pi)
        {6, 12, 0.5f, 0.5f, -0.75f, -0.75f, -1.2023f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << "," << c.c);
        const WarpVertex v = warpVertexAt(c.a, c.c);
        EXPECT_NEAR(v.x, c.x, 1e-6f);
        EXPECT_NEAR(v.y, c.y, 1e-6f);
        EXPECT_NEAR(v.s, c.s, 1e-6f);
        EXPECT_NEAR(v.t, c.t, 1e-6f);
        EXPECT_NEAR(v.basePhase, c.basePhase, 1e-4f);
        EXPECT_EQ(v.phase, v.basePhase);
    }
    // The phase belongs to the row: every column of a row moves together.
    for (int a = -12; a <= 12; ++a) EXPECT_EQ(warpVertexAt(a, -24).basePhase, warpVertexAt(a, 24).basePhase);
}

TEST(RttGrid, RowsOrbitTenRadiansPerSecond) {
    std::vector<WarpVertex> grid;
    for (int a = -12; a <= 12; ++a)
        for (int c = -24; c <= 24; ++c) grid.push_back(warpVertexAt(a, c));
    auto displacement = [](const WarpVertex& v) { return std::pair{0.04f * std::sin(v.phase), 0.04f * std::cos(v.phase)}; };
    const WarpVertex& bottom = grid[24];  // a = -12, c = 0
    const WarpVertex& top = grid[24 * 49 + 24];
    advanceWarpPhases(grid.data(), 0);
    EXPECT_NEAR(displacement(bottom).first, 0.0f, 1e-6f);  // bottom row up by 0.04
    EXPECT_NEAR(displacement(bottom).second, 0.04f, 1e-6f);
    EXPECT_NEAR(displacement(top).first, 0.0f, 1e-6f);  // top row down by 0.04
    EXPECT_NEAR(displacement(top).second, -0.04f, 1e-6f);
    advanceWarpPhases(grid.data(), 157);
    EXPECT_NEAR(bottom.phase, 1.57f, 1e-6f);
    EXPECT_NEAR(displacement(bottom).first, 0.04f, 1e-5f);  // a quarter turn later: to the right
    advanceWarpPhases(grid.data(), 100000);                   // recomputed from the base, no drift
    EXPECT_NEAR(top.phase, top.basePhase + 1000.0f, 1e-3f);
}

TEST(RttCommands, MarkedAppliedWithinTheHalfOpenSpanOnly) {
    auto table = overlaytest::emptyCommands();
    addCommand(*table, 0, 1000, 2000, 3.0f, 1.0f, 2.0f);
    addCommand(*table, 1, 1500, 1600, 0.0f, 0.0f);
    addCommand(*table, 3, 0, 5000, 0.0f, 0.0f);  // after the first unused slot: never reached
    rttApplyCommands(999, *table);
    EXPECT_EQ(table->applied[0], 0);
    rttApplyCommands(1000, *table);
    EXPECT_EQ(table->applied[0], 1);
    EXPECT_EQ(table->applied[1], 0);
    rttApplyCommands(1600, *table);  // slot 1's end: not due
    EXPECT_EQ(table->applied[1], 0);
    rttApplyCommands(1599, *table);
    EXPECT_EQ(table->applied[1], 1);
    EXPECT_EQ(table->applied[3], 0);
    EXPECT_FLOAT_EQ(table->values[0][0], 3.0f);  // nothing else changes
}

namespace {

// A stand-in for the current entry: four coloured quadrants over whatever
// viewport it is given. Remembers the time it was called with.
uint32_t sourceCalls = 0;
uint32_t sourceTime = 0;
void quadrantSource(uint32_t localTimeMs) {
    ++sourceCalls;
    sourceTime = localTimeMs;
    glDisable(GL_TEXTURE_2D);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glBegin(GL_QUADS);
    const float colours[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}};  // BL, BR, TL, TR
    const float corners[4][2] = {{-1, -1}, {0, -1}, {-1, 0}, {0, 0}};
    for (int q = 0; q < 4; ++q) {
        glColor3fv(colours[q]);
        glVertex2f(corners[q][0], corners[q][1]);
        glVertex2f(corners[q][0] + 1, corners[q][1]);
        glVertex2f(corners[q][0] + 1, corners[q][1] + 1);
        glVertex2f(corners[q][0], corners[q][1] + 1);
    }
    glEnd();
}

bool isBlack(testsupport::Rgb p) { return p.r <= 2 && p.g <= 2 && p.b <= 2; }

}  // namespace

class RttGl : public ::testing::Test {
protected:
    void SetUp() override {
        core::resetAppSettings();  // 640 x 480 with a 512 x 256 render target
        if (!testsupport::useHeadlessGl(640, 480)) GTEST_SKIP() << "no headless GL";
        overlaytest::resetGlState(0.5f);
        liveBefore = core::countedLiveBytes();
        rttLoad();
        effects::resetSharedState();
        sourceCalls = 0;
    }
    void TearDown() override {
        if (rttState().warpGrid) rttUnload();
        EXPECT_EQ(core::countedLiveBytes(), liveBefore);
    }
    int64_t liveBefore = 0;
};

TEST_F(RttGl, ShowsTheCurrentEntryTurnedBy180DegreesWithBlackBands) {
    effects::rttSourceDraw = quadrantSource;
    effects::rttSourceTime = 4321;
    const int modelView = overlaytest::stackDepth(GL_MODELVIEW_STACK_DEPTH);
    const int projection = overlaytest::stackDepth(GL_PROJECTION_STACK_DEPTH);
    rttDraw(0);
    EXPECT_EQ(sourceCalls, 1u);
    EXPECT_EQ(sourceTime, 4321u);  // the current entry's time, not RTT's

    // Each screen quadrant shows the opposite one of the captured picture.
    struct Probe {
        uint32_t x, y;  // from the top left
        int r, g, b;
    };
    const Probe probes[] = {
        {480, 120, 255, 0, 0},    // top right shows bottom left (red)
        {160, 120, 0, 255, 0},    // top left shows bottom right (green)
        {480, 360, 0, 0, 255},    // bottom right shows top left (blue)
        {160, 360, 255, 255, 0},  // bottom left shows top right (yellow)
    };
    for (const Probe& p : probes) {
        SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
        const testsupport::Rgb pixel = testsupport::pixelAt(p.x, p.y);
        EXPECT_NEAR(pixel.r, p.r, 2);
        EXPECT_NEAR(pixel.g, p.g, 2);
        EXPECT_NEAR(pixel.b, p.b, 2);
    }
    // At t = 0 the bottom row is up and the top row down by 0.04: bands of 9.6 rows.
    for (uint32_t x : {40u, 320u, 600u}) {
        SCOPED_TRACE(x);
        for (uint32_t y : {0u, 4u, 8u, 471u, 475u, 479u}) EXPECT_TRUE(isBlack(testsupport::pixelAt(x, y))) << y;
        for (uint32_t y : {12u, 467u}) EXPECT_FALSE(isBlack(testsupport::pixelAt(x, y))) << y;
    }

    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 640);
    EXPECT_EQ(viewport[3], 480);
    EXPECT_EQ(overlaytest::stackDepth(GL_MODELVIEW_STACK_DEPTH), modelView);
    EXPECT_EQ(overlaytest::stackDepth(GL_PROJECTION_STACK_DEPTH), projection);
    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_MODELVIEW);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(RttGl, BandsMoveWithTheOrbits) {
    effects::rttSourceDraw = quadrantSource;
    rttDraw(157);  // a quarter turn: the bottom row has moved right, leaving the left edge bare
    EXPECT_TRUE(isBlack(testsupport::pixelAt(4, 476)));
    EXPECT_FALSE(isBlack(testsupport::pixelAt(20, 476)));
    EXPECT_FALSE(isBlack(testsupport::pixelAt(320, 476)));
}

TEST_F(RttGl, AsTheCurrentEntryItWarpsTheClearedFrame) {
    effects::rttSourceDraw = rttDraw;  // what the player records when RTT itself is current
    effects::rttSourceTime = 100;
    rttDraw(100);  // returns: no endless recursion
    const overlaytest::Box lit = overlaytest::litBox(testsupport::readPixelsRgb(), 640, 480, 2);
    EXPECT_EQ(lit.count, 0);
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 640);

    effects::rttSourceDraw = nullptr;  // no frame drawn yet
    rttDraw(100);
    EXPECT_EQ(overlaytest::litBox(testsupport::readPixelsRgb(), 640, 480, 2).count, 0);
}
