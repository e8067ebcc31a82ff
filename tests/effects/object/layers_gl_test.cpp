// Layer textures in a headless GL context: how the quad maps the picture
// area, the mask-and-foreground composite, the tremble, and loading sets from
// the archive with pictures of the other pixel size.
#include <gtest/gtest.h>

#include "core/diagnostics.h"
#include "core/counted_alloc.h"
#include "core/progress.h"
#include "core/settings.h"
#include "assets/texture_upload.h"
#include "effects/object/drawing.h"
#include "effects/object/layers.h"
#include "effects/object/scene_state.h"
#include "platform/gl.h"
#include "tests/support/asset_fixtures.h"
#include "tests/support/gl_test_context.h"

namespace {

// The 64 x 48 frame has the same 4:3 shape as the 100 x 75 picture area, so each screen pixel
// spans 1.5625 texels of it in both directions.
constexpr uint32_t kWidth = 64;
constexpr uint32_t kHeight = 48;
constexpr uint32_t kPictureSide = 128;  // picture area 100 x 75 texels

using Rgb = testsupport::Rgb;

// A texture of kPictureSide^2 texels: pictureArea(x, y) inside the area,
// magenta outside it, where no screen pixel may sample.
template <typename Function>
uint32_t makeLayerTexture(Function pictureArea) {
    std::vector<uint8_t> pixels(kPictureSide * kPictureSide * 3);
    for (uint32_t y = 0; y < kPictureSide; ++y) {
        for (uint32_t x = 0; x < kPictureSide; ++x) {
            uint8_t* p = &pixels[(y * kPictureSide + x) * 3];
            // Texel row 0 is the first row uploaded; only the top-left 100 x 75 block gets the
            // caller's colours, and the rest is magenta so that any sample taken outside the area
            // shows up in the blue channel.
            Rgb c = (x < 100 && y < 75) ? pictureArea(x, y) : Rgb{255, 0, 255};
            p[0] = uint8_t(c.r);
            p[1] = uint8_t(c.g);
            p[2] = uint8_t(c.b);
        }
    }
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // Linear filtering makes a sample near the edge of the area blend in the neighbouring magenta
    // texels, so the leak check below also catches texture coordinates that reach half a texel too
    // far.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    const assets::ImageData image{kPictureSide, kPictureSide, 3, pixels.data()};
    assets::uploadImageLevel0(image, GL_RGB, 0);
    return texture;
}

// Compares each channel separately within the tolerance and labels any failure with where, so one
// bad pixel reports which position it belongs to.
void expectNear(Rgb actual, Rgb expected, int tolerance, const char* where) {
    EXPECT_NEAR(actual.r, expected.r, tolerance) << where;
    EXPECT_NEAR(actual.g, expected.g, tolerance) << where;
    EXPECT_NEAR(actual.b, expected.b, tolerance) << where;
}

class LayersGl : public ::testing::Test {
protected:
    void SetUp() override {
        // Without a headless context every test in this fixture is skipped rather than failed.
        if (!testsupport::useHeadlessGl(kWidth, kHeight)) GTEST_SKIP() << "no headless GL";
        glDisable(GL_BLEND);
        glDisable(GL_LIGHTING);
        glEnable(GL_DEPTH_TEST);  // the layers must draw regardless
        // Both matrix stacks start from identity at depth 1, which the stack-depth checks in the
        // tests compare against.
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        object::resetObjectSceneState();
        // Resetting the generator makes the tremble offsets that objectUpdate draws the same on
        // every run, so the pixel positions checked below are repeatable.
        object::resetTrembleRandom();
    }
    void TearDown() override {
        // The load tests change textureQuality, so the settings are reset here to keep later tests
        // from inheriting Low quality.
        object::resetObjectSceneState();
        core::resetAppSettings();
    }

