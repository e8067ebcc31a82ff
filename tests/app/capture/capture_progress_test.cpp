// The capture's progress line: when it is shown, and what its percent, speed
// and estimate say, on a terminal and in a log.
#include <gtest/gtest.h>

#include <string>

#include "app/capture/capture_progress.h"

namespace {

TEST(CaptureProgress, EstimateFollowsTheRecentSpeedNotTheStart) {
    // 300 frames at 30 fps; the first 10 frames take 10 s (shaders, cold
    // caches), then 30 frames a second. After 5 more seconds the moving
    // average sees only the fast part.
    app::CaptureProgress progress;
    progress.start("record", 300, 30, false, 0.0, 1.0);
    std::string line;
    for (int i = 1; i <= 10; ++i) line = progress.update(i, static_cast<double>(i));
    for (int i = 1; i <= 150; ++i) {
        const std::string text = progress.update(10 + i, 10.0 + i / 30.0);
        if (!text.empty()) line = text;
    }
    EXPECT_NEAR(progress.averageFramesPerSecond(), 30.0, 0.01);
    EXPECT_EQ(line, "glimmerwake: record: frame 160, 0:05 of 0:10 (53%), 30.0 fps, 0:05 left\n");
}

TEST(CaptureProgress, TerminalLineIsRewrittenAndLogLinesArePeriodic) {
    struct Case {
        bool terminal;
        int linesIn20Seconds;  // one frame every 0.1 s
    } cases[] = {{true, 40}, {false, 2}};
    for (const Case& c : cases) {
        app::CaptureProgress progress;
        progress.start("frames", 0, 10, c.terminal, 0.0);
        int lines = 0;
        std::string last;
        for (int i = 1; i <= 200; ++i) {
            const std::string text = progress.update(i, i / 10.0);
            if (!text.empty()) ++lines, last = text;
        }
        EXPECT_EQ(lines, c.linesIn20Seconds) << c.terminal;
        // No total: no percent and no estimate.
        EXPECT_EQ(last.find('%'), std::string::npos) << last;
        EXPECT_EQ(last.find("left"), std::string::npos) << last;
        if (c.terminal) {
            EXPECT_EQ(last.front(), '\r');
            EXPECT_EQ(progress.finish(200, 20.0).front(), '\n') << "the open line ends before the summary";
        } else {
            EXPECT_EQ(last.back(), '\n');
            EXPECT_EQ(progress.finish(200, 20.0), "glimmerwake: frames: 200 frames (20.0 s) in 0:20, 1.00x real time\n");
        }
    }
}

}  // namespace
