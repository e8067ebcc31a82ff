// The setup dialog's real window, drawn on SDL's offscreen driver and driven by a
// frame hook: what it shows, and what each way out does to the settings.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/settings.h"
#include "app/setup_choices.h"
#include "app/setup_dialog.h"
#include "platform/dialog_ui.h"
#include "platform/gl.h"

namespace {

using platform::DialogUiInput;

// A hook that gives one input at a chosen frame, another later, and Escape if
// the dialog is still running long after (so a broken dialog fails, never hangs).
struct Script {
    struct Step {
        int frame;
        DialogUiInput input;
    };
    std::vector<Step> steps;
    int framesSeen = 0;
    std::vector<uint8_t> frameRgb;  // the first frame, RGB top row first
    int frameWidth = 0, frameHeight = 0;
    bool tookFrame = false;
    int readAtFrame = 0;  // the frame kept in frameRgb

    static DialogUiInput hook(int frameIndex, void* user) {
        Script& script = *static_cast<Script*>(user);
        script.framesSeen = frameIndex + 1;
        if (!script.tookFrame && frameIndex >= script.readAtFrame) script.readFrame();
        for (const Step& step : script.steps) {
            if (step.frame == frameIndex) return step.input;
        }
        if (frameIndex > 300) return DialogUiInput{DialogUiInput::EscapeKey};
        return {};
    }

    void readFrame() {
        GLint viewport[4] = {};
        glGetIntegerv(GL_VIEWPORT, viewport);
        frameWidth = viewport[2];
        frameHeight = viewport[3];
        std::vector<uint8_t> bottomFirst(size_t(frameWidth) * frameHeight * 3);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadBuffer(GL_BACK);
        glReadPixels(0, 0, frameWidth, frameHeight, GL_RGB, GL_UNSIGNED_BYTE, bottomFirst.data());
        frameRgb.resize(bottomFirst.size());
        const size_t row = size_t(frameWidth) * 3;
        for (int y = 0; y < frameHeight; ++y) {
            std::memcpy(&frameRgb[y * row], &bottomFirst[(frameHeight - 1 - y) * row], row);
        }
        tookFrame = true;
    }

    const uint8_t* pixel(int x, int y) const { return &frameRgb[(size_t(y) * frameWidth + x) * 3]; }
};

DialogUiInput click(const platform::DialogUiRect& rect) {
    return DialogUiInput{DialogUiInput::Click, rect.x + rect.width / 2, rect.y + rect.height / 2};
}

class SetupDialogWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // No X server in the test run: SDL's offscreen driver draws with EGL.
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        core::resetAppSettings();
    }
    void TearDown() override {
        platform::setDialogUiFrameHook(nullptr, nullptr);
        core::resetAppSettings();
    }

    // Runs the whole dialog as the entry does; false, with the reason in
    // whyNoWindow, when no GL window can be made here. A window that opens but
    // shows no frame of the dialog is a failure.
    bool runDialog(Script& script) {
        platform::setDialogUiFrameHook(&Script::hook, &script);
        app::runSetupDialog();
        if (script.framesSeen > 0) return true;
        // Opening without running it: the hook (which lets the offscreen driver count as a display) stays.
        if (platform::openDialogUi("probe", whyNoWindow) != platform::DialogUiOpen::Opened) return false;
        platform::closeDialogUi();
        ADD_FAILURE() << "a GL window opens here, yet the setup dialog drew no frame";
        return true;
    }
    std::string whyNoWindow;
};

TEST_F(SetupDialogWindowTest, WithoutAVisibleDisplayTheDialogIsSkipped) {
    core::appSettings.screenWidth = 800;
    const core::AppSettings before = core::appSettings;
    app::runSetupDialog();  // no hook: the offscreen driver counts as no display
    EXPECT_EQ(core::quitRequested, 0);
    EXPECT_EQ(std::memcmp(&core::appSettings, &before, sizeof before), 0);
}

