// The real glimmerwake binary, run headless on the sample show of fades with
// the fixed clock: chosen frames' pixels, the frame count, exit statuses and
// what it says on stdout and stderr. The fades use no asset, but a show needs
// an archive to start: the generated sample's serves.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/programs.h"
#include "tests/support/test_files.h"


namespace {

const std::string kBinary = testsupport::kShowProgram;
const std::string kFadesScript = GW_SOURCE_DIR "/sample/fades/original.dat";
const std::string kSampleDir = GW_SAMPLE_DIR;

using testsupport::ProgramRun;

class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(std::filesystem::exists(kBinary))
            << kBinary << " is not built; build the glimmerwake target (gw_test_e2e depends on it)";
    }

    // Runs the binary with the arguments, after an optional wrapper program
    // (such as xvfb-run), with a watchdog for a run that never ends.
    ProgramRun run(const std::vector<std::string>& args, const testsupport::EnvChanges& env = {},
                   const std::vector<std::string>& wrapper = {}) {
        std::vector<std::string> argv = wrapper;
        argv.push_back(kBinary);
        argv.insert(argv.end(), {"--data-dir", kSampleDir});
        argv.insert(argv.end(), args.begin(), args.end());
        testsupport::RunOptions options;
        options.env = env;
        options.env.emplace("XDG_CONFIG_HOME", folder_);  // no user's config file
        options.timeoutSeconds = 300;
        return testsupport::runProgram(argv, options);
    }

    testsupport::TempFolder temp;
    const std::string folder_ = temp.path();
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
    const ProgramRun result = run({"--headless", "--script", kFadesScript, "--frames", frames, "--fps", "10"});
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
    testsupport::writeFileText(script, "INI_01 FXTIME Flash 0 300 FXTIME FadeToBlack 0 300 END_01\n");
    const ProgramRun result = run({"--headless", "--benchmark", "-q", "--script", script});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("benchmark: "), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("median"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("fps"), std::string::npos) << result.out;
}

// A live (wall-clock) show ends by itself, headless and in a real window under
// Xvfb. The watchdog only catches a run that never ends.
TEST_F(EndToEnd, WallClockShowEndsByItself) {
    const std::string script = folder_ + "/two-seconds.dat";
    testsupport::writeFileText(script, "INI_01 FXTIME Flash 0 2000 FXTIME FadeToBlack 0 2000 END_01\n");
    ProgramRun result = run({"--headless", "-q", "--script", script});
    EXPECT_EQ(result.status, 0) << result.err;

    ASSERT_TRUE(testsupport::haveProgram("xvfb-run")) << testsupport::notInstalled("xvfb-run");
    result = run({"--windowed", "-q", "--script", script}, {}, {"flock", testsupport::kXvfbLock, "xvfb-run", "-a"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err.find("error"), std::string::npos) << result.err;
}

TEST_F(EndToEnd, HelpVersionAndUsageErrors) {
    ProgramRun result = run({"--help"});
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.out.find("--frames"), std::string::npos);
    result = run({"--version"});
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.out.find("glimmerwake"), std::string::npos);
    result = run({"--resolution", "12", "--headless"});
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("--resolution"), std::string::npos);
    EXPECT_NE(result.err.find("; run with --help\n"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("Usage"), std::string::npos) << "one line, not the whole help";
}

TEST_F(EndToEnd, NoDisplayNamesHeadlessAndFails) {
    const ProgramRun result = run({"--no-dialog", "--windowed", "--script", kFadesScript},
                                  {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt},
                                   {"SDL_VIDEODRIVER", std::nullopt}});
    EXPECT_EQ(result.status, 1);  // a failure to start, as any other
    EXPECT_NE(result.err.find("--headless"), std::string::npos) << result.err;
}

}  // namespace
