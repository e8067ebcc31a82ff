// Capture end to end with the real program: the video format chosen by the
// file name (checked with ffprobe), a full disk and a stop by signal during
// --frames and --record, a frames folder that already holds frames, and the
// buffered, threaded capture writing what the one-frame-at-a-time one does.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/programs.h"
#include "tests/support/test_files.h"

namespace {

const std::string kShow = std::string(testsupport::kShowProgram);
const std::string kArchiveTool = std::string(testsupport::kArchiveToolProgram);
const char* kPassword = "capture-test";

using testsupport::ProgramRun;
namespace fs = std::filesystem;

const char* kTwoSeconds =
    "FXTIME FadeFromWhite 0 1000\n"
    "FXTIME FadeToBlack 1000 1000\n";
// Long enough that a stop always comes first.
const char* kTenMinutes = "FXTIME FadeFromWhite 0 600000\n";

ProgramRun run(const std::vector<std::string>& args, const std::string& dir) {
    testsupport::RunOptions options;
    options.workingDir = dir;
    options.env = {{"SDL_AUDIODRIVER", "no-such-driver"}};
    options.timeoutSeconds = 300;
    return testsupport::runProgram(args, options);
}

// Stream and format fields from ffprobe, keyed "video.codec_name",
// "audio.duration", "format.duration"...
std::map<std::string, std::string> probe(const std::string& file) {
    const ProgramRun r = testsupport::runProgram(
        {"ffprobe", "-v", "error", "-show_entries", "stream=codec_type,codec_name,duration:format=duration", "-of",
         "default", file});
    std::map<std::string, std::string> fields;
    std::map<std::string, std::string> stream;
    auto endStream = [&] {
        for (const auto& [key, value] : stream)
            if (key != "codec_type") fields[stream["codec_type"] + "." + key] = value;
        stream.clear();
    };
    std::stringstream lines(r.out);
    std::string line;
    bool inFormat = false;
    while (std::getline(lines, line)) {
        if (line == "[/STREAM]") endStream();
        else if (line == "[FORMAT]") inFormat = true;
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (inFormat) fields["format." + key] = value;
        else stream[key] = value;
    }
    return fields;
}

class Capture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(kShow)) << kShow << " is not built; build the glimmerwake target";
        ASSERT_TRUE(fs::exists(kArchiveTool)) << kArchiveTool << " is not built; build glimmerwake-archive";
        for (const char* program : {"ffmpeg", "ffprobe"})
            ASSERT_TRUE(testsupport::haveProgram(program)) << testsupport::notInstalled(program);
    }
    // The script, with a tone of 3 s packed as the music entry of data.dat.
    void makeShow(const char* body) {
        std::string error;
        ASSERT_TRUE(testsupport::packToneArchive(dir, 3, kArchiveTool, kPassword, error)) << error;
        testsupport::writeFileText(dir + "/original.dat", std::string("INI_01\nMUSIC music.mp3\n") + body + "END_01\n");
    }
    std::vector<std::string> args(const std::vector<std::string>& extra) const {
        std::vector<std::string> all = {kShow,     "--data-dir", dir,  "--archive-password", kPassword,
                                        "--resolution", "160x120", "--fps", "10"};
        all.insert(all.end(), extra.begin(), extra.end());
        return all;
    }
    // Runs the program as a shell runs a job and sends `signals` SIGINTs to
    // the whole job (as Ctrl+C does) once `ready` exists.
    ProgramRun interrupt(const std::vector<std::string>& argv, const std::string& ready, int signals,
                         int signal = SIGINT) {
        testsupport::RunOptions options;
        options.workingDir = dir;
        options.env["SDL_AUDIODRIVER"] = "no-such-driver";
        options.interruptWhen = [&] { return fs::exists(ready); };
        options.interrupts = signals;
        options.interruptSignal = signal;
        return testsupport::runProgram(argv, options);
    }
    testsupport::TempFolder folder;
    const std::string dir = folder.path();
};

}  // namespace

