// --record end to end: the real program renders a short script to a video and
// ffprobe checks what came out (length, frame count, the music's audio
// stream). The music goes into an archive made by glimmerwake-archive create;
// the MP3 comes from ffmpeg's tone generator.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/programs.h"
#include "tests/support/test_files.h"

namespace {

const std::string kShow = std::string(testsupport::kShowProgram);
const std::string kArchiveTool = std::string(testsupport::kArchiveToolProgram);
const char* kPassword = "record-test";

using testsupport::ProgramRun;

bool exists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// Runs a program (no shell) in `dir` with changes to its environment.
ProgramRun run(const std::vector<std::string>& args, const std::string& dir, const testsupport::EnvChanges& env = {}) {
    testsupport::RunOptions options;
    options.workingDir = dir;
    options.env = env;
    return testsupport::runProgram(args, options);
}

// "key=value" lines of ffprobe's default format, per stream.
struct Probe {
    std::vector<std::map<std::string, std::string>> streams;
    double duration = 0.0;
};

Probe probe(const std::string& file, const std::string& dir) {
    const ProgramRun r = run({"ffprobe", "-v", "error", "-count_frames", "-show_entries",
                       "stream=codec_type,codec_name,nb_read_frames,duration,width,height,r_frame_rate:format=duration",
                       "-of", "default", file},
                      dir);
    Probe p;
    std::stringstream lines(r.out);
    std::string line;
    bool inFormat = false;
    while (std::getline(lines, line)) {
        if (line == "[STREAM]") p.streams.emplace_back(), inFormat = false;
        else if (line == "[FORMAT]") inFormat = true;
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (inFormat && key == "duration") p.duration = std::atof(value.c_str());
        else if (!inFormat && !p.streams.empty()) p.streams.back()[key] = value;
    }
    return p;
}

const std::map<std::string, std::string>* streamOf(const Probe& p, const char* type) {
    for (const auto& s : p.streams)
        if (s.count("codec_type") && s.at("codec_type") == type) return &s;
    return nullptr;
}

class Record : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(exists(kShow))
            << kShow << " is not built; build the glimmerwake target (gw_test_e2e depends on it)";
        ASSERT_TRUE(exists(kArchiveTool))
            << kArchiveTool << " is not built; build the glimmerwake-archive target (gw_test_e2e depends on it)";
        for (const char* program : {"ffmpeg", "ffprobe"})
            ASSERT_TRUE(testsupport::haveProgram(program)) << testsupport::notInstalled(program);
    }
    void writeScript(const std::string& musicLine, const std::string& body) {
        testsupport::writeFileText(dir + "/original.dat", "INI_01\n" + musicLine + body + "END_01\n");
    }
    // A data.dat without the music (a show needs an archive to start at all).
    void makeArchiveWithoutMusic() {
        testsupport::writeFileText(dir + "/readme.txt", "no music here\n");
        const ProgramRun pack = run({kArchiveTool, "create", "data.dat", "readme.txt"}, dir);
        ASSERT_EQ(pack.status, 0) << "glimmerwake-archive create failed: " << pack.err;
    }
    // A tone of `seconds` as MP3, packed as the entry "music.mp3" of data.dat.
    void makeArchiveWithMusic(double seconds) {
        std::string error;
        ASSERT_TRUE(testsupport::packToneArchive(dir, seconds, kArchiveTool, kPassword, error)) << error;
    }
    ProgramRun record(const std::string& file, int fps, const testsupport::EnvChanges& env = {},
                      const std::vector<std::string>& extra = {}) {
        // No audio driver exists: --record must not open one.
        testsupport::EnvChanges all = {{"SDL_AUDIODRIVER", "no-such-driver"}};
        for (const auto& e : env) all[e.first] = e.second;
        std::vector<std::string> args = {kShow,  "--data-dir", dir, "--archive-password", kPassword,
                                         "--record", file,     "--fps", std::to_string(fps)};
        args.insert(args.end(), extra.begin(), extra.end());
        return run(args, dir, all);
    }
    testsupport::TempFolder folder;
    const std::string dir = folder.path();
};

const char* kTwoAndAHalfSeconds =
    "FXTIME FadeFromWhite 0 1000\n"
    "FXTIME Null 1000 500\n"
    "FXTIME FadeToBlack 1500 1000\n";

}  // namespace

TEST_F(Record, VideoHasTheShowsLengthAndTheMusic) {
    // Music longer than the show is cut; shorter music is followed by silence.
    struct Case {
        double musicSeconds;
    } cases[] = {{4.0}, {1.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "music of " << c.musicSeconds << " s");
        makeArchiveWithMusic(c.musicSeconds);
        if (HasFatalFailure()) return;
        writeScript("MUSIC music.mp3\n", kTwoAndAHalfSeconds);
        const ProgramRun r = record("show.mp4", 20);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err.find("music"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("recorded"), std::string::npos) << r.err;

        const Probe p = probe("show.mp4", dir);
        const auto* video = streamOf(p, "video");
        const auto* audio = streamOf(p, "audio");
        ASSERT_NE(video, nullptr);
        ASSERT_NE(audio, nullptr) << "no audio stream";
        EXPECT_EQ(video->at("codec_name"), "h264");
        EXPECT_EQ(video->at("width"), "640");
        EXPECT_EQ(video->at("height"), "480");
        EXPECT_EQ(video->at("r_frame_rate"), "20/1");
        // Frames 0..49 are at 0..2450 ms; the frame at 2500 ms ends the show.
        EXPECT_EQ(video->at("nb_read_frames"), "50");
        EXPECT_NEAR(std::atof(video->at("duration").c_str()), 2.5, 0.001);
        EXPECT_NEAR(std::atof(audio->at("duration").c_str()), 2.5, 0.05);
        EXPECT_NEAR(p.duration, 2.5, 0.05);
    }
}

