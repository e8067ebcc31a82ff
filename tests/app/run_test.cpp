// The whole program run in this process, headless: the entry sequence, the
// one-time start inside the loop, and how Escape, a close request, an empty
// Timeline and a missing script end the run.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/diagnostics.h"
#include "app/entry.h"
#include "core/progress.h"
#include "core/settings.h"
#include "platform/display.h"
#include "tests/support/test_files.h"
#include "timeline/player.h"
#include "timeline/registry.h"
#include "timeline/show_clock.h"

namespace {

class Run : public ::testing::Test {
protected:
    void TearDown() override { core::resetAppSettings(); }
    std::string writeScript(const std::string& text) {
        const std::string path = temp_.file("show.dat");
        testsupport::writeFileText(path, text);
        return path;
    }
    // Runs glimmerwake headless and quiet with the given extra arguments, with
    // an archive in the data folder (one without the show's entries: it opens,
    // so the show starts, and every asset is missing).
    int run(std::vector<std::string> args) {
        std::filesystem::copy_file(std::string(GW_SOURCE_DIR) + "/tests/data/rar/rar202-comment-nopsw.rar",
                                   folder_ + "/data.dat", std::filesystem::copy_options::overwrite_existing);
        args.insert(args.begin(), {"glimmerwake", "--headless", "-q", "--data-dir", folder_});
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        return app::runProgram(static_cast<int>(argv.size()), argv.data());
    }
    static int drawnShowFrames() { return static_cast<int>(timeline::showFrameNumber()); }

    testsupport::TempFolder temp_;
    const std::string folder_ = temp_.path();
};

constexpr const char* kTwoTypes = "INI_01 FXTIME Flash 0 100000 FXTIME FadeToBlack 0 100000 END_01";

TEST_F(Run, EscapeDuringLoadingFinishesLoadingAndDrawsNoShowFrame) {
    const std::string script = writeScript(kTwoTypes);
    platform::DisplayEvent escape;
    escape.kind = platform::DisplayEvent::KeyDown;
    escape.keyCode = platform::kEscapeKey;
    platform::postDisplayEvent(escape);  // the loop's first message
    const int status = run({"--script", script});
    if (status == -1) GTEST_SKIP() << "no headless GL";
    EXPECT_EQ(status, 0);
    EXPECT_EQ(core::firstPassDone, 1);
    // Both types loaded (0.05 each) and the start's own step.
    float expected = core::kInitialLoadProgress;
    expected += 0.05f;
    expected += 0.05f;
    expected += 0.05f;
    EXPECT_EQ(core::loadProgress, expected);
    EXPECT_EQ(timeline::currentEntry, &timeline::globalTimeline.entries[0]);
    EXPECT_EQ(drawnShowFrames(), 0);
}

TEST_F(Run, CloseRequestAfterSomeFramesEndsTheRun) {
    const std::string script = writeScript(kTwoTypes);
    // Frames on the fixed clock; five paints and then a close request are queued.
    // The loop's first message and the two loads' pumped messages take three
    // paints (loading screen); the other two draw show frames 0 and 1.
    const std::string frames = folder_ + "/frames";
    for (int i = 0; i < 5; ++i) platform::postDisplayEvent(platform::DisplayEvent{});
    platform::DisplayEvent close;
    close.kind = platform::DisplayEvent::Close;
    platform::postDisplayEvent(close);
    const int status = run({"--script", script, "--frames", frames, "--fps", "10"});
    if (status == -1) GTEST_SKIP() << "no headless GL";
    EXPECT_EQ(status, 0);
    EXPECT_EQ(drawnShowFrames(), 2);
    EXPECT_TRUE(std::filesystem::exists(frames + "/000001.png"));
    EXPECT_FALSE(std::filesystem::exists(frames + "/000002.png"));
}

TEST_F(Run, F12SavesThePausedFrameWithoutTheOverlay) {
    // A white frame fading: the overlay's dark band would show in its top left.
    const std::string script = writeScript("INI_01 FXTIME FadeFromWhite 0 100000 END_01");
    const auto key = [](int32_t code) {
        platform::DisplayEvent event;
        event.kind = platform::DisplayEvent::KeyDown;
        event.keyCode = code;
        return event;
    };
    for (int i = 0; i < 4; ++i) platform::postDisplayEvent(platform::DisplayEvent{});
    for (int32_t code : {platform::kF1Key, platform::kSpaceKey, platform::kF12Key})
        platform::postDisplayEvent(key(code));
    for (int i = 0; i < 3; ++i) platform::postDisplayEvent(platform::DisplayEvent{});
    platform::DisplayEvent close;
    close.kind = platform::DisplayEvent::Close;
    platform::postDisplayEvent(close);

    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(folder_);
    const int status = run({"--script", script, "--mute", "--resolution", "320x240"});
    std::filesystem::current_path(before);
    if (status == -1) GTEST_SKIP() << "no headless GL";
    EXPECT_EQ(status, 0);
    std::vector<std::filesystem::path> shots;
    for (const auto& item : std::filesystem::directory_iterator(folder_)) {
        if (item.path().extension() == ".png") shots.push_back(item.path());
    }
    ASSERT_EQ(shots.size(), 1u);
    EXPECT_EQ(shots[0].filename().string().rfind("glimmerwake-", 0), 0u) << shots[0];
    const testsupport::PngImage shot = testsupport::readPng(shots[0].string());
    ASSERT_EQ(shot.width, 320);
    ASSERT_EQ(shot.height, 240);
    // One colour all over: no overlay in it.
    for (int y : {2, 10, 120}) {
        for (int x : {2, 40, 160}) {
            SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
            EXPECT_EQ(shot.at(x, y)[0], shot.at(300, 230)[0]);
        }
    }
    EXPECT_GT(shot.at(300, 230)[0], 100) << "the fading white frame";
}

TEST_F(Run, EmptyTimelineEndsOnTheFirstFrame) {
    const std::string script = writeScript("INI_01 END_01");
    const int status = run({"--script", script});
    if (status == -1) GTEST_SKIP() << "no headless GL";
    EXPECT_EQ(status, 0);
    EXPECT_EQ(core::firstPassDone, 1);
    EXPECT_EQ(drawnShowFrames(), 0);
}

TEST_F(Run, MissingScriptStopsBeforeAnyWindow) {
    testing::internal::CaptureStderr();
    const int status = run({"--script", folder_ + "/nothing.dat"});
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 1);
    EXPECT_EQ(err, "glimmerwake: error: no timeline script at '" + folder_ +
                       "/nothing.dat' (No such file or directory); give a script with --script FILE or --show "
                       "original|remix, or point --data-dir at the show's folder\n");
    EXPECT_FALSE(platform::displayHasWindow());
    EXPECT_EQ(core::firstPassDone, 0);
}

TEST_F(Run, UnwritableFramesFolderStopsBeforeTheShow) {
    const std::string script = writeScript(kTwoTypes);
    testing::internal::CaptureStderr();
    const int status = run({"--script", script, "--frames", "/proc/gw-frames"});
    const std::string err = testing::internal::GetCapturedStderr();
    if (status == -1) GTEST_SKIP() << "no headless GL";
    EXPECT_EQ(status, 1);
    EXPECT_NE(err.find("/proc/gw-frames"), std::string::npos);
}

}  // namespace