    void clearFrame(Rgb c) {
        // Converts 0..255 channels to the 0..1 clear colour, with alpha fixed at 1.
        glClearColor(float(c.r) / 255.0f, float(c.g) / 255.0f, float(c.b) / 255.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
};

TEST_F(LayersGl, TheBackgroundQuadShowsThePictureAreaRightSideUp) {
    // Quadrants of the area in colours without blue; the outside is magenta.
    const uint32_t texture = makeLayerTexture([](uint32_t x, uint32_t y) {
        // The top 37 texel rows are red and green, so finding red at screen row 0 shows that texel
        // row 0 is drawn at the top, the right way up.
        if (y < 37) return x < 50 ? Rgb{255, 0, 0} : Rgb{0, 255, 0};
        return x < 50 ? Rgb{255, 255, 0} : Rgb{128, 64, 0};
    });
    clearFrame({0, 0, 0});
    object::drawLayerBackground(texture);

    expectNear(testsupport::pixelAt(0, 0), {255, 0, 0}, 2, "top left");
    expectNear(testsupport::pixelAt(kWidth - 1, 0), {0, 255, 0}, 2, "top right");
    expectNear(testsupport::pixelAt(0, kHeight - 1), {255, 255, 0}, 2, "bottom left");
    expectNear(testsupport::pixelAt(kWidth - 1, kHeight - 1), {128, 64, 0}, 2, "bottom right");
    const std::vector<uint8_t> frame = testsupport::readPixelsRgb();
    int leaked = 0;
    // Starting at index 2 and stepping by 3 visits only the blue byte of each packed RGB pixel; no
    // area colour has blue, so any value above 2 means magenta was sampled.
    for (size_t i = 2; i < frame.size(); i += 3) leaked += frame[i] > 2;
    EXPECT_EQ(leaked, 0) << "pixels sampled outside the picture area";

    GLint depth = 0;
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
    // A depth of 1 shows that drawLayerBackground pops every matrix it pushes.
    EXPECT_EQ(depth, 1);
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));  // attributes restored
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(LayersGl, TheCompositeIsFrameTimesMaskPlusForeground) {
    object::LayerSet set;
    set.mask = makeLayerTexture([](uint32_t x, uint32_t) { return x < 50 ? Rgb{255, 255, 255} : Rgb{0, 0, 0}; });
    set.foreground = makeLayerTexture([](uint32_t, uint32_t) { return Rgb{20, 40, 60}; });
    const Rgb frame{153, 102, 51};
    clearFrame(frame);
    object::drawLayerComposite(set);

    // Frame times white mask plus foreground: 153 + 20 = 173, 102 + 40 = 142, 51 + 60 = 111.
    expectNear(testsupport::pixelAt(10, kHeight / 2), {173, 142, 111}, 2, "white mask keeps the frame");
    // A black mask zeroes the frame, so only the foreground colour (20, 40, 60) remains.
    expectNear(testsupport::pixelAt(kWidth - 10, kHeight / 2), {20, 40, 60}, 2, "black mask removes it");
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    GLint depth = 0;
    glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &depth);
    EXPECT_EQ(depth, 1);
}

TEST_F(LayersGl, TrembleMovesTheCompositeLeftAndDownOnly) {
    object::LayerSet set;
    set.mask = makeLayerTexture([](uint32_t, uint32_t) { return Rgb{0, 0, 0}; });
    set.foreground = makeLayerTexture([](uint32_t, uint32_t) { return Rgb{0, 0, 0}; });
    const Rgb frame{200, 200, 200};

    // Off: the black mask covers the whole frame.
    clearFrame(frame);
    // With no offsets, the black mask and black foreground together turn every pixel black.
    object::drawLayerComposite(set);
    for (Rgb p : {testsupport::pixelAt(0, 0), testsupport::pixelAt(kWidth - 1, 0),
                  testsupport::pixelAt(kWidth - 1, kHeight - 1)}) {
        expectNear(p, {0, 0, 0}, 1, "covered");
    }

    // On: the offsets an Object frame's update draws from the generator, each in (-0.2013, 0].
    object::objectSceneState.tremble = true;
    // objectUpdate(0) draws the three tremble offsets from the generator reset in SetUp and
    // returns them with the trembling flag.
    const object::ObjectFrame update = object::objectUpdate(0);
    ASSERT_TRUE(update.trembling);
    const float* offset = update.trembleOffset;
    for (int i = 0; i < 3; ++i) {
        EXPECT_LE(offset[i], 0.0f);
        EXPECT_GT(offset[i], -0.2014f);
    }
    clearFrame(frame);
    object::drawLayerComposite(set, offset);
    // The offsets are in clip-space units, where the screen is 2 units wide, so an offset of -0.1
    // moves the quad 0.1 * 64 / 2 = 3.2 pixels, leaving 3 whole columns uncovered.
    const uint32_t uncoveredColumns = uint32_t(-offset[0] * kWidth / 2.0f);
    const uint32_t uncoveredRows = uint32_t(-offset[1] * kHeight / 2.0f);
    // At least two uncovered columns and rows are required so the edge probes below fall clearly
    // inside the strip the shift exposes.
    ASSERT_GE(uncoveredColumns, 2u);
    ASSERT_GE(uncoveredRows, 2u);
    expectNear(testsupport::pixelAt(kWidth - 1, kHeight / 2), frame, 1, "right edge uncovered");
    expectNear(testsupport::pixelAt(kWidth / 2, 0), frame, 1, "top edge uncovered");
    // Two pixels to the left of the uncovered strip on the bottom row is still under the quad,
    // because it moves left and down but never right or up.
    expectNear(testsupport::pixelAt(kWidth - uncoveredColumns - 2, kHeight - 1), {0, 0, 0}, 1, "still covered");
    expectNear(testsupport::pixelAt(0, kHeight - 1), {0, 0, 0}, 1, "bottom left covered");
}

// Binds the texture and reads a level-0 parameter; the texture stays bound after the call returns.
GLint levelParameter(uint32_t texture, GLenum name) {
    GLint value = 0;
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, name, &value);
    return value;
}

