// FlareFX: the pulse, the drift, the drift switch and its command spans, the
// shared argument parser, and the sprites as they land in the frame.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "assets/display_lists.h"
#include "core/counted_alloc.h"
#include "core/diagnostics.h"
#include "core/settings.h"
#include "effects/overlay/flare_fx.h"
#include "effects/overlay/flare_image.h"
#include "platform/gl.h"
#include "tests/effects/overlay/overlay_fixtures.h"
#include "tests/support/gl_test_context.h"
#include "effects/shared_state.h"

using namespace overlay;
using overlaytest::addCommand;
using overlaytest::emptyCommands;

namespace {

struct PulseStep {
    uint32_t t;
    float d;
    float scale;
    uint32_t burstStart;
};

// Frames fed one after another to a fresh run; each row is the state after its frame.
void runPulse(const std::vector<PulseStep>& steps) {
    for (const PulseStep& step : steps) {
        SCOPED_TRACE(step.t);
        EXPECT_NEAR(flarePulse(step.t), step.d, 1e-5f);
        EXPECT_NEAR(flareFxState().spriteScale, step.scale, 1e-5f);
        EXPECT_EQ(flareFxState().burstStart, step.burstStart);
    }
}

}  // namespace

TEST(FlarePulse, StartsAfter14500AndPeaksAtTheStartOfEachPulse) {
    resetFlareFxState();
    runPulse({
        {0, 0.25f, 1.0f, 0},
        {14500, 0.25f, 1.0f, 0},           // not past 14500 yet
        {14501, 0.25f, 2.5f, 14501},       // a pulse starts with delta 0
        {14550, 0.36025f, 2.31625f, 14501},  // delta 49
        {14600, 0.47275f, 2.12875f, 14501},  // delta 99
        {14601, 0.25f, 2.12875f, 14501},   // delta exactly 100: no pulse, scale kept
        {14602, 0.25f, 2.5f, 14602},       // more than 100 after the last start: the next pulse
    });
}

TEST(FlarePulse, SpacingFollowsTheFrames) {
    // At 30 ms frames a pulse starts on the first frame more than 100 ms after the last one.
    resetFlareFxState();
    runPulse({
        {14510, 0.25f, 2.5f, 14510},
        {14540, 0.3175f, 2.3875f, 14510},
        {14570, 0.385f, 2.275f, 14510},
        {14600, 0.4525f, 2.1625f, 14510},
        {14630, 0.25f, 2.5f, 14630},
    });
}

TEST(FlarePulse, BurstStartCarriesOverIntoTheNextEntry) {
    resetFlareFxState();
    flarePulse(200000);  // the last pulse of an earlier, long entry
    flarePulse(200050);
    const float leftScale = flareFxState().spriteScale;
    EXPECT_NEAR(leftScale, 2.3125f, 1e-5f);
    // The next entry's local time starts again at 0: the scale of the last pulse stays ...
    runPulse({{1000, 0.25f, leftScale, 200000}, {14500, 0.25f, leftScale, 200000},
              // ... and the wrapped difference starts a pulse at once.
              {14501, 0.25f, 2.5f, 14501}});
}

TEST(FlarePulse, TimeBeforeTheEntryStartCountsAsLate) {
    resetFlareFxState();
    const uint32_t beforeStart = 0u - 40u;
    flarePulse(beforeStart);
    EXPECT_EQ(flareFxState().burstStart, beforeStart);
    EXPECT_FLOAT_EQ(flareFxState().spriteScale, 2.5f);
    EXPECT_GT(flareRiseOffset(beforeStart), 1.0e6f);  // lifted far out of sight
}

TEST(FlareRise, ThreeUnitsLowRisingAQuarterUnitPerSecond) {
    EXPECT_EQ(flareRiseOffset(12000), 0.0f);  // exactly
    EXPECT_EQ(flareRiseOffset(0), -3.0f);
    EXPECT_FLOAT_EQ(flareRiseOffset(4000), -2.0f);
    EXPECT_FLOAT_EQ(flareRiseOffset(16000), 1.0f);
}

