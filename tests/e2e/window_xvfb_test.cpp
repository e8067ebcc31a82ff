// The real program's show window on a virtual X server: whatever size the
// window is given, the show's picture is scaled into it with its aspect kept
// and black bars exactly where they belong; Alt+Enter and F11 switch between
// full screen and the window. The show is a white flash, so the picture's
// edges can be found to the pixel in screenshots (ffmpeg's x11grab). The
// window carries the program's icon.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "tests/support/programs.h"
#include "tests/support/show_window.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;

const std::string kProgram = std::string(testsupport::kShowProgram);
constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 1024;

struct Geometry {
    int x = -1, y = -1, width = 0, height = 0;
};

Geometry geometryAfter(const std::string& transcript, const std::string& step) {
    std::smatch match;
    Geometry g;
    if (std::regex_search(transcript, match, std::regex(step + " (\\d+) (\\d+) (\\d+) (\\d+)"))) {
        g = {std::stoi(match[1]), std::stoi(match[2]), std::stoi(match[3]), std::stoi(match[4])};
    }
    return g;
}

// Checks the middle row and column of the window in a screenshot: white where
// the 640 x 480 picture lands (centred, aspect kept), black elsewhere.
void expectLetterbox(const std::string& shotPath, const Geometry& window) {
    SCOPED_TRACE(shotPath);
    const testsupport::PngImage shot = testsupport::readPng(shotPath);
    ASSERT_EQ(shot.width, kScreenWidth);
    ASSERT_GT(window.width, 0);
    // The rule of the presenter: fit 640 x 480 into the window, centre it.
    int w = window.width, h = window.width * 480 / 640;
    if (640 * window.height < window.width * 480) {
        h = window.height;
        w = window.height * 640 / 480;
    }
    const int left = (window.width - w) / 2;
    const int bottomGap = (window.height - h) / 2;  // GL counts from the bottom
    const int top = window.height - bottomGap - h;
    auto level = [&](int x, int y) { return int(shot.at(window.x + x, window.y + y)[0]); };
    int wrong = 0;
    std::string first;
    auto check = [&](int x, int y, bool inside) {
        const int v = level(x, y);
        if (inside ? v >= 250 : v <= 5) return;
        if (wrong++ == 0) first = "(" + std::to_string(x) + "," + std::to_string(y) + ") is " + std::to_string(v);
    };
    for (int x = 0; x < window.width; ++x) check(x, window.height / 2, x >= left && x < left + w);
    for (int y = 0; y < window.height; ++y) check(window.width / 2, y, y >= top && y < top + h);
    EXPECT_EQ(wrong, 0) << "picture expected at " << left << "," << top << " " << w << "x" << h << " in a "
                        << window.width << "x" << window.height << " window; first wrong pixel " << first;
}

TEST(WindowXvfb, ResizingKeepsTheLetterboxAndAltEnterAndF11ToggleFullScreen) {
    for (const char* tool : {"xvfb-run", "xdotool", "ffmpeg"})
        ASSERT_TRUE(testsupport::haveProgram(tool)) << testsupport::notInstalled(tool);
    ASSERT_TRUE(fs::exists(kProgram)) << kProgram << " is not built";
    const std::string archive = std::string(GW_SAMPLE_DIR) + "/data.dat";
    ASSERT_TRUE(fs::exists(archive)) << "the sample show is not built (target `sample`)";

    const testsupport::TempFolder temp;
    const fs::path folder = temp.path();
    fs::create_symlink(archive, folder / "data.dat");
    testsupport::writeFileText(temp.file("white.dat"), "INI_01\nFXTIME Flash 0 120000\nEND_01\n");
    const std::string size = std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight);
    const testsupport::ProgramRun script =
        testsupport::runShowWindow(folder.string(), "--windowed --mute --script white.dat", R"SH(
step() {  # name: waits for the window to settle, prints its place and size, takes a screenshot
  sleep 1.5
  eval $(xdotool getwindowgeometry --shell $id)
  echo "$1 $X $Y $WIDTH $HEIGHT"
  ffmpeg -loglevel error -f x11grab -draw_mouse 0 -video_size )SH" + size + R"SH( -i $DISPLAY -frames:v 1 -y $1.png
}
if [ -n "$id" ]; then
  step START
  echo "ICON $(xprop -id $id _NET_WM_ICON | head -c 60 | tr "\\t\\n" "  ")"
  xdotool windowsize $id 900 500; step WIDE
  xdotool windowsize $id 400 700; step TALL
  xdotool windowsize $id 641 481; step ODD
  xdotool windowfocus --sync $id key alt+Return; step FULL
  xdotool windowfocus --sync $id key F11; step BACK
  xdotool windowfocus --sync $id key Escape
fi)SH",
                                   size + "x24");
    const std::string transcript =
        script.out + script.err + "\n--- stderr\n" + testsupport::readFileText(temp.file("err.log"));
    ASSERT_NE(transcript.find("START "), std::string::npos) << "no show window\n" << transcript;
    EXPECT_NE(transcript.find("STATUS 0"), std::string::npos) << transcript;

    EXPECT_NE(transcript.find("Icon (64 x 64)"), std::string::npos)
        << "the window has the 64 x 64 icon\n" << transcript;
    const Geometry start = geometryAfter(transcript, "START");
    EXPECT_EQ(start.width, 640) << transcript;
    EXPECT_EQ(start.height, 480) << transcript;
    expectLetterbox(temp.file("START.png"), start);
    for (const char* step : {"WIDE", "TALL", "ODD"}) {
        const Geometry g = geometryAfter(transcript, step);
        EXPECT_NE(g.width, 640) << step << " was not resized\n" << transcript;
        expectLetterbox(temp.file(std::string(step) + ".png"), g);
    }
    const Geometry full = geometryAfter(transcript, "FULL");
    EXPECT_EQ(full.width, kScreenWidth) << transcript;
    EXPECT_EQ(full.height, kScreenHeight) << transcript;
    expectLetterbox(temp.file("FULL.png"), full);
    const Geometry back = geometryAfter(transcript, "BACK");
    EXPECT_EQ(back.width, 640) << transcript;
    EXPECT_EQ(back.height, 480) << transcript;
    expectLetterbox(temp.file("BACK.png"), back);
}

}  // namespace
