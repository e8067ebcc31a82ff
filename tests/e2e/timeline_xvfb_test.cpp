// The timeline view of the real program on a virtual X server, driven by
// synthetic input (xdotool): Tab opens it, a click on it seeks the show there
// (the frame F12 then saves, read from the offscreen target without anything
// drawn over it, is the frame --frames --fps 60 writes at that time), the
// pointer on a box or a tick names its script line, and C copies the time
// under the pointer.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <regex>
#include <string>

#include "platform/timeline_ui.h"
#include "tests/support/programs.h"
#include "tests/support/show_window.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;

const std::string kProgram = std::string(testsupport::kShowProgram);

// Two rows (FlareFX, TextWriter), both over 0-20 s; one command at 4 s.
constexpr const char* kScript =
    "INI_01\n"
    "MUSIC data\\music\\glimmer.mp3\n"
    "FXTIME FlareFX 0 20000\n"
    "FXCOMMAND FlareFX 4000 6000  0 1 0\n"
    "FXTIME   TextWriter 0 20000\n"
    "END_01\n";
constexpr int kWidth = 640, kHeight = 480;

struct Point {
    int x, y;
};

// Where time ms lies on a row, with the view zoomed out over 0..spanMs.
Point pointAt(uint32_t ms, uint32_t spanMs, int row) {
    const platform::TimelineUiLayout layout = platform::timelineUiLayout(kWidth, kHeight, 2);
    const double x = layout.trackLeft + (layout.trackRight - layout.trackLeft) * ms / spanMs;
    return {static_cast<int>(std::lround(x)), static_cast<int>(layout.rowsTop + layout.rowHeight * (row + 0.5f))};
}

uint32_t capturedNumber(const std::string& text, const std::string& pattern) {
    std::smatch match;
    return std::regex_search(text, match, std::regex(pattern)) ? static_cast<uint32_t>(std::stoul(match[1])) : 0;
}

TEST(TimelineXvfb, AClickSeeksThereAndThePointerNamesTheScriptLine) {
    for (const char* tool : {"xvfb-run", "xdotool"})
        ASSERT_TRUE(testsupport::haveProgram(tool)) << testsupport::notInstalled(tool);
    ASSERT_TRUE(fs::exists(kProgram)) << kProgram << " is not built";
    const std::string archive = std::string(GW_SAMPLE_DIR) + "/data.dat";
    ASSERT_TRUE(fs::exists(archive)) << "the sample show is not built (target `sample`)";

    const testsupport::TempFolder temp;
    const fs::path folder = temp.path();
    fs::create_symlink(archive, folder / "data.dat");
    testsupport::writeFileText(temp.file("show.dat"), kScript);

    // The show ends about at 20 s: the axis spans a frame or two more, which
    // moves a point by well under a pixel's worth (about 37 ms).
    const uint32_t approxSpan = 20017;
    const Point click = pointAt(7000, approxSpan, 0);
    const Point onBox = pointAt(15000, approxSpan, 1);
    const Point onTick = pointAt(4000, approxSpan, 0);
    auto at = [](Point p) { return std::to_string(p.x) + " " + std::to_string(p.y); };
    const testsupport::ProgramRun run =
        testsupport::runShowWindow(folder.string(), "--windowed --mute --verbose --script show.dat", R"SH(
if [ -n "$id" ]; then
  sleep 1.5
  echo WINDOW
  xdotool windowfocus --sync $id key Tab; sleep 0.5
  xdotool key space; sleep 0.5
  xdotool mousemove --window $id )SH" + at(click) + R"SH(; sleep 0.3
  xdotool click 1; sleep 1
  xdotool key F12; sleep 1
  xdotool mousemove --window $id )SH" + at(onBox) + R"SH(; sleep 0.5
  xdotool key c; sleep 0.3
  # The clipboard as another program on the display reads it (Tk, where it is installed).
  python3 -c 'import tkinter; print("CLIPBOARD [" + tkinter.Tk().clipboard_get() + "]")' 2>/dev/null
  xdotool mousemove --window $id )SH" + at(onTick) + R"SH(; sleep 0.5
  xdotool key Escape
fi)SH",
                                   "1024x768x24");
    const std::string log = testsupport::readFileText(temp.file("err.log"));
    const std::string transcript = run.out + run.err + "\n--- the program's stderr\n" + log;
    ASSERT_NE(transcript.find("WINDOW"), std::string::npos) << "no show window\n" << transcript;
    EXPECT_NE(transcript.find("STATUS 0"), std::string::npos) << transcript;

    // The click: a seek to about 7 s, on the 60 fps frame grid.
    const uint32_t seekMs = capturedNumber(log, "timeline: seek to (\\d+) ms");
    EXPECT_NEAR(static_cast<double>(seekMs), 7000.0, 40.0) << transcript;
    const uint64_t frame = (uint64_t{seekMs} * 60 + 999) / 1000;
    EXPECT_EQ(frame * 1000 / 60, seekMs) << "a time on the frame grid";

    // The pointer on TextWriter's box, then on the command's tick: their lines.
    EXPECT_NE(log.find("timeline: show.dat:5: FXTIME   TextWriter 0 20000"), std::string::npos) << transcript;
    EXPECT_NE(log.find("timeline: show.dat:4: FXCOMMAND FlareFX 4000 6000  0 1 0"), std::string::npos) << transcript;
    // C copied the time under the pointer on the box, as a bare number.
    const uint32_t copied = capturedNumber(log, "copied (\\d+) \\(ms\\)");
    EXPECT_NEAR(static_cast<double>(copied), 15000.0, 40.0) << transcript;
    if (run.out.find("CLIPBOARD [") != std::string::npos) {
        EXPECT_NE(run.out.find("CLIPBOARD [" + std::to_string(copied) + "]"), std::string::npos) << transcript;
    }

    // The snapshot is the show's frame at the seeked time, as --frames writes it.
    const std::string shot = temp.file(
        "glimmerwake-" + std::string(7 - std::min<size_t>(7, std::to_string(seekMs).size()), '0') +
        std::to_string(seekMs) + "ms.png");
    ASSERT_TRUE(fs::exists(shot)) << shot << "\n" << transcript;
    testsupport::RunOptions inFolder;
    inFolder.timeoutSeconds = 120;
    inFolder.env = {{"XDG_CONFIG_HOME", temp.path()}};
    inFolder.workingDir = folder.string();
    const testsupport::ProgramRun frames = testsupport::runProgram(
        {kProgram, "-q", "--script", "show.dat", "--frames", "frames", "--fps", "60", "--start",
         std::to_string(seekMs), "--end", std::to_string(seekMs + 1)},
        inFolder);
    ASSERT_EQ(frames.status, 0) << frames.err;
    char name[32];
    std::snprintf(name, sizeof name, "frames/%06llu.png", static_cast<unsigned long long>(frame));
    const testsupport::PngImage expected = testsupport::readPng(temp.file(name));
    const testsupport::PngImage saved = testsupport::readPng(shot);
    ASSERT_FALSE(expected.empty()) << name;
    ASSERT_EQ(saved.width, expected.width);
    ASSERT_EQ(saved.height, expected.height);
    EXPECT_TRUE(saved.pixels == expected.pixels) << "the snapshot differs from " << name;
    // Not a blank frame that any time would give.
    size_t lit = 0;
    for (uint8_t v : saved.pixels) lit += v > 16;
    EXPECT_GT(lit, saved.pixels.size() / 100);
}

}  // namespace