TEST_F(Capture, TheFileNameChoosesContainerAndCodecs) {
    makeShow(kTwoSeconds);
    if (HasFatalFailure()) return;
    struct Case {
        std::string file;
        std::vector<std::string> extra;
        const char* video;
        const char* audio;
    } cases[] = {
        {"show.mp4", {}, "h264", "aac"},
        {"show.mkv", {}, "ffv1", "flac"},
        {"show.webm", {}, "vp9", "opus"},
        {"show.mov", {}, "prores", "pcm_s16le"},
        {"other.mkv", {"--video-codec", "h264", "--video-quality", "30"}, "h264", "flac"},
        {"other.webm", {"--video-quality", "50"}, "vp9", "opus"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::vector<std::string> extra = {"--record", c.file};
        extra.insert(extra.end(), c.extra.begin(), c.extra.end());
        const ProgramRun r = run(args(extra), dir);
        ASSERT_EQ(r.status, 0) << r.err;
        const auto fields = probe(dir + "/" + c.file);
        EXPECT_EQ(fields.count("video.codec_name") ? fields.at("video.codec_name") : "", c.video);
        EXPECT_EQ(fields.count("audio.codec_name") ? fields.at("audio.codec_name") : "", c.audio) << "no audio";
        EXPECT_NEAR(std::atof(fields.count("format.duration") ? fields.at("format.duration").c_str() : "0"), 2.0, 0.1);
    }
}

TEST_F(Capture, FormatChoicesThatCannotWorkAreUsageErrors) {
    // Refused before anything is rendered or written.
    const std::vector<std::vector<std::string>> cases = {
        {"--record", "show.avi"},
        {"--record", "show"},
        {"--record", "show.webm", "--video-codec", "h264"},
        {"--record", "show.mkv", "--video-quality", "10"},  // FFV1 is lossless
        {"--record", "show.mp4", "--video-quality", "52"},
        {"--record", "show.mp4", "--video-codec", "theora"},
        {"--frames", "f", "--video-quality", "20"},
        {"--record", "show.mp4", "--overwrite"},
    };
    for (const auto& extra : cases) {
        const ProgramRun r = run(args(extra), dir);
        EXPECT_EQ(r.status, 2) << extra[1] << " " << r.err;
        EXPECT_FALSE(fs::exists(dir + "/" + extra[1])) << extra[1];
    }
}

TEST_F(Capture, AFullDiskStopsTheRunAndRemovesThePartialFile) {
    // A file size limit stands in for a full disk: writes past it fail with
    // EFBIG (SIGXFSZ ignored) just as they would with ENOSPC. The limit leaves
    // room for the error message; frames are drawn at 640 x 480 so that even
    // a flat one is larger than the limit.
    makeShow(kTwoSeconds);
    if (HasFatalFailure()) return;
    // Frames are written on a second thread, a frame or two behind the
    // drawing: its failure must stop the run whether it comes while frames are
    // still drawn or only once the last one is in hand (a one-frame show), and
    // be said once. The direct path (one frame at a time) must do the same.
    struct Case {
        std::vector<std::string> output;
        std::string partial;
    } cases[] = {
        {{"--frames", "f"}, "f/000000.png"},
        {{"--frames", "f", "--end", "50"}, "f/000000.png"},
        {{"--record", "show.mkv"}, "show.mkv"},
    };
    for (const bool direct : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.output.back() + (direct ? ", direct" : ", buffered"));
            std::string command = "trap '' XFSZ; ulimit -f 1; ";
            if (direct) command += "export GLIMMERWAKE_CAPTURE_DIRECT=1; ";
            command += "exec";
            for (std::string a : args(c.output)) {
                if (a == "160x120" && c.output[0] == "--frames") a = "640x480";
                command += " '" + a + "'";
            }
            const ProgramRun r = run({"/bin/sh", "-c", command}, dir);
            EXPECT_EQ(r.status, 1) << r.err;
            EXPECT_NE(r.err.find("File too large"), std::string::npos) << r.err;
            EXPECT_EQ(r.err.find("error:"), r.err.rfind("error:")) << "said more than once:\n" << r.err;
            EXPECT_EQ(r.err.find("recorded"), std::string::npos) << r.err;
            EXPECT_FALSE(fs::exists(dir + "/" + c.partial)) << r.err;
        }
    }
}