TEST_F(LayersGl, SetsLoadFromTheArchiveInTheLayoutEachLayerExpects) {
    // A colour mask, a grey foreground, a 1024 x 1024 background at Low quality.
    testsupport::ShowArchive archive({
        {"data\\layers\\MSK_layer_3.jpg", testsupport::solidJpeg(64, 64, 0, 255, 0, 3)},
        {"data\\layers\\FG_layer_3.jpg", testsupport::solidJpeg(64, 64, 90, 0, 0, 1)},
        {"data\\layers\\BG_layer_3.jpg", testsupport::solidJpeg(1024, 1024, 10, 120, 240, 3)},
    });
    // Quality 2 shrinks each picture to a quarter of its width, as the expectations below show:
    // 1024 becomes 256 and 64 becomes 16.
    core::appSettings.textureQuality = 2;
    // The counter records pumps made during loading; one set loaded gives exactly one pump.
    testsupport::PumpCounter pumps;
    core::loadProgress = core::kInitialLoadProgress;
    // Live counted bytes measured before the load must match those after it, which shows every
    // decoded picture was freed.
    const int64_t liveBefore = core::countedLiveBytes();

    object::LayerSet set;
    object::loadLayerSet(set, 3);
    EXPECT_EQ(pumps.count(), 1);
    EXPECT_FLOAT_EQ(core::loadProgress, core::kInitialLoadProgress + 0.04f);
    EXPECT_EQ(core::countedLiveBytes(), liveBefore);  // every picture released after its upload

    EXPECT_EQ(levelParameter(set.background, GL_TEXTURE_WIDTH), 256);
    EXPECT_EQ(levelParameter(set.mask, GL_TEXTURE_WIDTH), 16);
    EXPECT_EQ(levelParameter(set.foreground, GL_TEXTURE_WIDTH), 16);
    uint8_t texel[16 * 16 * 3];
    glBindTexture(GL_TEXTURE_2D, set.mask);
    // Reading the mask back as luminance gives one byte per texel, the value checked against the
    // luma of green.
    glGetTexImage(GL_TEXTURE_2D, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, texel);
    EXPECT_NEAR(texel[0], 150, 8);  // the luma of pure green
    glBindTexture(GL_TEXTURE_2D, set.foreground);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, texel);
    EXPECT_NEAR(texel[0], 90, 4);
    EXPECT_NEAR(texel[1], 90, 4);  // grey spread over the three channels
    EXPECT_NEAR(texel[2], 90, 4);

    // Missing pictures load as neutral texels: a white mask, black colours.
    object::LayerSet missing;
    // Set 4 has no pictures in the archive, so its three textures are made from neutral texels.
    object::loadLayerSet(missing, 4);
    glBindTexture(GL_TEXTURE_2D, missing.mask);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, texel);
    EXPECT_EQ(texel[0], 255);
    glBindTexture(GL_TEXTURE_2D, missing.foreground);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, texel);
    EXPECT_EQ(texel[0], 0);
    // The missing background is a single texel wide.
    EXPECT_EQ(levelParameter(missing.background, GL_TEXTURE_WIDTH), 1);
    // loadLayerSet advanced the shared progress value, which is restored so later tests start from
    // the initial value.
    core::loadProgress = core::kInitialLoadProgress;
}

