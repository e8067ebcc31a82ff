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
