// Which clock a live run plays on: the music's heard position when the music
// plays, else the wall clock from the one-time start, with one line saying
// why. Whole runs in this process, headless, with the music in a real archive.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "app/entry.h"
#include "core/settings.h"
#include "archive/writer_archive.h"
#include "platform/audio_stream.h"
#include "tests/support/mp3_fixture.h"
#include "tests/support/test_files.h"
#include "timeline/music.h"
#include "timeline/show_clock.h"

namespace {

const char* kPassword = "clock-test";

class MusicClock : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::writeFileText(folder + "/original.dat", "INI_01\nMUSIC music.mp3\nFXTIME Null 0 700\nEND_01\n");
    }
    void TearDown() override {
        platform::setAudioFallbackDriver("dummy");
        unsetenv("SDL_AUDIODRIVER");
        core::resetAppSettings();
    }
    // An archive must be there for the show to start; without the music it holds another entry.
    void writeArchiveWithMusic(const char* entryName = "music.mp3") {
        const std::vector<uint8_t> mp3 = testsupport::makeToneMp3(44100);
        std::FILE* out = std::fopen((folder + "/data.dat").c_str(), "wb");
        ASSERT_NE(out, nullptr);
        archive::ArchiveWriter writer;
        archive::ArchiveOptions options;
        options.password = kPassword;
        std::string error;
        archive::AddedEntry added;
        ASSERT_TRUE(writer.begin(out, options, error)) << error;
        ASSERT_TRUE(writer.addEntry(entryName, mp3.data(), mp3.size(), archive::EntryOptions{}, &added, error))
            << error;
        ASSERT_TRUE(writer.finish(error)) << error;
        std::fclose(out);
    }
    int run(std::vector<std::string> extra) {
        std::vector<std::string> args = {"glimmerwake", "--headless", "--data-dir", folder, "--archive-password",
                                         kPassword,     "--benchmark"};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        return app::runProgram(static_cast<int>(argv.size()), argv.data());
    }
    testsupport::TempFolder temp;
    const std::string folder = temp.path();
};

// The lines of stderr about music or sound.
std::vector<std::string> soundLines(const std::string& err) {
    std::vector<std::string> lines;
    std::stringstream text(err);
    std::string line;
    while (std::getline(text, line))
        if (line.find("music") != std::string::npos || line.find("sound") != std::string::npos ||
            line.find("audio") != std::string::npos)
            lines.push_back(line);
    return lines;
}

// "benchmark: N frames in S s ..." -> S
double showSeconds(const std::string& out) {
    const size_t in = out.find(" frames in ");
    return in == std::string::npos ? -1.0 : std::atof(out.c_str() + in + 11);
}

}  // namespace

TEST_F(MusicClock, TheWallClockTakesOverWhenTheMusicCannotBeHeard) {
    struct Case {
        const char* what;
        bool archive;
        const char* driver;    // SDL_AUDIODRIVER
        const char* fallback;  // tried when that driver has no device
        bool mute;
        timeline::ClockMode mode;
        const char* line;  // the one line about the music, or null for none
    } cases[] = {
        {"named driver missing: the dummy one, and why", true, "no-such-driver", "dummy", false,
         timeline::ClockMode::Music, "no-such-driver"},
        {"music plays", true, "dummy", "dummy", false, timeline::ClockMode::Music, nullptr},
        {"no audio output at all", true, "no-such-driver", "no-such-fallback", false, timeline::ClockMode::Wall,
         "no sound output"},
        {"music entry missing", false, "dummy", "dummy", false, timeline::ClockMode::Wall, "music 'music.mp3'"},
        {"--mute", true, "no-such-driver", "no-such-fallback", true, timeline::ClockMode::Wall, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(folder + "/data.dat");
        writeArchiveWithMusic(c.archive ? "music.mp3" : "other.mp3");
        setenv("SDL_AUDIODRIVER", c.driver, 1);
        platform::setAudioFallbackDriver(c.fallback);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int status = c.mute ? run({"--mute"}) : run({});
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        if (status == -1) GTEST_SKIP() << "no headless GL";
        EXPECT_EQ(status, 0) << err;
        EXPECT_EQ(timeline::showClockMode(), c.mode);
        const std::vector<std::string> lines = soundLines(err);
        if (c.line) {
            ASSERT_EQ(lines.size(), 1u) << err;
            EXPECT_NE(lines[0].find(c.line), std::string::npos) << lines[0];
            const bool wall = c.mode == timeline::ClockMode::Wall;
            EXPECT_NE(lines[0].find(wall ? "wall clock" : "plays silently"), std::string::npos) << lines[0];
        } else {
            EXPECT_TRUE(lines.empty()) << err;
        }
        // The show (0..700 ms) ran in real time on whichever clock, and ended.
        const double seconds = showSeconds(out);
        EXPECT_GE(seconds, 0.65) << out;
        EXPECT_LT(seconds, 5.0) << out;
        EXPECT_EQ(timeline::musicClosed, 1);
        EXPECT_EQ(timeline::musicData(), nullptr);
    }
}
