// --version of the three programs names the version and the commit, and the
// build step that finds the commit: "unknown" outside a checkout of the tree
// itself, a tag name made safe for a C string, and the header left untouched
// when nothing changed (so a build after it recompiles nothing).
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/programs.h"
#include "tests/support/test_files.h"

namespace {

const std::string kBin = GW_BINARY_DIR;

TEST(Version, EveryProgramPrintsTheVersionAndTheCommitOfTheBuild) {
    const std::string header = testsupport::readFileText(kBin + "/generated/version/version.h");
    std::smatch commit;
    ASSERT_TRUE(std::regex_search(header, commit, std::regex("kCommit = \"([^\"]+)\""))) << header;
    const std::pair<const char*, std::string> programs[] = {
        {"glimmerwake", std::string(testsupport::kShowProgram)},
        {"glimmerwake-archive", std::string(testsupport::kArchiveToolProgram)},
        {"glimmerwake-mesh", std::string(testsupport::kMeshToolProgram)},
    };
    for (const auto& [name, path] : programs) {
        const testsupport::ProgramRun run = testsupport::runProgram({path, "--version"});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(std::regex_match(run.out, std::regex(std::string(name) + " [0-9]+\\.[0-9]+\\.[0-9]+ \\(commit " +
                                                         commit[1].str() + "\\)\n")))
            << run.out;
    }
}

class VersionStep : public ::testing::Test {
protected:
    testsupport::TempFolder folder;
    const std::string header = folder.file("version.h");

    // The commit the build step names for a source tree at `source`.
    std::string commitOf(const std::string& source) {
        const testsupport::ProgramRun run = testsupport::runProgram(
            {"cmake", "-DSOURCE_DIR=" + source, "-DVERSION=1.2.3",
             "-DTEMPLATE=" GW_SOURCE_DIR "/packaging/version/version.h.in", "-DOUT=" + header, "-DGIT=git", "-P",
             GW_SOURCE_DIR "/packaging/version/version.cmake"});
        EXPECT_EQ(run.status, 0) << run.err;
        std::smatch commit;
        const std::string text = testsupport::readFileText(header);
        return std::regex_search(text, commit, std::regex("kCommit = \"([^\"]*)\"")) ? commit[1].str() : "";
    }
    void git(const std::string& repo, std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"git", "-C", repo, "-c", "user.name=t", "-c", "user.email=t@t.invalid"});
        const testsupport::ProgramRun run = testsupport::runProgram(arguments);
        ASSERT_EQ(run.status, 0) << run.err;
    }
};

TEST_F(VersionStep, NamesTheTreesOwnCommitOrUnknown) {
    ASSERT_TRUE(testsupport::haveProgram("git")) << testsupport::notInstalled("git");
    const std::string repo = folder.file("repo");
    std::filesystem::create_directories(repo + "/inner");
    EXPECT_EQ(commitOf(repo), "unknown");  // not a checkout at all

    git(repo, {"init", "-q"});
    testsupport::writeFileText(repo + "/inner/a.txt", "a");
    git(repo, {"add", "."});
    git(repo, {"commit", "-q", "-m", "first"});
    git(repo, {"tag", "-a", "-m", "release", "v1\"x"});
    EXPECT_EQ(commitOf(repo), "v1_x");
    // A tree unpacked inside some other checkout is not that checkout's commit.
    EXPECT_EQ(commitOf(repo + "/inner"), "unknown");

    testsupport::writeFileText(repo + "/inner/a.txt", "b");
    EXPECT_EQ(commitOf(repo), "v1_x-dirty");

    // Unchanged: the header keeps its time stamp, so nothing that includes it is rebuilt.
    const auto written = std::filesystem::last_write_time(header);
    std::filesystem::last_write_time(header, written - std::chrono::hours(1));
    EXPECT_EQ(commitOf(repo), "v1_x-dirty");
    EXPECT_EQ(std::filesystem::last_write_time(header), written - std::chrono::hours(1));
}

}  // namespace