TEST_F(LayersGl, TheObjectLoadFillsSetsOneToEightAndTenToFifteen) {
    // Set 3 complete, set 5 with its mask only, the others absent. Each
    // picture its own colour, so one that lands in another's texture shows
    // (the pictures are decoded on other threads and taken in order).
    testsupport::ShowArchive archive({
        {"data\\layers\\MSK_layer_3.jpg", testsupport::solidJpeg(8, 8, 200, 200, 200, 1)},
        {"data\\layers\\FG_layer_3.jpg", testsupport::solidJpeg(8, 8, 230, 20, 20, 3)},
        {"data\\layers\\BG_layer_3.jpg", testsupport::solidJpeg(8, 8, 20, 20, 230, 3)},
        {"data\\layers\\MSK_layer_5.jpg", testsupport::solidJpeg(8, 8, 90, 90, 90, 1)},
    });
    // Zeroing every set first means any nonzero texture name below can only come from this load.
    for (object::LayerSet& set : object::layerSets) set = object::LayerSet{};
    testsupport::PumpCounter pumps;
    const int warningsBefore = core::warningCount();
    // The warnings go to stderr, which is captured here so their text can be searched.
    testing::internal::CaptureStderr();
    object::loadAllLayerSets();
    const std::string said = testing::internal::GetCapturedStderr();
    // The absent sets in one line; the half-present set's pictures one by one.
    EXPECT_EQ(core::warningCount() - warningsBefore, 3) << said;
    EXPECT_NE(said.find("layer sets 1-2, 4, 6-8 and 10-15 missing; shows that never switch to them can ignore this"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("'data\\layers\\FG_layer_5.jpg': no such entry"), std::string::npos) << said;
    EXPECT_NE(said.find("'data\\layers\\BG_layer_5.jpg': no such entry"), std::string::npos) << said;
    // Fourteen pumps: one for each of sets 1 to 8 and 10 to 15.
    EXPECT_EQ(pumps.count(), 14);
    for (int n = 0; n < object::kLayerSetCount; ++n) {
        const bool loaded = (n >= 1 && n <= 8) || (n >= 10 && n <= 15);
        const object::LayerSet& set = object::layerSets[n];
        EXPECT_EQ(set.background != 0 && set.foreground != 0 && set.mask != 0, loaded) << n;
        if (!loaded) {
            // A sum of zero means none of the three names was set for a set outside the loaded
            // ranges.
            EXPECT_EQ(set.background + set.foreground + set.mask, 0u) << n;
        }
    }
    struct Texel {
        uint32_t texture;
        uint8_t red, blue;
    };
    // A grey texture reads back as (L, 0, 0).
    const object::LayerSet& three = object::layerSets[3];
    for (const Texel& t : {Texel{three.mask, 200, 0}, Texel{three.foreground, 230, 20},
                           Texel{three.background, 20, 230}, Texel{object::layerSets[5].mask, 90, 0}}) {
        uint8_t texel[8 * 8 * 3] = {};  // the whole 8 x 8 level
        glBindTexture(GL_TEXTURE_2D, t.texture);
        // The level must be 8 texels wide so the 8 x 8 x 3 buffer holds the whole readback without
        // overflowing.
        ASSERT_EQ(levelParameter(t.texture, GL_TEXTURE_WIDTH), 8);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, texel);
        EXPECT_NEAR(texel[0], t.red, 6) << t.texture;
        EXPECT_NEAR(texel[2], t.blue, 6) << t.texture;
    }
    core::loadProgress = core::kInitialLoadProgress;
}