TEST_F(SetupDialogWindowTest, DemoUntouchedGivesTheDefaults) {
    // Values no choice gives, so the accept is seen to write every field.
    core::appSettings.screenWidth = 1;
    core::appSettings.screenHeight = 1;
    core::appSettings.fullScreen = 0;
    std::strcpy(core::appSettings.scriptFileName, "other.dat");
    Script script;
    script.steps = {{2, click(platform::kDialogUiAcceptButton)}};
    if (!runDialog(script)) GTEST_SKIP() << "no GL window: " << whyNoWindow;
    EXPECT_EQ(core::quitRequested, 0);
    EXPECT_EQ(core::appSettings.screenWidth, 640u);
    EXPECT_EQ(core::appSettings.screenHeight, 480u);
    EXPECT_EQ(core::appSettings.fullScreen, 1);
    EXPECT_EQ(core::appSettings.textureQuality, 0);
    EXPECT_STREQ(core::appSettings.scriptFileName, "original.dat");
}

TEST_F(SetupDialogWindowTest, WindowedBoxThenDemoGivesAWindow) {
    Script script;
    script.steps = {{2, click(platform::kDialogUiWindowedBox)}, {6, click(platform::kDialogUiAcceptButton)}};
    if (!runDialog(script)) GTEST_SKIP() << "no GL window: " << whyNoWindow;
    EXPECT_EQ(core::quitRequested, 0);
    EXPECT_EQ(core::appSettings.fullScreen, 0);
    EXPECT_EQ(core::appSettings.screenWidth, 640u);
}

