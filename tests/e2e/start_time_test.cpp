// --start: frames of a run that begins in the middle of the show are
// byte-identical to the frames of the same names from a run from 0, at times
// inside FlareFX pulses and TextWriter words, an Object scene with turns,
// tremble and credit mode, and the RTT warp, in both sample scripts.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/programs.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;

const std::string kBinary = testsupport::kShowProgram;
const std::string kSampleDir = GW_SAMPLE_DIR;
constexpr int kFps = 2;

std::vector<std::string> frameNames(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(dir, error)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

struct StartCase {
    uint32_t startMs;
    std::vector<std::string> expectedFrames;  // at 2 fps, frame n is at n * 500 ms
};

void expectStartsMatchFullRun(const std::string& show, const std::vector<StartCase>& cases) {
    ASSERT_TRUE(fs::exists(kBinary)) << kBinary;
    ASSERT_TRUE(fs::exists(kSampleDir + "/data.dat")) << "build the `sample` target";
    testsupport::TempFolder folder;
    uint32_t lastEnd = 0;
    for (const StartCase& c : cases) lastEnd = std::max(lastEnd, c.startMs + 1000);

    const auto showArgs = [&](const std::string& dir) {
        return std::vector<std::string>{kBinary, "--data-dir", kSampleDir, "--show", show, "--fps",
                                        std::to_string(kFps), "-q", "--frames", dir};
    };
    std::vector<testsupport::ProgramRun> runs(cases.size() + 1);
    std::vector<std::thread> threads;
    {
        std::vector<std::string> argv = showArgs(folder.file("full"));
        argv.insert(argv.end(), {"--end", std::to_string(lastEnd)});
        threads.emplace_back([argv, &run = runs[0]] { run = testsupport::runProgram(argv); });
    }
    for (size_t i = 0; i < cases.size(); ++i) {
        std::vector<std::string> argv = showArgs(folder.file("from" + std::to_string(cases[i].startMs)));
        argv.insert(argv.end(), {"--start", std::to_string(cases[i].startMs), "--end",
                                 std::to_string(cases[i].startMs + 1000)});
        threads.emplace_back([argv, &run = runs[i + 1]] { run = testsupport::runProgram(argv); });
    }
    for (std::thread& t : threads) t.join();
    for (const testsupport::ProgramRun& run : runs) ASSERT_EQ(run.status, 0) << run.err;

    // The full run stops before --end: its last frame is the one before.
    const std::vector<std::string> full = frameNames(folder.file("full"));
    ASSERT_FALSE(full.empty());
    EXPECT_EQ(full.front(), "000000.png");
    EXPECT_EQ(full.size(), size_t(lastEnd) * kFps / 1000);

    for (size_t i = 0; i < cases.size(); ++i) {
        const std::string dir = folder.file("from" + std::to_string(cases[i].startMs));
        SCOPED_TRACE(show + " from " + std::to_string(cases[i].startMs) + " ms");
        EXPECT_EQ(frameNames(dir), cases[i].expectedFrames);
        for (const std::string& name : frameNames(dir)) {
            EXPECT_TRUE(testsupport::readFileBytes(dir + "/" + name) ==
                        testsupport::readFileBytes(folder.file("full") + "/" + name))
                << name << " differs from the full run's";
        }
    }
}

TEST(StartTime, OriginalFramesFromAnyStartEqualTheFullRunsFrames) {
    expectStartsMatchFullRun("original", {
        {17000, {"000034.png", "000035.png"}},  // FlareFX pulsing, a TextWriter word, a flash fading
        {36250, {"000073.png", "000074.png"}},  // Object turning, trembling; between frames
        {54000, {"000108.png", "000109.png"}},  // RTT warping the Object scene
        {89500, {"000179.png", "000180.png"}},  // credit mode's dolly and spin
    });
}

TEST(StartTime, RemixFramesFromAnyStartEqualTheFullRunsFrames) {
    expectStartsMatchFullRun("remix", {
        {16500, {"000033.png", "000034.png"}},  // FlareFX and TextWriter together
        {41000, {"000082.png", "000083.png"}},  // Object turns
        {85000, {"000170.png", "000171.png"}},  // RTT
    });
}

TEST(StartTime, EndBeforeStartIsAUsageError) {
    const testsupport::ProgramRun run =
        testsupport::runProgram({kBinary, "--data-dir", kSampleDir, "--frames", "unused", "--start", "5000", "--end",
                                 "4000"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("--end"), std::string::npos) << run.err;
}

}  // namespace