// What a reload under --watch does with one changed picture: its set alone is
// loaded again, its old textures deleted, the other sets kept as they are.
TEST_F(LayersGl, AReloadReplacesOnlyTheSetWhosePictureChanged) {
    // Counts the names 1 to 512 that are live textures; comparing this count before and after the
    // reload shows whether old textures were deleted.
    const auto liveTextures = [] {
        uint32_t live = 0;
        for (GLuint name = 1; name <= 512; ++name) live += glIsTexture(name) == GL_TRUE;
        return live;
    };
    for (object::LayerSet& set : object::layerSets) set = object::LayerSet{};
    testing::internal::CaptureStderr();
    {
        // The first archive exists only inside this block, so the reload below reads the changed
        // picture from the second archive.
        testsupport::ShowArchive archive({{"data\\layers\\BG_layer_5.jpg", testsupport::solidJpeg(8, 8, 0, 0, 0, 3)}});
        object::loadAllLayerSets();
    }
    const uint32_t liveBefore = liveTextures();
    testsupport::PumpCounter pumps;  // one a set loaded
    testsupport::ShowArchive changedArchive(
        {{"data\\layers\\BG_layer_5.jpg", testsupport::solidJpeg(8, 8, 200, 0, 0, 3)}});
    // The predicate marks which picture changed; the returned value is the number of sets that
    // were loaded again.
    const uint32_t reloaded = object::reloadChangedLayerSets(
        [](const std::string& name) { return name == "data\\layers\\BG_layer_5.jpg"; });
    // The captured warnings about the absent sets are discarded here.
    testing::internal::GetCapturedStderr();

    EXPECT_EQ(reloaded, 1u);
    EXPECT_EQ(pumps.count(), 1);
    // The count is unchanged because set 5's three old textures are deleted as its three new ones
    // are created.
    EXPECT_EQ(liveTextures(), liveBefore) << "the set's old textures are deleted";
    const uint32_t background = object::layerSets[5].background;
    std::vector<uint8_t> texels(size_t(levelParameter(background, GL_TEXTURE_WIDTH)) *
                                size_t(levelParameter(background, GL_TEXTURE_HEIGHT)) * 3);
    glBindTexture(GL_TEXTURE_2D, background);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, texels.data());
    ASSERT_FALSE(texels.empty());
    // Red 200 comes from the changed picture, so the background now holds the new texels.
    EXPECT_NEAR(texels[0], 200, 8);
    // All sets are released here because this test loaded them outside the fixture's own clean-up.
    object::releaseAllLayerSets();
    core::loadProgress = core::kInitialLoadProgress;
}

}  // namespace