TEST_F(SetupDialogWindowTest, EveryWayOutButDemoQuitsAndChangesNothing) {
    const struct {
        const char* name;
        DialogUiInput input;
    } cases[] = {
        {"Die", click(platform::kDialogUiDeclineButton)},
        {"Escape", DialogUiInput{DialogUiInput::EscapeKey}},
        {"close request (window manager, Alt+F4)", DialogUiInput{DialogUiInput::CloseRequest}},
        {"quit request", DialogUiInput{DialogUiInput::QuitRequest}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        core::resetAppSettings();
        const core::AppSettings before = core::appSettings;
        Script script;
        script.steps = {{2, c.input}};
        if (!runDialog(script)) GTEST_SKIP() << "no GL window: " << whyNoWindow;
        EXPECT_EQ(core::quitRequested, 1);
        EXPECT_EQ(std::memcmp(&core::appSettings, &before, sizeof before), 0);
        EXPECT_LT(script.framesSeen, 10);
    }
}

DialogUiInput key(int32_t code, bool shift = false) {
    DialogUiInput input{DialogUiInput::Key};
    input.key = code;
    input.shift = shift;
    return input;
}

TEST_F(SetupDialogWindowTest, TheKeyboardAloneSetsEveryChoice) {
    constexpr int32_t kTab = '\t', kDown = 0x40000051, kUp = 0x40000052;  // SDL key codes
    Script script;
    // Down: 800x600; Tab, Down: the remix; Tab, Up: wraps to Low; Tab, Space: Windowed; Return: Demo.
    const DialogUiInput keys[] = {key(kDown), key(kTab), key(kDown), key(kTab), key(kUp),
                                  key(kTab),  key(' '),  key('\r')};
    int frame = 2;
    for (const DialogUiInput& input : keys) script.steps.push_back({frame += 2, input});
    if (!runDialog(script)) GTEST_SKIP() << "no GL window: " << whyNoWindow;
    EXPECT_EQ(core::quitRequested, 0);
    EXPECT_EQ(core::appSettings.screenWidth, 800u);
    EXPECT_STREQ(core::appSettings.scriptFileName, "remix.dat");
    EXPECT_EQ(core::appSettings.textureQuality, 2);
    EXPECT_EQ(core::appSettings.fullScreen, 0);
}

TEST_F(SetupDialogWindowTest, TheFocusIsVisibleAndSpacePressesTheFocusedButton) {
    // Shift+Tab from the first list wraps to "Die", and once more reaches "Demo".
    auto framed = [](const Script& s, const platform::DialogUiRect& rect) {
        const uint8_t* p = s.pixel(rect.x - 2, rect.y + rect.height / 2);  // just left of the control
        return p[0] > 200 && p[1] > 150 && p[2] < 120;
    };
    Script before;
    before.steps = {{3, DialogUiInput{DialogUiInput::EscapeKey}}};
    if (!runDialog(before)) GTEST_SKIP() << "no GL window: " << whyNoWindow;
    EXPECT_FALSE(framed(before, platform::kDialogUiAcceptButton));

    core::resetAppSettings();
    Script script;
    script.steps = {{2, key('\t', true)}, {4, key('\t', true)}, {14, key(' ')}};
    script.readAtFrame = 10;
    if (!runDialog(script)) GTEST_SKIP() << "no GL window: " << whyNoWindow;
    EXPECT_TRUE(framed(script, platform::kDialogUiAcceptButton)) << "the focused button is marked";
    EXPECT_FALSE(framed(script, platform::kDialogUiDeclineButton));
    EXPECT_EQ(core::quitRequested, 0) << "Space pressed the focused Demo";
}

TEST_F(SetupDialogWindowTest, WithoutAPictureTheAreaIsGrey) {
    // The test folder holds no data.dat, so the menu picture does not load.
    Script script;
    script.steps = {{1, DialogUiInput{DialogUiInput::EscapeKey}}};
    if (!runDialog(script)) GTEST_SKIP() << "no GL window: " << whyNoWindow;
    ASSERT_EQ(script.frameWidth, platform::kDialogUiWidth);
    ASSERT_EQ(script.frameHeight, platform::kDialogUiHeight);
    const int points[][2] = {{0, 0}, {511, 0}, {0, 358}, {511, 358}, {256, 180}};
    for (const auto& point : points) {
        const uint8_t* p = script.pixel(point[0], point[1]);
        EXPECT_EQ(p[0], 0x3F) << point[0] << "," << point[1];
        EXPECT_EQ(p[1], 0x3F);
        EXPECT_EQ(p[2], 0x3F);
    }
}

// The platform window on its own: the picture is shown right side up over the
// upper 512 x 359 pixels, colours untouched.
TEST_F(SetupDialogWindowTest, PictureIsShownRightSideUp) {
    constexpr uint32_t kW = 512, kH = 359;
    std::vector<uint8_t> picture(size_t{kW} * kH * 3);
    for (uint32_t y = 0; y < kH; ++y) {
        for (uint32_t x = 0; x < kW; ++x) {
            uint8_t* p = &picture[(size_t{y} * kW + x) * 3];
            const bool topLeft = x < 32 && y < 32;
            const bool bottomRight = x >= kW - 32 && y >= kH - 32;
            p[0] = topLeft ? 250 : 10;
            p[1] = topLeft || bottomRight ? 20 : 200;
            p[2] = bottomRight ? 240 : 30;
        }
    }
    int resolution = 3, version = 0, quality = 0;
    bool windowed = false;
    const char* const items[] = {"a", "b", "c", "d", "e", "f"};
    platform::DialogUiContent content;
    content.picture = picture.data();
    content.pictureWidth = kW;
    content.pictureHeight = kH;
    content.resolution = {"Resolution", items, 6, &resolution};
    content.demoVersion = {"Demo Version", items, 2, &version};
    content.textureQuality = {"Texture Quality", items, 3, &quality};
    content.windowedLabel = "Windowed";
    content.windowed = &windowed;
    content.acceptLabel = "Demo";
    content.declineLabel = "Die";

    Script script;
    script.steps = {{1, DialogUiInput{DialogUiInput::EscapeKey}}};
    platform::setDialogUiFrameHook(&Script::hook, &script);
    std::string whyNot;
    if (platform::openDialogUi("test", whyNot) != platform::DialogUiOpen::Opened) GTEST_SKIP() << whyNot;
    const platform::DialogUiResult result = platform::runDialogUi(content);
    platform::closeDialogUi();
    EXPECT_EQ(result, platform::DialogUiResult::Declined);
    ASSERT_TRUE(script.tookFrame);

    const struct {
        int x, y;
        uint8_t r, g, b;
    } expected[] = {
        {0, 0, 250, 20, 30},     {31, 31, 250, 20, 30},   {32, 32, 10, 200, 30},
        {480, 327, 10, 20, 240}, {511, 358, 10, 20, 240}, {479, 326, 10, 200, 30},
    };
    for (const auto& e : expected) {
        const uint8_t* p = script.pixel(e.x, e.y);
        EXPECT_EQ(p[0], e.r) << "at " << e.x << "," << e.y;
        EXPECT_EQ(p[1], e.g) << "at " << e.x << "," << e.y;
        EXPECT_EQ(p[2], e.b) << "at " << e.x << "," << e.y;
    }
    // Under the picture: the controls' background, not the picture.
    const uint8_t* below = script.pixel(5, 365);
    EXPECT_FALSE(below[0] == 10 && below[1] == 20 && below[2] == 240);
    EXPECT_FALSE(below[0] == 10 && below[1] == 200 && below[2] == 30);
}

}  // namespace