TEST_F(Record, WithoutTheMusicTheVideoIsSilentAndSaysWhy) {
    // No music entry in data.dat: the music cannot be fetched. The file name is
    // handed to ffmpeg as it is, never through a shell or as an option; an odd
    // size is padded to the even size the video format needs.
    writeScript("MUSIC music.mp3\n", kTwoAndAHalfSeconds);
    makeArchiveWithoutMusic();
    const std::string name = "-silent; touch hacked 'x' $(touch hacked2):1.mp4";
    const ProgramRun r = record(name, 10, {}, {"--resolution", "161x121"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("music 'music.mp3'"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("the video has no sound"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("audio"), std::string::npos) << "an audio device was opened:\n" << r.err;
    EXPECT_FALSE(exists(dir + "/hacked"));
    EXPECT_FALSE(exists(dir + "/hacked2"));
    ASSERT_TRUE(exists(dir + "/" + name));
    const Probe p = probe("./" + name, dir);
    const auto* video = streamOf(p, "video");
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->at("nb_read_frames"), "25");
    EXPECT_EQ(video->at("width"), "162");
    EXPECT_EQ(video->at("height"), "122");
    EXPECT_EQ(streamOf(p, "audio"), nullptr);
}

TEST_F(Record, MissingFfmpegIsAClearErrorBeforeAnythingRuns) {
    writeScript("", kTwoAndAHalfSeconds);
    makeArchiveWithoutMusic();
    const ProgramRun r = record("none.mp4", 10, {{"PATH", dir + "/no-programs-here"}});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("ffmpeg"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--frames"), std::string::npos) << r.err;  // what to do instead
    EXPECT_FALSE(exists(dir + "/none.mp4"));
}

TEST_F(Record, AnFfmpegThatFailsFailsTheRun) {
    writeScript("", kTwoAndAHalfSeconds);
    makeArchiveWithoutMusic();
    ASSERT_EQ(::mkdir((dir + "/bin").c_str(), 0755), 0);
    testsupport::writeFileText(dir + "/bin/ffmpeg", "#!/bin/sh\necho 'ffmpeg: no encoder here' >&2\nexit 3\n");
    ASSERT_EQ(::chmod((dir + "/bin/ffmpeg").c_str(), 0755), 0);
    const ProgramRun r = record("failed.mp4", 10, {{"PATH", dir + "/bin"}});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("no encoder here"), std::string::npos) << r.err;  // ffmpeg's own words
    EXPECT_NE(r.err.find("exit status 3"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("recorded"), std::string::npos) << r.err;
}

TEST_F(Record, AnFfmpegWithoutTheEncoderIsAClearErrorAndStartsNoVideo) {
    writeScript("", kTwoAndAHalfSeconds);
    makeArchiveWithoutMusic();
    ASSERT_EQ(::mkdir((dir + "/bin").c_str(), 0755), 0);
    // Lists its encoders when asked; would leave a mark if it were run to encode.
    testsupport::writeFileText(dir + "/bin/ffmpeg",
                               "#!/bin/sh\n"
                               "case \"$*\" in *-encoders*)\n"
                               "  echo 'Encoders:'; echo ' ------'; echo ' V....D mpeg4    MPEG-4 part 2'\n"
                               "  echo ' A....D aac      AAC'; exit 0;;\n"
                               "esac\n"
                               "touch \"$(dirname \"$0\")/ran\"; exit 3\n");
    ASSERT_EQ(::chmod((dir + "/bin/ffmpeg").c_str(), 0755), 0);
    const ProgramRun r = record("none.mp4", 10, {{"PATH", dir + "/bin"}});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("has no libx264 encoder"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--video-codec"), std::string::npos) << r.err;  // what to do instead
    EXPECT_FALSE(exists(dir + "/bin/ran"));
    EXPECT_FALSE(exists(dir + "/none.mp4"));
}

TEST_F(Record, UsageErrors) {
    const std::vector<std::vector<std::string>> cases = {
        {"--record", "a.mp4", "--frames", "f"},  // one output at a time
        {"--fps", "25"},                         // --fps without an output
        {"--record"},                            // no file name
    };
    for (const auto& extra : cases) {
        std::vector<std::string> args = {kShow};
        args.insert(args.end(), extra.begin(), extra.end());
        const ProgramRun r = run(args, dir);
        EXPECT_EQ(r.status, 2) << extra[0] << " " << r.err;
    }
}