TEST_F(Capture, FramesRefuseAFolderWithFramesUnlessOverwrite) {
    makeShow(kTwoSeconds);
    if (HasFatalFailure()) return;
    fs::create_directory(dir + "/f");
    testsupport::writeFileText(dir + "/f/000099.png", "an earlier run's frame");
    testsupport::writeFileText(dir + "/f/notes.txt", "kept");
    ProgramRun r = run(args({"--frames", "f"}), dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("--overwrite"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir + "/f/000000.png"));

    r = run(args({"--frames", "f", "--overwrite"}), dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(fs::exists(dir + "/f/000099.png"));
    EXPECT_TRUE(fs::exists(dir + "/f/000019.png"));
    EXPECT_FALSE(fs::exists(dir + "/f/000020.png"));
    EXPECT_TRUE(fs::exists(dir + "/f/notes.txt"));
}

TEST_F(Capture, CtrlCFinishesTheOutputAndASecondOneStopsAtOnce) {
    makeShow(kTenMinutes);
    if (HasFatalFailure()) return;
    // Once: the video is closed properly (ffmpeg, in its own process group,
    // never sees the signal) and holds what was drawn.
    ProgramRun r = interrupt(args({"--record", "stopped.mp4"}), dir + "/stopped.mp4", 1);
    EXPECT_EQ(r.status, 130) << r.err;
    EXPECT_NE(r.err.find("; stopped.mp4 is complete"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("ffmpeg failed"), std::string::npos) << r.err;
    auto fields = probe(dir + "/stopped.mp4");
    EXPECT_EQ(fields["video.codec_name"], "h264");
    EXPECT_EQ(fields["audio.codec_name"], "aac");
    EXPECT_GT(std::atof(fields["format.duration"].c_str()), 0.0);

    r = interrupt(args({"--frames", "f"}), dir + "/f/000003.png", 1);
    EXPECT_EQ(r.status, 130) << r.err;
    EXPECT_NE(r.err.find(" is complete"), std::string::npos) << r.err;
    for (const auto& entry : fs::directory_iterator(dir + "/f"))
        EXPECT_FALSE(testsupport::readPng(entry.path().string()).empty()) << entry.path() << " is not a whole PNG";

    // A hang-up (the terminal closed) stops it the same way, unless it was
    // ignored from the start (nohup), when the run goes on to its --end.
    r = interrupt(args({"--record", "hungup.mkv"}), dir + "/hungup.mkv", 1, SIGHUP);
    EXPECT_EQ(r.status, 129) << r.err;
    EXPECT_NE(r.err.find("; hungup.mkv is complete"), std::string::npos) << r.err;
    EXPECT_EQ(probe(dir + "/hungup.mkv")["video.codec_name"], "ffv1");
    std::string command = "trap '' HUP; exec";
    for (const std::string& a : args({"--record", "nohup.mkv", "--end", "1500"})) command += " '" + a + "'";
    r = interrupt({"/bin/sh", "-c", command}, dir + "/nohup.mkv", 1, SIGHUP);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("recorded nohup.mkv"), std::string::npos) << r.err;

    // Twice: no waiting; the unfinished video is removed.
    r = interrupt(args({"--record", "twice.mp4"}), dir + "/twice.mp4", 2);
    EXPECT_EQ(r.status, 130) << r.err;
    EXPECT_NE(r.err.find("stopped at once"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir + "/twice.mp4"));
}

TEST_F(Capture, SupersampledFramesAreSmootherButAsBright) {
    // The sample show's Object scene: a mesh over picture layers, edges to smooth.
    const std::string sample = GW_SAMPLE_DIR;
    testsupport::writeFileText(dir + "/scene.dat", "INI_01\nFXLOADOBJ xx001.3ds\nFXTIME Object 0 2000\nEND_01\n");
    auto frames = [&](const std::string& folder, const std::vector<std::string>& extra) {
        std::vector<std::string> argv = {kShow,   "--data-dir", sample, "--archive-password", GW_SAMPLE_PASSWORD,
                                         "--script", "scene.dat", "--resolution", "160x120", "--fps", "2",
                                         "--frames", folder};
        argv.insert(argv.end(), extra.begin(), extra.end());
        const ProgramRun r = run(argv, dir);
        EXPECT_EQ(r.status, 0) << r.err;
        return testsupport::readPng(dir + "/" + folder + "/000003.png");
    };
    const testsupport::PngImage plain = frames("plain", {});
    const testsupport::PngImage smooth = frames("smooth", {"--supersample", "2"});
    ASSERT_FALSE(plain.empty());
    ASSERT_EQ(smooth.width, 160);
    ASSERT_EQ(smooth.height, 120);
    double plainSum = 0, smoothSum = 0;
    size_t differing = 0;
    for (size_t i = 0; i < plain.pixels.size(); ++i) {
        plainSum += plain.pixels[i];
        smoothSum += smooth.pixels[i];
        differing += plain.pixels[i] != smooth.pixels[i];
    }
    const double n = static_cast<double>(plain.pixels.size());
    EXPECT_GT(differing, 0u) << "the supersampled frame is the plain one";
    EXPECT_GT(plainSum / n, 5.0) << "the frame is too dark to compare";
    EXPECT_NEAR(smoothSum / n, plainSum / n, 3.0);
}

TEST_F(Capture, BufferedReadbackOnASecondThreadWritesWhatTheDirectPathWrites) {
    // The sample's Object scene: every frame differs, so a frame written under
    // another's number, twice or not at all shows up in the comparison.
    const std::string sample = GW_SAMPLE_DIR;
    testsupport::writeFileText(dir + "/scene.dat", "INI_01\nFXLOADOBJ xx001.3ds\nFXTIME Object 0 2000\nEND_01\n");
    auto capture = [&](const std::vector<std::string>& output, bool direct) {
        std::vector<std::string> argv = {kShow,       "--data-dir",   sample,    "--archive-password",
                                         GW_SAMPLE_PASSWORD, "--script", "scene.dat", "--resolution",
                                         "160x120",   "--fps",        "5"};
        argv.insert(argv.end(), output.begin(), output.end());
        testsupport::RunOptions options;
        options.workingDir = dir;
        options.timeoutSeconds = 300;
        options.env = {{"SDL_AUDIODRIVER", "no-such-driver"},
                       {"GLIMMERWAKE_CAPTURE_DIRECT", direct ? std::optional<std::string>("1") : std::nullopt}};
        const ProgramRun r = testsupport::runProgram(argv, options);
        EXPECT_EQ(r.status, 0) << r.err;
    };
    // --frames: the same files, byte for byte, plain and supersampled.
    const struct {
        std::string name;
        std::vector<std::string> options;
    } kinds[] = {{"plain", {}}, {"supersampled", {"--supersample", "2"}}};
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        for (const std::string way : {"direct", "buffered"}) {
            std::vector<std::string> output = {"--frames", way + "-" + kind.name};
            output.insert(output.end(), kind.options.begin(), kind.options.end());
            capture(output, way == "direct");
        }
        const std::string direct = dir + "/direct-" + kind.name, buffered = dir + "/buffered-" + kind.name;
        ASSERT_TRUE(fs::is_directory(direct) && fs::is_directory(buffered));
        size_t compared = 0;
        for (const auto& entry : fs::directory_iterator(direct)) {
            const std::string name = entry.path().filename().string();
            EXPECT_EQ(testsupport::readFileBytes(entry.path().string()),
                      testsupport::readFileBytes(buffered + "/" + name))
                << name;
            ++compared;
        }
        EXPECT_EQ(compared, 10u);
        EXPECT_EQ(std::distance(fs::directory_iterator(buffered), fs::directory_iterator()), 10);
    }
    // --record, lossless: the same pictures in the same order.
    capture({"--record", "direct.mkv", "--video-codec", "ffv1"}, true);
    capture({"--record", "buffered.mkv", "--video-codec", "ffv1"}, false);
    auto frameSums = [&](const std::string& file) {
        const ProgramRun r = testsupport::runProgram(
            {"ffmpeg", "-v", "error", "-i", dir + "/" + file, "-map", "0:v", "-f", "framemd5", "-"});
        EXPECT_EQ(r.status, 0) << r.err;
        std::string sums;  // the hashes only: the header names the input
        std::stringstream lines(r.out);
        for (std::string line; std::getline(lines, line);)
            if (!line.empty() && line[0] != '#') sums += line + "\n";
        return sums;
    };
    const std::string direct = frameSums("direct.mkv");
    EXPECT_EQ(std::count(direct.begin(), direct.end(), '\n'), 10) << direct;
    EXPECT_EQ(frameSums("buffered.mkv"), direct);
}
