// The setup dialog's answers and its picture copy, without a window.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "app/display_window.h"
#include "core/settings.h"
#include "app/setup_choices.h"

namespace {

// Every test here writes the global core::appSettings, so settings are reset both before and after
// each one; no test starts from, or leaves behind, another test's picks.
class SetupChoicesTest : public ::testing::Test {
protected:
    void SetUp() override { core::resetAppSettings(); }
    void TearDown() override { core::resetAppSettings(); }
};

TEST_F(SetupChoicesTest, ListsHaveTheDialogsLabelsInOrder) {
    const char* resolutions[] = {"320x240", "400x300", "512x384", "640x480", "800x600", "1024x768"};
    const uint32_t sizes[][2] = {{320, 240}, {400, 300}, {512, 384}, {640, 480}, {800, 600}, {1024, 768}};
    // The table must match these six sizes in this order, because a pick is stored as an index
    // into it.
    for (int i = 0; i < app::kResolutionChoiceCount; ++i) {
        EXPECT_STREQ(app::resolutionChoices[i].label, resolutions[i]);
        EXPECT_EQ(app::resolutionChoices[i].width, sizes[i][0]);
        EXPECT_EQ(app::resolutionChoices[i].height, sizes[i][1]);
    }
    EXPECT_STREQ(app::scriptChoiceLabels[0], "Original");
    EXPECT_STREQ(app::scriptChoiceLabels[1], "Vexor Remix");
    EXPECT_STREQ(app::scriptChoices[0], "original.dat");
    EXPECT_STREQ(app::scriptChoices[1], "remix.dat");
    EXPECT_STREQ(app::textureQualityLabels[0], "High");
    EXPECT_STREQ(app::textureQualityLabels[1], "Medium");
    EXPECT_STREQ(app::textureQualityLabels[2], "Low");

    // A default-built SetupChoices is what the dialog shows first: 640x480 (index 3), the Original
    // script, High textures and full screen.
    const app::SetupChoices shownFirst;
    EXPECT_STREQ(app::resolutionChoices[shownFirst.resolutionIndex].label, "640x480");
    EXPECT_EQ(shownFirst.scriptIndex, 0);
    EXPECT_EQ(shownFirst.textureQualityIndex, 0);
    EXPECT_FALSE(shownFirst.windowed);
}

// One row per pick: the choices handed to acceptSetupChoices and the settings expected afterwards.
// Choices are listed as resolution index, script index, texture-quality index and windowed.
struct AcceptCase {
    const char* name;
    app::SetupChoices choices;
    uint32_t width, height;
    uint8_t fullScreen;
    int32_t textureQuality;
    const char* script;
};

TEST_F(SetupChoicesTest, DemoWritesThePicksIntoTheSettings) {
    // Example: {5, 0, 2, true} gives resolution 5 (1024x768), script 0 (original.dat), quality 2
    // and windowed, so fullScreen becomes 0.
    const AcceptCase cases[] = {
        {"untouched", {}, 640, 480, 1, 0, "original.dat"},
        {"windowed 1024x768 low", {5, 0, 2, true}, 1024, 768, 0, 2, "original.dat"},
        {"remix", {3, 1, 0, false}, 640, 480, 1, 0, "remix.dat"},
        {"smallest medium remix windowed", {0, 1, 1, true}, 320, 240, 0, 1, "remix.dat"},
    };
    for (const AcceptCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Start from values no choice gives, so every field is seen to be written.
        core::resetAppSettings();
        core::appSettings.screenWidth = 1;
        core::appSettings.screenHeight = 1;
        // This is set to the opposite of the expected value, so the test fails if
        // acceptSetupChoices skips writing fullScreen.
        core::appSettings.fullScreen = c.fullScreen ? 0 : 1;
        core::appSettings.textureQuality = 7;
        std::strcpy(core::appSettings.scriptFileName, "other.dat");

        app::acceptSetupChoices(c.choices);
        EXPECT_EQ(core::appSettings.screenWidth, c.width);
        EXPECT_EQ(core::appSettings.screenHeight, c.height);
        EXPECT_EQ(core::appSettings.fullScreen, c.fullScreen);
        EXPECT_EQ(core::appSettings.textureQuality, c.textureQuality);
        EXPECT_STREQ(core::appSettings.scriptFileName, c.script);
        // Accepting the picks must never ask the program to quit.
        EXPECT_EQ(core::quitRequested, 0);
    }
}

// The window picks the render target from the chosen width; every width the
// dialog offers must have one, and 1024 x 768 gets 1024 x 512.
TEST_F(SetupChoicesTest, EveryOfferedResolutionHasARenderTarget) {
    // Each offered width needs an entry in the render-target table. Otherwise a pick from the
    // dialog would leave the window with no target to use.
    for (const app::ResolutionChoice& choice : app::resolutionChoices) {
        core::RenderTargetSize size{};
        EXPECT_TRUE(core::renderTargetSizeFor(choice.width, size)) << choice.label;
    }
    app::acceptSetupChoices(app::SetupChoices{5, 0, 2, true});
    core::RenderTargetSize size{};
    ASSERT_TRUE(core::renderTargetSizeFor(core::appSettings.screenWidth, size));
    EXPECT_EQ(size.width, 1024u);
    EXPECT_EQ(size.height, 512u);
}

// Each index is one past the end of its list, or below zero: -1 for resolutions, 2 for the two
// scripts, 3 for the three qualities. Those settings must stay as they were. The windowed flag has
// no list, so it still applies and sets fullScreen to 0.
TEST_F(SetupChoicesTest, AListWithoutAValidPickLeavesItsSetting) {
    app::SetupChoices choices;
    choices.resolutionIndex = -1;
    choices.scriptIndex = 2;
    choices.textureQualityIndex = 3;
    choices.windowed = true;
    core::appSettings.screenWidth = 800;
    core::appSettings.screenHeight = 600;
    core::appSettings.textureQuality = 1;
    std::strcpy(core::appSettings.scriptFileName, "remix.dat");
    app::acceptSetupChoices(choices);
    EXPECT_EQ(core::appSettings.screenWidth, 800u);
    EXPECT_EQ(core::appSettings.screenHeight, 600u);
    EXPECT_EQ(core::appSettings.textureQuality, 1);
    EXPECT_STREQ(core::appSettings.scriptFileName, "remix.dat");
    EXPECT_EQ(core::appSettings.fullScreen, 0);
}

TEST_F(SetupChoicesTest, DieSetsQuitAndChangesNothingElse) {
    core::appSettings.screenWidth = 1024;
    // The copy is compared byte for byte after the call. Any field declineSetup changes, besides
    // the quit flag, makes the memcmp fail.
    const core::AppSettings before = core::appSettings;
    app::declineSetup();
    EXPECT_EQ(core::quitRequested, 1);
    EXPECT_EQ(std::memcmp(&core::appSettings, &before, sizeof before), 0);
    // Declining must not count as a finished first pass.
    EXPECT_EQ(core::firstPassDone, 0);
}

// ---- the picture copy ----------------------------------------------------------------

constexpr uint32_t kW = app::kDialogPictureWidth;
// kW and kH give the size of the dialog's picture area. Source pictures are clipped to it or
// padded to fill it.
constexpr uint32_t kH = app::kDialogPictureHeight;

// A picture whose every pixel tells where it came from: R = x, G = y, B = x ^ y (low bytes).
std::vector<uint8_t> positionPicture(uint32_t width, uint32_t height, int bytesPerPixel) {
    // The width is widened to size_t before it is multiplied, so large sizes do not wrap in 32
    // bits. The buffer is sized exactly, with no row padding.
    std::vector<uint8_t> pixels(size_t{width} * height * bytesPerPixel);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* p = &pixels[(size_t{y} * width + x) * bytesPerPixel];
            // Only the first bytesPerPixel channels are written. A one-channel picture therefore
            // holds only x, and the fourth channel is a fixed alpha value.
            const uint8_t channels[4] = {uint8_t(x), uint8_t(y), uint8_t(x ^ y), 0x80};
            for (int c = 0; c < bytesPerPixel; ++c) p[c] = channels[c];
        }
    }
    return pixels;
}

