// Shows that cannot start, run through the real program in each mode: each
// stops before any window or output with exit status 1 and one line naming the
// file and what to do; a wrong password stops --frames and --record with one
// warning that says so; a usage error is one line pointing at --help.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/programs.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;

const std::string kBinary = testsupport::kShowProgram;
const std::string kSampleDir = GW_SAMPLE_DIR;

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// No display and no config file of the user's: what is checked is the show's own answer.
testsupport::ProgramRun runShow(const std::vector<std::string>& args, const testsupport::TempFolder& temp) {
    std::vector<std::string> argv = {kBinary};
    argv.insert(argv.end(), args.begin(), args.end());
    testsupport::RunOptions options;
    options.workingDir = temp.path();
    options.env = {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}, {"XDG_CONFIG_HOME", temp.path()}};
    options.timeoutSeconds = 300;
    return testsupport::runProgram(argv, options);
}

class Failures : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(kBinary)) << kBinary << " is not built";
        ASSERT_TRUE(fs::exists(kSampleDir + "/data.dat")) << "the sample show is not built (target `sample`)";
    }
};

TEST_F(Failures, PointlessShowsStopBeforeAnyWindowInEveryMode) {
    struct Case {
        const char* title;
        std::vector<std::string> args;
        const char* says;
    };
    const std::string bom = testsupport::badInputPath("script-utf8-bom.dat");
    const std::vector<Case> cases = {
        {"no archive", {"--data-dir", "/nonexistent"}, "no archive at '/nonexistent/data.dat'"},
        {"archive is a folder", {"--data-dir", "folder-as-archive"}, "is a directory, not an archive"},
        {"not an archive", {"--data-dir", "text-as-archive"}, "is not an archive"},
        {"no script", {"--data-dir", kSampleDir, "--script", "none.dat"}, "no timeline script at 'none.dat'"},
        {"script is a device", {"--data-dir", kSampleDir, "--script", "/dev/zero"}, "is not a regular file"},
        {"garbage script", {"--data-dir", kSampleDir, "--script", kSampleDir + "/data.dat"}, "not INI_01"},
        {"script with a byte-order mark", {"--data-dir", kSampleDir, "--script", bom}, "byte-order mark"},
    };
    const std::vector<std::vector<std::string>> modes = {
        {"--frames", "frames"}, {"--record", "show.mp4"}, {"--no-dialog", "--windowed"}, {"--headless"}};
    for (const Case& c : cases) {
        for (const std::vector<std::string>& mode : modes) {
            SCOPED_TRACE(std::string(c.title) + " with " + mode[0]);
            const testsupport::TempFolder temp;
            fs::create_directories(temp.file("folder-as-archive/data.dat"));
            fs::create_directories(temp.file("text-as-archive"));
            testsupport::writeFileText(temp.file("text-as-archive/data.dat"), "not an archive\n");
            std::vector<std::string> args = c.args;
            args.insert(args.end(), mode.begin(), mode.end());
            const testsupport::ProgramRun run = runShow(args, temp);
            EXPECT_EQ(run.status, 1) << run.err;
            const std::vector<std::string> lines = linesOf(run.err);
            ASSERT_EQ(lines.size(), 1u) << run.err;
            EXPECT_EQ(lines[0].rfind("glimmerwake: error: ", 0), 0u) << lines[0];
            EXPECT_NE(lines[0].find(c.says), std::string::npos) << lines[0];
            EXPECT_FALSE(fs::exists(temp.file("frames"))) << "nothing is written";
            EXPECT_FALSE(fs::exists(temp.file("show.mp4"))) << "nothing is written";
        }
    }
}

TEST_F(Failures, AWrongPasswordStopsFramesAndVideoWithOneWarning) {
    for (const std::vector<std::string>& mode :
         std::vector<std::vector<std::string>>{{"--frames", "frames"}, {"--record", "show.mp4"}}) {
        SCOPED_TRACE(mode[0]);
        const testsupport::TempFolder temp;
        std::vector<std::string> args = {"--data-dir", kSampleDir, "--archive-password", "not-the-password", "--fps",
                                         "2"};
        args.insert(args.end(), mode.begin(), mode.end());
        const testsupport::ProgramRun run = runShow(args, temp);
        EXPECT_EQ(run.status, 1) << run.err;
        int said = 0;
        for (const std::string& line : linesOf(run.err))
            if (line.find("warning:") != std::string::npos && line.find("password is probably wrong") != std::string::npos)
                ++said;
        EXPECT_EQ(said, 1) << run.err;
        EXPECT_NE(run.err.find("--archive-password PW"), std::string::npos) << "says how to give it\n" << run.err;
        EXPECT_EQ(run.err.find("not-the-password"), std::string::npos) << "the password is never printed";
        EXPECT_FALSE(fs::exists(temp.file("frames/000000.png")));
        EXPECT_FALSE(fs::exists(temp.file("show.mp4")));
    }
}

TEST_F(Failures, UsageErrorsAreOneLinePointingAtHelp) {
    const testsupport::TempFolder temp;
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--bogus"}, {"--windowed", "--fullscreen"}, {"--fps", "0", "--frames", "f"}, {"stray"}}) {
        SCOPED_TRACE(args[0]);
        const testsupport::ProgramRun run = runShow(args, temp);
        EXPECT_EQ(run.status, 2);
        const std::vector<std::string> lines = linesOf(run.err);
        ASSERT_EQ(lines.size(), 1u) << run.err;
        EXPECT_NE(lines[0].find("; run with --help"), std::string::npos) << lines[0];
        EXPECT_EQ(run.out, "");
    }
    const testsupport::ProgramRun help = runShow({"--help"}, temp);
    EXPECT_EQ(help.status, 0);
    for (const char* status : {"Exit status: 0", "1 the show could not start", "2 a usage error"})
        EXPECT_NE(help.out.find(status), std::string::npos) << status << "\n" << help.out;
}

}  // namespace