TEST(FlareCommands, CodeZeroSwitchesTheDriftOnlyWhileItsSpanIsOpen) {
    struct Case {
        const char* what;
        float code;
        float argument;
        uint32_t time;
        bool before;  // riseEnabled before the call
        bool after;
    };
    const Case cases[] = {
        {"argument 0 clears", 0.0f, 0.0f, 1500, true, false},
        {"argument 1 sets", 0.0f, 1.0f, 1500, false, true},
        {"argument 2 clears", 0.0f, 2.0f, 1500, true, false},
        {"argument just above 1 clears", 0.0f, std::nextafter(1.0f, 2.0f), 1500, true, false},
        {"code 0.7 is code 0", 0.7f, 0.0f, 1500, true, false},
        {"code -0.5 is code 0", -0.5f, 0.0f, 1500, true, false},
        {"code 1 is ignored", 1.0f, 0.0f, 1500, true, true},
        {"code -1 is ignored", -1.0f, 0.0f, 1500, true, true},
        {"a NaN code is ignored", std::nanf(""), 0.0f, 1500, true, true},
        {"not at the start", 0.0f, 0.0f, 1000, true, true},
        {"not at the end", 0.0f, 0.0f, 2000, true, true},
        {"not before", 0.0f, 0.0f, 999, true, true},
        {"not after", 0.0f, 0.0f, 2001, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        resetFlareFxState();
        flareFxState().riseEnabled = c.before;
        auto table = emptyCommands();
        addCommand(*table, 0, 1000, 2000, c.code, c.argument, 7.0f);
        flareFxApplyCommands(c.time, *table);
        EXPECT_EQ(flareFxState().riseEnabled, c.after);
        EXPECT_EQ(table->applied[0], 0);  // FlareFX never marks a command
    }
}

TEST(FlareCommands, LastOpenSlotWinsAndTheSwitchHoldsAfterTheSpan) {
    resetFlareFxState();
    auto table = emptyCommands();
    addCommand(*table, 0, 1000, 5000, 0.0f, 1.0f);
    addCommand(*table, 1, 2000, 3000, 0.0f, 0.0f);
    flareFxApplyCommands(1500, *table);
    EXPECT_TRUE(flareFxState().riseEnabled);
    flareFxApplyCommands(2500, *table);  // both open: slot 1 decides
    EXPECT_FALSE(flareFxState().riseEnabled);
    flareFxApplyCommands(2600, *table);  // re-applied every frame of its span
    EXPECT_FALSE(flareFxState().riseEnabled);
    flareFxApplyCommands(4000, *table);  // only slot 0 open again
    EXPECT_TRUE(flareFxState().riseEnabled);

    auto offOnly = emptyCommands();
    addCommand(*offOnly, 0, 1000, 2000, 0.0f, 0.0f);
    flareFxApplyCommands(1500, *offOnly);
    flareFxApplyCommands(9000, *offOnly);
    EXPECT_FALSE(flareFxState().riseEnabled);  // stays off after the span
}

TEST(FlareCommands, TheWalkEndsAtTheFirstUnusedSlot) {
    resetFlareFxState();
    auto table = emptyCommands();
    addCommand(*table, 0, 1000, 2000, 0.0f, 1.0f);
    addCommand(*table, 2, 1000, 2000, 0.0f, 0.0f);
    table->used[1] = 0;  // slot 2 lies beyond the end of the list
    flareFxState().riseEnabled = false;
    flareFxApplyCommands(1500, *table);
    EXPECT_TRUE(flareFxState().riseEnabled);
}

TEST(ParseThreeFloats, ReadsThreeWordsAsLeadingNumbers) {
    struct Case {
        const char* text;
        float expected[3];
        const char* rest;  // the next word left in the stream
    };
    const Case cases[] = {
        {"0 1.0 0 FXTIME", {0.0f, 1.0f, 0.0f}, "FXTIME"},
        {"  0.7\n-2.5e1\t+3x next", {0.7f, -25.0f, 3.0f}, "next"},
        {"code word 12abc", {0.0f, 0.0f, 12.0f}, ""},  // no leading number reads as 0
        {"5", {5.0f, 0.0f, 0.0f}, ""},                // the end of the file reads as 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        overlaytest::ScriptText script(c.text);
        float values[3] = {9.0f, 9.0f, 9.0f};
        parseThreeFloats(values, script.stream);
        for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(values[i], c.expected[i]);
        char word[64];
        effects::readScriptWord(script.stream, word, sizeof word);
        EXPECT_STREQ(word, c.rest);
    }
}

// ---- Drawing, in the headless context ----

class FlareFxGl : public ::testing::Test {
protected:
    void SetUp() override {
        core::resetAppSettings();
        if (!testsupport::useHeadlessGl(640, 480)) GTEST_SKIP() << "no headless GL";
        overlaytest::resetGlState();
        resetFlareFxState();
        const std::vector<uint8_t> image = overlaytest::syntheticFlareImage();
        flareFxLoadFrom(image.data(), static_cast<uint32_t>(image.size()));
        effects::resetSharedState();
    }

    std::vector<uint8_t> drawFrame(uint32_t t, float angleX, float angleY, float grey) {
        overlaytest::resetGlState(grey);
        effects::sceneAngles.x = angleX;
        effects::sceneAngles.y = angleY;
        flareFxPrepare();
        flareFxDraw(t);
        return testsupport::readPixelsRgb();
    }
};

TEST_F(FlareFxGl, BillboardMatrixIsTheMatrixGlBuilds) {
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    gluLookAt(0, 0, -2, 0, 0, 0, 0, 1, 0);
    glRotatef(23.0f, 1, 0, 0);
    glRotatef(-71.5f, 0, 1, 0);
    float ring[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, ring);

    // The same steps drawBillboard takes, read back from GL.
    const float x = 0.6123f, y = -1.377f, z = -0.2931f, scale = 2.12875f;
    glTranslatef(x, y, z);
    float m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    for (int column = 0; column < 3; ++column)
        for (int row = 0; row < 3; ++row) m[column * 4 + row] = row == column ? 1.0f : 0.0f;
    glLoadMatrixf(m);
    glScalef(scale, scale, scale);
    float fromGl[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, fromGl);

    float computed[16];
    billboardMatrix(ring, x, y, z, scale, computed);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(computed[i], fromGl[i]) << "element " << i;
}

TEST_F(FlareFxGl, ComputedBillboardsDrawTheSameFrameAsReadBack) {
    flareFxState().billboardReadBack = true;
    const std::vector<uint8_t> readBack = drawFrame(12000, 20.0f, -40.0f, 0.0f);
    flareFxState().billboardReadBack = false;
    const std::vector<uint8_t> computed = drawFrame(12000, 20.0f, -40.0f, 0.0f);
    ASSERT_EQ(readBack.size(), computed.size());
    int differing = 0, maxDifference = 0;
    for (size_t i = 0; i < readBack.size(); ++i) {
        const int difference = std::abs(readBack[i] - computed[i]);
        if (difference) ++differing;
        maxDifference = std::max(maxDifference, difference);
    }
    EXPECT_LE(maxDifference, 1);
    EXPECT_EQ(differing, 0);
    EXPECT_GT(overlaytest::litBox(computed, 640, 480, 8).count, 1000);  // the comparison saw sprites
}

TEST_F(FlareFxGl, AdditiveSpritesBrightenAndNeverDarken) {
    const std::vector<uint8_t> background = drawFrame(0u - 1u, 0.0f, 0.0f, 0.3f);  // lifted out of sight
    const std::vector<uint8_t> frame = drawFrame(12000, 10.0f, 30.0f, 0.3f);
    int brighter = 0;
    for (size_t i = 0; i < frame.size(); ++i) {
        ASSERT_GE(frame[i], background[i]) << "byte " << i;
        if (frame[i] > background[i] + 4) ++brighter;
    }
    EXPECT_GT(brighter, 1000);
    // The frame lifted out of sight is the plain background.
    EXPECT_EQ(overlaytest::litBox(background, 640, 480, 77).count, 0);
}

TEST_F(FlareFxGl, LeavesTheStacksAndWritesTheSceneAngle) {
    const int modelView = overlaytest::stackDepth(GL_MODELVIEW_STACK_DEPTH);
    const int projection = overlaytest::stackDepth(GL_PROJECTION_STACK_DEPTH);
    for (bool readBack : {true, false}) {
        flareFxState().billboardReadBack = readBack;
        drawFrame(15000, 5.0f, 12.0f, 0.0f);
        EXPECT_EQ(overlaytest::stackDepth(GL_MODELVIEW_STACK_DEPTH), modelView);
        EXPECT_EQ(overlaytest::stackDepth(GL_PROJECTION_STACK_DEPTH), projection);
        EXPECT_FALSE(glIsEnabled(GL_BLEND));
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
        EXPECT_FLOAT_EQ(effects::sceneAngles.y, -1950.0f);  // 15 s at -130 degrees per second
        EXPECT_FLOAT_EQ(effects::sceneAngles.x, 5.0f);
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(FlareFxGl, DriftSwitchedOffHoldsTheHelixStill) {
    // With the drift off the frame does not depend on the time (before 14.5 s).
    flareFxState().riseEnabled = false;
    const std::vector<uint8_t> early = drawFrame(1000, 0.0f, 0.0f, 0.0f);
    const std::vector<uint8_t> later = drawFrame(9000, 0.0f, 0.0f, 0.0f);
    EXPECT_EQ(early, later);
    flareFxState().riseEnabled = true;
    const std::vector<uint8_t> rising = drawFrame(9000, 0.0f, 0.0f, 0.0f);
    EXPECT_NE(rising, later);
}

TEST_F(FlareFxGl, ShortOrMissingImageGivesBlackTextureAndOneWarning) {
    resetFlareImageWarning();
    const int warningsBefore = core::warningCount();
    const std::vector<uint8_t> shortImage(100, 0xFF);
    flareFxLoadFrom(shortImage.data(), static_cast<uint32_t>(shortImage.size()));
    EXPECT_EQ(core::warningCount(), warningsBefore + 1);
    std::vector<uint8_t> texels(64 * 64 * 3, 0x55);
    glBindTexture(GL_TEXTURE_2D, flareFxState().flareTexture);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, texels.data());
    EXPECT_EQ(texels, std::vector<uint8_t>(64 * 64 * 3, 0));

    flareFxLoadFrom(nullptr, 0);  // missing as well: no second warning
    const std::vector<uint8_t> oneByteShort(12287, 0xFF);
    flareFxLoadFrom(oneByteShort.data(), static_cast<uint32_t>(oneByteShort.size()));
    EXPECT_EQ(core::warningCount(), warningsBefore + 1);

    // Black sprites add nothing to the frame.
    const std::vector<uint8_t> frame = drawFrame(12000, 0.0f, 0.0f, 0.0f);
    EXPECT_EQ(overlaytest::litBox(frame, 640, 480, 0).count, 0);
}

TEST_F(FlareFxGl, SpritesOutsideTheViewAreLeftOutUnseen) {
    // Each frame drawn with the sprites outside the view left out and with
    // all of them handed to GL; the texture coordinate the sprites leave
    // current must not change either, also when no sprite is drawn at all.
    struct Case {
        const char* name;
        uint32_t t;
        float scale;
        float shift[3];  // moves the helix in its own space after the prepare
        bool noneDrawn;
    } cases[] = {
        {"in front of the camera, drifting", 2000, 1.0f, {0, 0, 0}, false},
        {"after a pulse, the top of the helix", 20000, 2.5f, {0, -2.5f, 0}, false},
        {"around and behind the eye", 9000, 1.0f, {0, 0, -1.8f}, false},
        {"far off to the side", 9000, 1.0f, {40, 0, 0}, true},
    };
    flareFxState().riseEnabled = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> frames[2];
        GLfloat texCoords[2][4] = {};
        for (int skip = 0; skip < 2; ++skip) {
            flareFxState().skipSpritesOutsideView = skip == 1;
            flareFxState().spriteScale = c.scale;
            overlaytest::resetGlState(0.1f);
            effects::sceneAngles.x = 10.0f;
            effects::sceneAngles.y = 25.0f;
            flareFxPrepare();
            glTranslatef(c.shift[0], c.shift[1], c.shift[2]);
            glTexCoord2f(0.25f, 0.75f);
            flareFxDraw(c.t);
            frames[skip] = testsupport::readPixelsRgb();
            glGetFloatv(GL_CURRENT_TEXTURE_COORDS, texCoords[skip]);
        }
        EXPECT_TRUE(frames[0] == frames[1]);
        EXPECT_EQ(std::vector<GLfloat>(texCoords[0], texCoords[0] + 4),
                  std::vector<GLfloat>(texCoords[1], texCoords[1] + 4));
        EXPECT_GT(flareFxState().spritesOutsideView, 0u);
        EXPECT_EQ(flareFxState().spritesOutsideView == 1250, c.noneDrawn);
        if (!c.noneDrawn) {
            EXPECT_GT(overlaytest::litBox(frames[1], 640, 480, 40).count, 100);
        }
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A lit mesh's list: one small triangle far off to the side, its normal facing
// the eye, lit by a white light behind the eye. The list leaves lighting on,
// the triangle's normal current, and a white specular material with it.
static uint32_t litMeshList() {
    assets::Model3ds mesh;
    mesh.vertexCount = 3;
    mesh.faceCount = 1;
    mesh.vertices = static_cast<float*>(core::countedAlloc(36));
    mesh.normals = static_cast<float*>(core::countedAlloc(36));
    mesh.faces = static_cast<uint16_t*>(core::countedAlloc(6));
    const float corners[9] = {50, 50, -60, 51, 50, -60, 50, 51, -60};
    for (int k = 0; k < 9; ++k) {
        mesh.vertices[k] = corners[k];
        mesh.normals[k] = k % 3 == 2 ? 1.0f : 0.0f;
    }
    for (int k = 0; k < 3; ++k) mesh.faces[k] = static_cast<uint16_t>(k);
    mesh.lightCount = 1;
    mesh.lights[0] = {{0, 0, 1000}, {1, 1, 1}};
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    const uint32_t list = assets::compileModelDisplayList(mesh);
    assets::freeModel(mesh);
    return list;
}

TEST_F(FlareFxGl, SkippingBlackSpritesChangesNoPixelAndNoDepth) {
    // With the state each row sets up between the prepare and the draw, the
    // frame and the depth buffer are compared with every sprite drawn. Before
    // the first pulse the sprites are drawn at scale 1; after one, at 2.5.
    const uint32_t meshList = litMeshList();
    const GLfloat white[4] = {1, 1, 1, 1};
    struct Case {
        const char* name;
        float scale;
        bool skips;  // whether black sprites are left out
        std::function<void()> before;  // ahead of the prepare
        std::function<void()> after;   // between the prepare and the draw
    } cases[] = {
        {"plain", 1.0f, true, [] {}, [] {}},
        // The mesh's unit normal at full length can carry a highlight.
        {"over a lit mesh before the first pulse", 1.0f, false, [&] { glCallList(meshList); }, [] {}},
        {"over a lit mesh after a pulse", 2.5f, true, [&] { glCallList(meshList); }, [] {}},
        // A normal as long as the scale comes out of the billboard at unit
        // length, facing the light behind the eye: every sprite is white.
        {"lit, a normal as long as the scale", 2.5f, false, [&] { glCallList(meshList); },
         [] { glNormal3f(0.0f, 0.0f, 2.5f); }},
        {"lit, normals normalised", 2.5f, false, [&] { glCallList(meshList); }, [] { glEnable(GL_NORMALIZE); }},
        {"lit, colour not tracked", 2.5f, false, [&] { glCallList(meshList); },
         [] { glDisable(GL_COLOR_MATERIAL); }},
        {"lit, emission",
         2.5f,
         false,
         [&] { glCallList(meshList); },
         [] {
             const GLfloat glow[4] = {0.0f, 0.5f, 0.0f, 1.0f};
             glMaterialfv(GL_FRONT, GL_EMISSION, glow);
         }},
        {"texture added to the colour", 1.0f, false, [] {},
         [] { glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_ADD); }},
        {"white fog",
         1.0f,
         false,
         [] {},
         [&] {
             glFogi(GL_FOG_MODE, GL_LINEAR);
             glFogf(GL_FOG_START, 0.0f);
             glFogf(GL_FOG_END, 100.0f);
             glFogfv(GL_FOG_COLOR, white);
             glEnable(GL_FOG);
         }},
        {"depth written",
         1.0f,
         false,
         [] {},
         [] {
             glEnable(GL_DEPTH_TEST);
             glDepthFunc(GL_ALWAYS);
         }},
    };
    const GLfloat noEmission[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> frames[2];
        std::vector<float> depths[2];
        for (int skip = 0; skip < 2; ++skip) {
            flareFxState().skipBlackSprites = skip == 1;
            flareFxState().spriteScale = c.scale;
            overlaytest::resetGlState(0.1f);
            glClearDepth(1.0);
            glClear(GL_DEPTH_BUFFER_BIT);
            effects::sceneAngles.x = 15.0f;
            effects::sceneAngles.y = -35.0f;
            c.before();
            flareFxPrepare();
            c.after();
            flareFxDraw(8000);
            if (skip == 1) {
                EXPECT_EQ(flareFxState().blackSpritesSkipped > 0, c.skips);
            }
            frames[skip] = testsupport::readPixelsRgb();
            depths[skip].resize(640 * 480);
            glReadPixels(0, 0, 640, 480, GL_DEPTH_COMPONENT, GL_FLOAT, depths[skip].data());
            glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
            glDisable(GL_FOG);
            glDepthFunc(GL_LESS);
            glDisable(GL_NORMALIZE);
            glEnable(GL_COLOR_MATERIAL);
            glMaterialfv(GL_FRONT, GL_EMISSION, noEmission);
        }
        EXPECT_TRUE(frames[0] == frames[1]);
        EXPECT_TRUE(depths[0] == depths[1]);
        EXPECT_GT(overlaytest::litBox(frames[1], 640, 480, 40).count, 1000);  // sprites were drawn
    }
    glDeleteLists(meshList, 1);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}