// The dialog's buffer with guard bytes on both sides, so a write past either end shows.
struct GuardedBits {
    static constexpr size_t kGuard = 4096;
    // The dialog's buffer sits in the middle, with 4096 bytes of 0xA5 on each side. A stray write
    // before or after the buffer changes one of these guard bytes.
    std::vector<uint8_t> bytes = std::vector<uint8_t>(app::kDialogBitsSizeBytes + 2 * kGuard, 0xA5);
    uint8_t* bits() { return bytes.data() + kGuard; }
    // Rows are expected to be tightly packed at 3 bytes a pixel, top row first. For example, pixel
    // (2, 1) is at byte (kW + 2) * 3.
    const uint8_t* pixel(uint32_t x, uint32_t y) { return bits() + (size_t{y} * kW + x) * 3; }
    // Both guards are checked at once, working inward from the two ends. The first byte that is no
    // longer 0xA5 fails the check.
    bool guardsIntact() const {
        for (size_t i = 0; i < kGuard; ++i) {
            if (bytes[i] != 0xA5 || bytes[bytes.size() - 1 - i] != 0xA5) return false;
        }
        return true;
    }
};

// Every pixel of the area: the picture's where it lands (top-left aligned), grey elsewhere.
void expectPictureThenGrey(GuardedBits& dib, uint32_t width, uint32_t height, bool grey) {
    int wrong = 0;
    for (uint32_t y = 0; y < kH; ++y) {
        for (uint32_t x = 0; x < kW; ++x) {
            const uint8_t* p = dib.pixel(x, y);
            // Outside the picture, every byte must be the dialog's fill value.
            uint8_t expected[3] = {app::kDialogFillByte, app::kDialogFillByte, app::kDialogFillByte};
            if (x < width && y < height) {
                if (grey) {
                    // With one or two channels, the copy repeats the first channel into all three
                    // bytes. Because that channel holds x, each byte must equal x.
                    expected[0] = expected[1] = expected[2] = uint8_t(x);
                } else {
                    expected[0] = uint8_t(x);
                    expected[1] = uint8_t(y);
                    expected[2] = uint8_t(x ^ y);
                }
            }
            // Every wrong pixel is counted, but only the first five are reported, so that one bad
            // offset does not flood the log.
            if (std::memcmp(p, expected, 3) != 0 && ++wrong <= 5) {
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << int(p[0]) << "," << int(p[1]) << ","
                              << int(p[2]) << " instead of " << int(expected[0]) << "," << int(expected[1]) << ","
                              << int(expected[2]);
            }
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_TRUE(dib.guardsIntact());
}

struct PictureCase {
    const char* name;
    uint32_t width, height;
    int bytesPerPixel;
};

TEST(CopyPictureToDib, PutsThePictureRightSideUpInsideTheArea) {
    // The cases cover clipping on one axis or both, dropping alpha from four channels, widening
    // grey and grey-with-alpha to three channels, and a single pixel.
    const PictureCase cases[] = {
        {"exact", kW, kH, 3},        {"smaller", 200, 100, 3},   {"larger", 800, 600, 3},
        {"wider only", 700, 50, 3},  {"taller only", 40, 500, 3}, {"rgba", kW, kH, 4},
        {"grey", 300, 400, 1},       {"grey alpha", 64, 64, 2},  {"one pixel", 1, 1, 3},
    };
    for (const PictureCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Exactly sized source block, so a read past its end is caught by the sanitizer build.
        std::vector<uint8_t> picture = positionPicture(c.width, c.height, c.bytesPerPixel);
        GuardedBits dib;
        app::copyPictureToDib(dib.bits(), picture.data(), c.width, c.height, c.bytesPerPixel);
        expectPictureThenGrey(dib, c.width, c.height, c.bytesPerPixel < 3);
    }
}

TEST(CopyPictureToDib, NoPictureOrAnUnknownPixelSizeLeavesTheGrey) {
    std::vector<uint8_t> picture = positionPicture(kW, kH, 4);
    // Zero sizes, 0 or 5 bytes a pixel, and a negative pixel size must all leave the whole area
    // filled. The source holds a full kW x kH picture at 4 bytes a pixel, so every read of it
    // stays in bounds.
    const PictureCase cases[] = {
        {"failed load 0x0", 0, 0, 0}, {"0 wide", 0, kH, 3},       {"0 high", kW, 0, 3},
        {"0 bytes a pixel", kW, kH, 0}, {"5 bytes a pixel", 10, 10, 5}, {"negative", kW, kH, -3},
    };
    for (const PictureCase& c : cases) {
        SCOPED_TRACE(c.name);
        GuardedBits dib;
        app::copyPictureToDib(dib.bits(), picture.data(), c.width, c.height, c.bytesPerPixel);
        expectPictureThenGrey(dib, 0, 0, false);
    }
    GuardedBits dib;
    // A null source with valid sizes must also leave only the fill.
    app::copyPictureToDib(dib.bits(), nullptr, kW, kH, 3);
    expectPictureThenGrey(dib, 0, 0, false);
}

}  // namespace