// Drawing each layer pass only over the tiles that need it must leave every
// byte of the frame, alpha included, as drawing every pass whole does.
TEST(LayerTilesGl, PassesLeftOutWhereTheyChangeNothingLeaveTheFrameAsDrawnWhole) {
    // The 320 x 240 frame has the same 4:3 shape as the 400 x 300 area, so one screen pixel spans
    // 1.25 texels.
    constexpr uint32_t kFrameWidth = 320, kFrameHeight = 240, kSide = 512;  // picture area 400 x 300
    if (!testsupport::useHeadlessGl(kFrameWidth, kFrameHeight)) GTEST_SKIP() << "no headless GL";
    // Mask: white inside an ellipse, black outside, a grey band across it.
    // Foreground: black but for a frame near the picture's edge and a dot.
    // Background: a pattern in every texel.
    std::vector<uint8_t> mask(kSide * kSide), foreground(kSide * kSide * 3, 0), background(kSide * kSide * 3);
    for (uint32_t y = 0; y < kSide; ++y) {
        for (uint32_t x = 0; x < kSide; ++x) {
            // Normalised distance from the ellipse centre at texel (200, 150), with radii of 150
            // and 110 texels.
            const double dx = (x - 200.0) / 150.0, dy = (y - 150.0) / 110.0;
            // The grey band in rows 140 to 149 is partly transparent in the mask, so tiles over it
            // can neither be skipped nor treated as fully masked.
            mask[y * kSide + x] = dx * dx + dy * dy < 1.0 ? (y >= 140 && y < 150 ? 128 : 255) : 0;
            const bool frame = (x >= 10 && x < 16) || (x >= 384 && x < 390) || (y >= 8 && y < 14);
            const bool dot = x >= 300 && x < 304 && y >= 40 && y < 44;
            // The frame strips are kept inside the 400 x 300 area, so the foreground is black
            // everywhere else except at the 4 x 4 dot.
            if ((frame && y < 300 && x < 400) || dot) foreground[(y * kSide + x) * 3 + 1] = 180;
            // Each background texel is different, so any change in how the background is sampled
            // would alter the frame bytes.
            for (int c = 0; c < 3; ++c) background[(y * kSide + x) * 3 + c] = uint8_t((x * 7 + y * 3 + c * 50) % 256);
        }
    }
    object::LayerSet set;
    GLuint names[3];
    glGenTextures(3, names);
    set.background = names[0];
    set.mask = names[1];
    set.foreground = names[2];
    // The mask and foreground uploads fill the set's texel summaries, which planLayerTiles
    // receives through the set; the background upload records none.
    const struct {
        uint32_t texture;
        uint32_t format;
        std::vector<uint8_t>* pixels;
        assets::TexelSummary* summary;
    } uploads[] = {{set.background, GL_RGB, &background, nullptr},
                   {set.mask, GL_LUMINANCE, &mask, &set.maskTexels},
                   {set.foreground, GL_RGB, &foreground, &set.foregroundTexels}};
    for (const auto& u : uploads) {
        glBindTexture(GL_TEXTURE_2D, u.texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        const assets::ImageData image{kSide, kSide, u.format == GL_LUMINANCE ? 1 : 3, u.pixels->data()};
        assets::uploadImageLevel0(image, u.format, 0, u.summary);
    }

    struct Case {
        const char* name;
        float tremble[3];
        int32_t viewport[4];
        bool backgroundBlends;
        bool scissor;          // a scissor box of the caller's own
        float clearAlpha;
    } cases[] = {
        {"still", {0, 0, 0}, {0, 0, 320, 240}, false, false, 1.0f},
        {"trembling", {-0.15f, -0.1f, -0.05f}, {0, 0, 320, 240}, false, false, 1.0f},
        {"cleared to no alpha", {0, 0, 0}, {0, 0, 320, 240}, false, false, 0.0f},
        {"a smaller viewport, moved", {0, 0, 0}, {40, 30, 200, 150}, false, false, 0.0f},
        {"the background blended", {0, 0, 0}, {0, 0, 320, 240}, true, false, 0.5f},
        {"inside the caller's scissor", {-0.05f, 0, 0}, {0, 0, 320, 240}, false, true, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> frames[2];
        bool whole = true;
        // Pass 0 draws every layer pass over the whole frame by giving no tiles, pass 1 gives the
        // planned tiles, and the two readbacks must match.
        for (int tiled = 0; tiled < 2; ++tiled) {
            glDisable(GL_BLEND);
            glDisable(GL_SCISSOR_TEST);
            // The whole frame is cleared under a full viewport before the case's own viewport is
            // set, so both passes start from identical bytes.
            glViewport(0, 0, kFrameWidth, kFrameHeight);
            glClearColor(0.2f, 0.3f, 0.4f, c.clearAlpha);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            glViewport(c.viewport[0], c.viewport[1], c.viewport[2], c.viewport[3]);
            if (c.scissor) {
                glEnable(GL_SCISSOR_TEST);
                glScissor(70, 20, 150, 190);
            }
            if (c.backgroundBlends) {
                glEnable(GL_BLEND);
                glBlendFunc(GL_ONE, GL_ONE);
            }
            // Offsets are passed only when x or y is nonzero; otherwise the null pointer draws the
            // composite without tremble.
            const float* tremble = c.tremble[0] != 0.0f || c.tremble[1] != 0.0f ? c.tremble : nullptr;
            const object::LayerTiles tiles = object::planLayerTiles(set, tremble);
            // Only the tiled pass records whether the plan covers the whole frame.
            if (tiled) whole = tiles.whole;
            object::drawLayerBackground(set.background, tiled ? &tiles : nullptr);
            glDisable(GL_BLEND);
            // The scene between: a triangle over the middle, then one added in.
            glDisable(GL_TEXTURE_2D);
            glDisable(GL_DEPTH_TEST);
            glColor4f(0.9f, 0.6f, 0.1f, 1.0f);
            glBegin(GL_TRIANGLES);
            glVertex2f(-0.9f, -0.8f);
            glVertex2f(0.9f, -0.7f);
            glVertex2f(0.0f, 0.9f);
            glEnd();
            // The additive triangle with alpha 0.5 also changes the alpha channel, which the
            // comparison checks along with colour.
            glEnable(GL_BLEND);
            glBlendFunc(GL_ONE, GL_ONE);
            glColor4f(0.1f, 0.1f, 0.3f, 0.5f);
            glBegin(GL_TRIANGLES);
            glVertex2f(-1.0f, 1.0f);
            glVertex2f(1.0f, 1.0f);
            glVertex2f(0.0f, -1.0f);
            glEnd();
            glDisable(GL_BLEND);
            object::drawLayerComposite(set, tremble, tiled ? &tiles : nullptr);

            GLint box[4] = {};
            glGetIntegerv(GL_SCISSOR_BOX, box);
            // The caller's scissor state must come back unchanged, both whether it is enabled and,
            // when it is, its box.
            EXPECT_EQ(glIsEnabled(GL_SCISSOR_TEST) == GL_TRUE, c.scissor);
            if (c.scissor) {
                EXPECT_EQ(std::vector<GLint>(box, box + 4), (std::vector<GLint>{70, 20, 150, 190}));
            }
            // Scissoring is switched off before the readback so glReadPixels returns the whole
            // frame.
            glDisable(GL_SCISSOR_TEST);
            // RGBA uses 4 bytes a pixel, so alpha differences between the two passes are compared
            // as well.
            frames[tiled].resize(size_t(kFrameWidth) * kFrameHeight * 4);
            glReadPixels(0, 0, kFrameWidth, kFrameHeight, GL_RGBA, GL_UNSIGNED_BYTE, frames[tiled].data());
        }
        // At least one pass must have been limited to fewer tiles than the whole frame, or the
        // equality below would prove nothing.
        EXPECT_FALSE(whole);  // something was left out
        EXPECT_TRUE(frames[0] == frames[1]);
    }
    glDeleteTextures(3, names);
    glViewport(0, 0, kFrameWidth, kFrameHeight);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}
