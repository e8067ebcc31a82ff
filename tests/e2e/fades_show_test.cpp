// The real glimmerwake binary, run headless on the sample show of fades with
// the fixed clock: chosen frames' pixels, the frame count, exit statuses and
// what it says on stdout and stderr.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/test_files.h"


namespace {

const std::string kBinary = GW_BINARY_DIR "/app/glimmerwake";
const std::string kFadesShow = GW_SOURCE_DIR "/sample/fades";

struct Result {
    int status = -1;
    std::string out;
    std::string err;
};

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(std::filesystem::exists(kBinary)) << kBinary;
        char pattern[] = "/tmp/gw-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    // Runs the binary with the arguments (already quoted for sh), after an
    // optional environment prefix such as "env -u DISPLAY".
    Result run(const std::string& args, const std::string& envPrefix = "") {
        const std::string out = folder_ + "/stdout", err = folder_ + "/stderr";
        const std::string command =
            envPrefix + " '" + kBinary + "' " + args + " >'" + out + "' 2>'" + err + "' </dev/null";
        const int raw = std::system(command.c_str());
        Result result;
        result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        result.out = readFile(out);
        result.err = readFile(err);
        return result;
    }

    std::string folder_;
};

struct Frame {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    int grey(int x, int y) const { return rgb[(static_cast<size_t>(y) * width + x) * 3]; }
};

Frame loadFrame(const std::string& path) {
    testsupport::PngImage png = testsupport::readPng(path, 3);
    Frame frame;
    frame.width = png.width;
    frame.height = png.height;
    frame.rgb = std::move(png.pixels);
    return frame;
}

TEST_F(EndToEnd, FadesShowRendersItsFramesAndEnds) {
    const std::string frames = folder_ + "/frames";
    const Result result = run("--headless --data-dir '" + kFadesShow + "' --frames '" + frames + "' --fps 10");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err.find("error"), std::string::npos) << result.err;

    // The show's last entry ends at 7500 ms: frames 0..74 at 100 ms apart.
    int count = 0;
    for (const auto& file : std::filesystem::directory_iterator(frames)) count += file.path().extension() == ".png";
    EXPECT_EQ(count, 75);

    struct Expected {
        int frame;
        int grey;
        const char* what;
    } expected[] = {
        {0, 255, "FadeFromWhite at 0 ms"},
        {5, 128, "FadeFromWhite at 500 ms"},
        {10, 0, "Null"},
        {20, 128, "FadeToWhite at 500 ms"},
        {27, 255, "Flash"},
        {32, 204, "Flash under FadeToBlack at 200 ms"},
        {48, 77, "Flash under FadeFromBlack at 300 ms"},
        {60, 255, "strobe Flash"},
        {70, 128, "FadeFromWhite at 500 ms"},
        {74, 26, "FadeFromWhite at 900 ms"},
    };
    for (const Expected& e : expected) {
        char name[32];
        std::snprintf(name, sizeof name, "/%06d.png", e.frame);
        const Frame frame = loadFrame(frames + name);
        ASSERT_EQ(frame.width, 640) << name;
        ASSERT_EQ(frame.height, 480) << name;
        for (auto [x, y] : {std::pair{0, 0}, {639, 0}, {320, 240}, {0, 479}, {639, 479}}) {
            EXPECT_NEAR(frame.grey(x, y), e.grey, 2) << e.what << " (frame " << e.frame << ") at " << x << "," << y;
        }
    }
}

TEST_F(EndToEnd, BenchmarkPrintsFrameTimes) {
    const std::string script = folder_ + "/short.dat";
    std::ofstream(script) << "INI_01 FXTIME Flash 0 300 FXTIME FadeToBlack 0 300 END_01\n";
    const Result result = run("--headless --benchmark -q --script '" + script + "'");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("benchmark: "), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("median"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("fps"), std::string::npos) << result.out;
}

// A live (wall-clock) show ends by itself, headless and in a real window under
// Xvfb. The watchdog only catches a run that never ends.
TEST_F(EndToEnd, WallClockShowEndsByItself) {
    const std::string script = folder_ + "/two-seconds.dat";
    std::ofstream(script) << "INI_01 FXTIME Flash 0 2000 FXTIME FadeToBlack 0 2000 END_01\n";
    Result result = run("--headless -q --script '" + script + "'", "timeout -s KILL 300");
    EXPECT_EQ(result.status, 0) << result.err;

    if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "no xvfb-run";
    result = run("--windowed -q --script '" + script + "'", "timeout -s KILL 300 xvfb-run -a");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err.find("error"), std::string::npos) << result.err;
}

TEST_F(EndToEnd, HelpVersionAndUsageErrors) {
    Result result = run("--help");
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.out.find("--frames"), std::string::npos);
    result = run("--version");
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.out.find("glimmerwake"), std::string::npos);
    result = run("--resolution 12 --headless");
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("--resolution"), std::string::npos);
    EXPECT_NE(result.err.find("Usage"), std::string::npos);
}

TEST_F(EndToEnd, NoDisplayNamesHeadlessAndFails) {
    const Result result = run("--no-dialog --windowed --script /nonexistent.dat",
                              "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER");
    EXPECT_EQ(result.status, 255);  // the entry's failure result, -1
    EXPECT_NE(result.err.find("--headless"), std::string::npos) << result.err;
}

TEST_F(EndToEnd, MissingScriptWarnsAndEndsCleanly) {
    const std::string missing = folder_ + "/no-such-script.dat";
    const Result result = run("--headless --script '" + missing + "'");
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.err.find("warning: " + missing), std::string::npos) << result.err;
}

}  // namespace
