// Shows that cannot start, run through the real program in each mode: each
// stops before any window or output with exit status 1 and one line naming the
// file and what to do; a wrong password is said once in every mode and stops
// --frames and --record before they write anything; a usage error is one line
// pointing at --help.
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
    const std::vector<Case> cases = {
        {"no archive", {"--data-dir", "/nonexistent"}, "no archive at '/nonexistent/data.dat'"},
        {"archive is a folder", {"--data-dir", "folder-as-archive"}, "is a directory, not an archive"},
        {"not an archive", {"--data-dir", "text-as-archive"}, "is not an archive"},
        {"no script", {"--data-dir", kSampleDir, "--script", "none.dat"}, "no timeline script at 'none.dat'"},
        {"script is a device", {"--data-dir", kSampleDir, "--script", "/dev/zero"}, "is not a regular file"},
        {"garbage script", {"--data-dir", kSampleDir, "--script", kSampleDir + "/data.dat"}, "not INI_01"},
        {"loose link leading out", {"--data-dir", kSampleDir, "--assets", "loose"},
         "--assets: 'loose/out.dat' is a link leading out of the folder"},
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
            fs::create_directories(temp.file("loose"));
            fs::create_symlink(kSampleDir + "/data.dat", temp.file("loose/out.dat"));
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

// One cause, one message: in every mode a wrong password is said once, in at
// most six lines, with what to do and never the password given. Frames and a
// video stop before anything is written; a played show goes on with what it has.
TEST_F(Failures, AWrongPasswordIsOneMessageInEveryMode) {
    struct Mode {
        std::vector<std::string> args;
        int status;
        std::string verdict;  // how the one line with the verdict begins
    };
    const std::vector<Mode> modes = {
        {{"--frames", "frames", "--fps", "2"}, 1, "glimmerwake: error: stopped before the first frame: "},
        {{"--record", "show.mp4", "--fps", "2"}, 1, "glimmerwake: error: stopped before the first frame: "},
        // Found once before any segment starts, not once per segment.
        {{"--record", "show.mp4", "--jobs", "3", "--fps", "2"}, 1, "glimmerwake: error: stopped before the first frame: "},
        {{"--headless", "--end", "200"}, 0, "glimmerwake: warning: "},
        {{"--check"}, 1, kSampleDir + std::string("/data.dat: error: ")},
    };
    for (const Mode& mode : modes) {
        SCOPED_TRACE(mode.args[0] + (mode.args.size() > 2 ? " " + mode.args[2] : ""));
        const testsupport::TempFolder temp;
        std::vector<std::string> args = {"--data-dir", kSampleDir, "--archive-password", "not-the-password"};
        args.insert(args.end(), mode.args.begin(), mode.args.end());
        const testsupport::ProgramRun run = runShow(args, temp);
        const std::string all = run.out + run.err;
        EXPECT_EQ(run.status, mode.status) << all;
        const std::vector<std::string> lines = linesOf(all);
        EXPECT_LE(lines.size(), 6u) << all;
        int said = 0;
        for (const std::string& line : lines) {
            if (line.find("password is probably wrong") == std::string::npos) continue;
            ++said;
            EXPECT_EQ(line.rfind(mode.verdict, 0), 0u) << line;
            EXPECT_NE(line.find("--archive-password PW"), std::string::npos) << "says how to give it: " << line;
        }
        EXPECT_EQ(said, 1) << all;
        EXPECT_EQ(all.find("not-the-password"), std::string::npos) << "the password is never printed";
        EXPECT_FALSE(fs::exists(temp.file("frames"))) << "nothing is written";
        EXPECT_FALSE(fs::exists(temp.file("show.mp4"))) << "nothing is written";
        for (const fs::directory_entry& left : fs::directory_iterator(temp.path()))
            EXPECT_EQ(left.path().filename().string().find("show.mp4"), std::string::npos) << "no parts either";
    }
}

// How early a capture stops: with --verbose every entry read is named as
// damaged. Frames read just the two that bring the verdict and name the rest
// as not read; a played show reads them all.
TEST_F(Failures, AWrongPasswordStopsACaptureAfterTwoEntries) {
    const auto entriesRead = [](const std::string& err, const char* what) {
        int count = 0;
        for (const std::string& line : linesOf(err)) count += line.find(what) != std::string::npos;
        return count;
    };
    const testsupport::TempFolder temp;
    const std::vector<std::string> wrong = {"--data-dir", kSampleDir, "--archive-password", "not-the-password", "-v"};
    std::vector<std::string> args = wrong;
    args.insert(args.end(), {"--frames", "frames"});
    const testsupport::ProgramRun frames = runShow(args, temp);
    EXPECT_EQ(frames.status, 1) << frames.err;
    EXPECT_EQ(entriesRead(frames.err, "is damaged"), 2) << frames.err;
    EXPECT_GT(entriesRead(frames.err, "not read: the archive password is probably wrong"), 40) << frames.err;
    args = wrong;
    args.insert(args.end(), {"--headless", "--end", "200"});
    const testsupport::ProgramRun played = runShow(args, temp);
    EXPECT_EQ(played.status, 0) << played.err;
    EXPECT_GT(entriesRead(played.err, "is damaged"), 40) << played.err;
    EXPECT_EQ(entriesRead(played.err, "not read: the archive password"), 0) << played.err;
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
