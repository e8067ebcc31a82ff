// glimmerwake --check on the sample show: both scripts and the archive come
// out clean (exit 0); a wrong password and a script fault give exit 1 with
// the problem, and nothing opens a window.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/programs.h"
#include "tests/support/test_files.h"

namespace {

const std::string kBinary = testsupport::kShowProgram;
const std::string kSampleDir = GW_SAMPLE_DIR;

TEST(Check, TheSampleShowIsClean) {
    for (const char* show : {"original", "remix"}) {
        const testsupport::ProgramRun run =
            testsupport::runProgram({kBinary, "--check", "--data-dir", kSampleDir, "--show", show});
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_NE(run.out.find("no problems"), std::string::npos) << run.out;
    }
}

TEST(Check, AWrongPasswordAndAScriptFaultAreFound) {
    testsupport::ProgramRun run = testsupport::runProgram(
        {kBinary, "--check", "--data-dir", kSampleDir, "--archive-password", "not-the-password", "-q"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("the archive password is probably wrong"), std::string::npos) << run.out;

    testsupport::TempFolder folder;
    const std::string script = folder.file("show.dat");
    testsupport::writeFileText(script, "INI_01\nMUSIC data\\music\\glimmer.mp3\nFXTIME Object 0 5000\n"
                                       "FXCOMMAND Object 0 1000 LAYR_CHG 3\nEND_01\n");
    run = testsupport::runProgram({kBinary, "--check", "--data-dir", kSampleDir, "--script", script, "--fps", "10"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find(script + ":4: unknown Object command 'LAYR_CHG'"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("checked at 10 fps"), std::string::npos) << run.out;
}

}  // namespace
