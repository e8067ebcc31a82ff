// Capture in segments end to end: --record --jobs N and --join against one
// ordinary run of the same short show. A lossless .mkv lets the decoded frames
// be compared exactly (ffmpeg's framemd5); ffprobe checks length and sound.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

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
const char* kPassword = "jobs-test";

using testsupport::ProgramRun;

bool exists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

ProgramRun run(const std::vector<std::string>& args, const std::string& dir, const testsupport::EnvChanges& env = {}) {
    testsupport::RunOptions options;
    options.workingDir = dir;
    options.env = env;
    options.env["SDL_AUDIODRIVER"] = "no-such-driver";  // a capture must not open an audio device
    return testsupport::runProgram(args, options);
}

std::vector<std::string> folderNames(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        ::closedir(d);
    }
    return names;
}

// The MD5 of every decoded video frame, in order (timestamps left out).
std::vector<std::string> frameHashes(const std::string& file, const std::string& dir) {
    const ProgramRun r = run({"ffmpeg", "-v", "error", "-i", file, "-map", "0:v", "-f", "framemd5", "-"}, dir);
    std::vector<std::string> hashes;
    std::stringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#') continue;
        hashes.push_back(line.substr(line.rfind(',') + 1));
    }
    return hashes;
}

// Per stream type: codec name, frame count and duration.
struct Stream {
    std::string codec;
    int frames = 0;
    double seconds = 0.0;
};

std::map<std::string, Stream> probe(const std::string& file, const std::string& dir) {
    const ProgramRun r = run({"ffprobe", "-v", "error", "-count_frames", "-show_entries",
                              "stream=codec_type,codec_name,nb_read_frames,duration:stream_tags=DURATION", "-of",
                              "compact=p=0", file},
                             dir);
    std::map<std::string, Stream> streams;
    std::stringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
        std::map<std::string, std::string> f;
        std::stringstream fields(line);
        for (std::string x; std::getline(fields, x, '|');) {
            const size_t eq = x.find('=');
            if (eq != std::string::npos) f[x.substr(0, eq)] = x.substr(eq + 1);
        }
        Stream s{f["codec_name"], std::atoi(f["nb_read_frames"].c_str()), std::atof(f["duration"].c_str())};
        // Matroska keeps a stream's length as a tag, HH:MM:SS.fraction.
        const std::string tag = f["tag:DURATION"];
        if (f["duration"] == "N/A" && tag.size() > 6)
            s.seconds = std::atoi(tag.c_str()) * 3600 + std::atoi(tag.c_str() + 3) * 60 + std::atof(tag.c_str() + 6);
        streams[f["codec_type"]] = s;
    }
    return streams;
}

class CaptureJobs : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(exists(kShow)) << kShow << " is not built; build the glimmerwake target";
        ASSERT_TRUE(exists(kArchiveTool)) << kArchiveTool << " is not built; build the glimmerwake-archive target";
        for (const char* program : {"ffmpeg", "ffprobe"})
            ASSERT_TRUE(testsupport::haveProgram(program)) << testsupport::notInstalled(program);
        // A 2.5 s show that changes every frame, and 4 s of music.
        testsupport::writeFileText(dir + "/original.dat",
                                   "INI_01\nMUSIC music.mp3\nFXTIME FadeFromWhite 0 1000\nFXTIME Null 1000 500\n"
                                   "FXTIME FadeToBlack 1500 1000\nEND_01\n");
        std::string error;
        ASSERT_TRUE(testsupport::packToneArchive(dir, 4, kArchiveTool, kPassword, error)) << error;
    }
    ProgramRun show(const std::vector<std::string>& extra, const testsupport::EnvChanges& env = {}) {
        std::vector<std::string> args = {"--resolution", "64x48", "--fps", "10"};
        args.insert(args.end(), extra.begin(), extra.end());
        return bare(args, env);
    }
    // Without the size and rate (--join takes them from the parts).
    ProgramRun bare(const std::vector<std::string>& extra, const testsupport::EnvChanges& env = {}) {
        std::vector<std::string> args = {kShow, "--data-dir", dir, "--archive-password", kPassword};
        args.insert(args.end(), extra.begin(), extra.end());
        return run(args, dir, env);
    }
    testsupport::TempFolder folder;
    const std::string dir = folder.path();
};

TEST_F(CaptureJobs, SegmentsGiveTheFramesOfOneRunAndTheWholeMusic) {
    struct Case {
        std::string file;
        std::vector<std::string> extra;  // both runs
        int jobs;
        int frames;
        const char* video;
        const char* audio;
    } cases[] = {
        {"whole.mkv", {}, 2, 25, "ffv1", "flac"},
        {"late.mkv", {"--start", "730"}, 3, 17, "ffv1", "flac"},  // frames 8..24
        {"whole.mp4", {}, 2, 25, "h264", "aac"},
        {"silent.mkv", {"--video-only"}, 2, 25, "ffv1", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::vector<std::string> one = c.extra, many = c.extra;
        one.insert(one.end(), {"--record", "one-" + c.file});
        many.insert(many.end(), {"--record", c.file, "--jobs", std::to_string(c.jobs)});
        const ProgramRun single = show(one);
        ASSERT_EQ(single.status, 0) << single.err;
        const ProgramRun split = show(many);
        ASSERT_EQ(split.status, 0) << split.err;
        EXPECT_NE(split.err.find("recorded " + c.file), std::string::npos) << split.err;

        auto streams = probe(c.file, dir);
        EXPECT_EQ(streams["video"].codec, c.video);
        EXPECT_EQ(streams["video"].frames, c.frames);
        if (c.audio[0] == '\0') {
            EXPECT_EQ(streams.count("audio"), 0u) << "--video-only";
        } else {
            EXPECT_EQ(streams["audio"].codec, c.audio) << "no sound";
            // The sound ends with the frames, in one run as in segments.
            EXPECT_NEAR(streams["audio"].seconds, c.frames / 10.0, 0.02);
            EXPECT_NEAR(probe("one-" + c.file, dir)["audio"].seconds, c.frames / 10.0, 0.02);
        }
        const auto joined = frameHashes(c.file, dir);
        EXPECT_EQ(joined.size(), static_cast<size_t>(c.frames));
        // Lossless: exactly one run's frames. H.264 is encoded per segment, so only its count is comparable.
        if (std::string(c.video) == "ffv1") {
            EXPECT_EQ(joined, frameHashes("one-" + c.file, dir));
        }
    }
    for (const std::string& name : folderNames(dir))
        EXPECT_EQ(name.find(".parts-"), std::string::npos) << "left behind: " << name;
}

// Entries that end together hand over one frame each after that end: the
// split video keeps those frames, as one run draws them.
TEST_F(CaptureJobs, SegmentsKeepTheHandOverFramesAfterTheLastEnd) {
    testsupport::writeFileText(dir + "/original.dat",
                               "INI_01\nMUSIC music.mp3\nFXTIME FadeFromWhite 0 1000\nFXTIME Null 1000 500\n"
                               "FXTIME FadeToBlack 1500 1000\nFXTIME Flash 2400 100\nEND_01\n");
    ASSERT_EQ(show({"--record", "one.mkv"}).status, 0);
    const ProgramRun split = show({"--record", "split.mkv", "--jobs", "2"});
    ASSERT_EQ(split.status, 0) << split.err;
    EXPECT_EQ(probe("one.mkv", dir)["video"].frames, 26);  // frame 25 (2500 ms): the Flash, current after its end
    EXPECT_EQ(frameHashes("split.mkv", dir), frameHashes("one.mkv", dir));
}

TEST_F(CaptureJobs, JoinOfPartsRenderedOneByOne) {
    // As a batch system would: each span an ordinary command, with or without sound.
    ASSERT_EQ(show({"--record", "one.mkv"}).status, 0);
    ASSERT_EQ(show({"--record", "a.mkv", "--end", "900", "--video-only"}).status, 0);
    ASSERT_EQ(show({"--record", "b.mkv", "--start", "900", "--end", "1700"}).status, 0);
    ASSERT_EQ(show({"--record", "-c.mkv", "--start", "1700", "--video-only"}).status, 0);
    EXPECT_EQ(probe("a.mkv", dir).count("audio"), 0u);
    // No --start: the parts say where they begin; a name starting with '-' after --.
    const ProgramRun join = bare({"--join", "joined.mkv", "a.mkv", "b.mkv", "--", "-c.mkv"});
    ASSERT_EQ(join.status, 0) << join.err;
    auto streams = probe("joined.mkv", dir);
    EXPECT_EQ(streams["video"].frames, 25);
    EXPECT_EQ(streams["audio"].codec, "flac");
    EXPECT_NEAR(streams["audio"].seconds, 2.5, 0.05);
    EXPECT_EQ(frameHashes("joined.mkv", dir), frameHashes("one.mkv", dir));
}

// The guide's GNU parallel recipe: each --span an ordinary command, run in
// any order side by side, then joined: the frames of one run.
TEST_F(CaptureJobs, SpansRunByGnuParallelJoinToTheFramesOfOneRun) {
    if (!testsupport::haveProgram("parallel")) GTEST_SKIP() << testsupport::notInstalled("parallel");
    ASSERT_EQ(show({"--record", "one.mkv", "--start", "300"}).status, 0);
    const ProgramRun spans = run({"parallel", "--will-cite", "--halt", "now,fail=1", "-j", "2", kShow, "--data-dir",
                                  dir, "--archive-password", kPassword, "--resolution", "64x48", "--fps", "10",
                                  "--start", "300", "--record", "part-{}.mkv", "--span", "{}/3", "--video-only", "-q",
                                  ":::", "3", "1", "2"},
                                 dir);
    ASSERT_EQ(spans.status, 0) << spans.err;
    const ProgramRun join = bare({"--join", "joined.mkv", "part-1.mkv", "part-2.mkv", "part-3.mkv"});
    ASSERT_EQ(join.status, 0) << join.err;
    auto streams = probe("joined.mkv", dir);
    EXPECT_EQ(streams["video"].frames, 22);  // frames 3..24
    EXPECT_NEAR(streams["audio"].seconds, 2.2, 0.02);
    EXPECT_EQ(frameHashes("joined.mkv", dir), frameHashes("one.mkv", dir));
    // More spans than frames (23 and 24 are left): the ones past them say so.
    const ProgramRun tooMany = show({"--record", "x.mkv", "--start", "2300", "--span", "3/3"});
    EXPECT_EQ(tooMany.status, 1) << tooMany.err;
    EXPECT_NE(tooMany.err.find("only 2 frames"), std::string::npos) << tooMany.err;
}

TEST_F(CaptureJobs, AFailingSegmentOrJoinFailsTheWholeAndLeavesNothing) {
    // An ffmpeg that refuses the second part only.
    ASSERT_EQ(::mkdir((dir + "/bin").c_str(), 0755), 0);
    testsupport::writeFileText(dir + "/bin/ffmpeg", "#!/bin/sh\ncase \"$*\" in *part-002*) echo 'ffmpeg: disk on fire' >&2; "
                                                    "exit 3;; esac\nexec /usr/bin/ffmpeg \"$@\"\n");
    ASSERT_EQ(::chmod((dir + "/bin/ffmpeg").c_str(), 0755), 0);
    const ProgramRun r = show({"--record", "out.mkv", "--jobs", "2"}, {{"PATH", dir + "/bin:/usr/bin:/bin"}});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("segment 2 of 2"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("out.mkv was not written"), std::string::npos) << r.err;
    for (const std::string& name : folderNames(dir)) EXPECT_EQ(name.find("out.mkv"), std::string::npos) << name;

    // A part that is no video: the join fails and an older output stays as it was.
    testsupport::writeFileText(dir + "/old.mkv", "older video\n");
    testsupport::writeFileText(dir + "/text.mkv", "not a video\n");
    ASSERT_EQ(show({"--record", "a.mkv", "--end", "1000", "--video-only"}).status, 0);
    const ProgramRun join = bare({"--join", "old.mkv", "a.mkv", "text.mkv"});
    EXPECT_EQ(join.status, 1) << join.err;
    EXPECT_NE(join.err.find("old.mkv was not written"), std::string::npos) << join.err;
    EXPECT_EQ(testsupport::readFileText(dir + "/old.mkv"), "older video\n");
    const ProgramRun missing = bare({"--join", "new.mkv", "a.mkv", "nowhere.mkv"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("nowhere.mkv"), std::string::npos) << missing.err;
    for (const std::string& name : folderNames(dir)) {
        EXPECT_EQ(name.find(".joining-"), std::string::npos) << name;
        EXPECT_EQ(name.find(".list-"), std::string::npos) << name;
        EXPECT_NE(name, "new.mkv");
    }
}

TEST_F(CaptureJobs, StoppingTheRunStopsEverySegmentAndLeavesNothing) {
    // A long show, started as a shell starts a job; once both segments have
    // begun their parts: Ctrl+C, the terminal closing, or the run killed
    // outright (its segments and their ffmpeg stop by themselves).
    testsupport::writeFileText(dir + "/original.dat", "INI_01\nFXTIME FadeFromWhite 0 200000\nEND_01\n");
    const struct {
        int signal;
        int status;
    } cases[] = {{SIGINT, 130}, {SIGHUP, 129}, {SIGKILL, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(strsignal(c.signal));
        const std::vector<std::string> argv = {kShow, "--data-dir", dir, "--archive-password", kPassword,
                                               "--resolution", "64x48", "--fps", "10", "--record", "long.mkv",
                                               "--jobs", "2"};
        testsupport::RunOptions options;
        options.workingDir = dir;
        options.interruptWhen = [&] {
            for (const std::string& name : folderNames(dir))
                if (name.find(".parts-") != std::string::npos) return folderNames(dir + "/" + name).size() == 2;
            return false;
        };
        options.interrupts = 1;
        options.interruptSignal = c.signal;
        const ProgramRun r = testsupport::runProgram(argv, options);
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.status > 0) {
            EXPECT_NE(r.err.find("long.mkv was not written"), std::string::npos) << r.err;
        }
        // The orphaned segments finish their frame, close their part and remove it.
        bool left = true;
        for (int wait = 0; wait < 300 && left; ++wait) {
            left = false;
            for (const std::string& name : folderNames(dir)) left = left || name.find("long.mkv") != std::string::npos;
            if (left) ::usleep(50 * 1000);
        }
        for (const std::string& name : folderNames(dir)) EXPECT_EQ(name.find("long.mkv"), std::string::npos) << name;
    }
}

// A config file's verbose = true (what --save-config writes after -v) is the
// parent's; the segments run quiet and are not refused for it.
TEST_F(CaptureJobs, ConfigFileVerbosityReachesNoSegment) {
    ASSERT_EQ(::mkdir((dir + "/config").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((dir + "/config/glimmerwake").c_str(), 0755), 0);
    testsupport::writeFileText(dir + "/config/glimmerwake/config.toml", "verbose = true\n");
    const ProgramRun r =
        show({"--record", "v.mkv", "--jobs", "2", "--end", "1000"}, {{"XDG_CONFIG_HOME", dir + "/config"}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(probe("v.mkv", dir)["video"].frames, 10);
}

TEST_F(CaptureJobs, UsageErrors) {
    const std::vector<std::vector<std::string>> cases = {
        {"--frames", "f", "--jobs", "2"},           // segments are for --record
        {"--record", "a.mkv", "--jobs", "0"},       // out of range
        {"--video-only"},                           // without --record
        {"--join", "out.mkv"},                      // no part
        {"--join", "out.xyz", "a.mkv"},             // unknown file type
        {"--join", "out.mkv", "a.mkv", "--end", "900"},
        {"--join", "out.mkv", "a.mkv", "--start", "900"},  // the parts say where they start
        {"--record", "a.mkv", "--span", "3/2"},
        {"--record", "a.mkv", "--span", "0/2"},
        {"--record", "a.mkv", "--span", "1/2", "--jobs", "2"},
        {"--frames", "f", "--span", "1/2"},
        {"--record", "a.mkv", "--start", "2600"},  // at the show's end
    };
    for (const auto& extra : cases) {
        const ProgramRun r = show(extra);
        EXPECT_EQ(r.status, 2) << extra[0] << " " << r.err;
        EXPECT_NE(r.err.find("run with --help"), std::string::npos) << r.err;
    }
    EXPECT_NE(show({"--record", "a.mkv", "--start", "2600"}).err.find("2.500 s long"), std::string::npos);
    EXPECT_FALSE(exists(dir + "/a.mkv"));
}

TEST_F(CaptureJobs, JoinRefusesPartsThatDoNotFitTogether) {
    auto record = [&](const std::string& name, const std::vector<std::string>& extra,
                      const std::string& size = "64x48", const std::string& fps = "10") {
        std::vector<std::string> args = {"--record", name, "--video-only", "--resolution", size, "--fps", fps};
        args.insert(args.end(), extra.begin(), extra.end());
        const ProgramRun r = bare(args);
        ASSERT_EQ(r.status, 0) << name << ": " << r.err;
    };
    record("a.mkv", {"--end", "900"});
    record("b.mkv", {"--start", "900", "--end", "1700"});
    record("c.mkv", {"--start", "1700"});
    record("big.mkv", {"--start", "900", "--end", "1700"}, "96x72");
    record("b.mp4", {"--start", "900", "--end", "1700"});
    record("slow.mkv", {"--start", "900", "--end", "1700"}, "64x48", "5");
    // A name whose line break would add a line of its own to ffmpeg's list of parts.
    const std::string injected = "a.mkv\nfile c.mkv\n#";
    testsupport::writeFileText(dir + "/" + injected, testsupport::readFileText(dir + "/a.mkv"));
    const struct {
        std::vector<std::string> parts;
        std::string named;  // the part the message names
        std::string what;
    } cases[] = {
        {{"a.mkv", "c.mkv"}, "c.mkv", "leaves a gap"},
        {{"b.mkv", "a.mkv"}, "a.mkv", "give the parts in show order"},
        {{"a.mkv", "a.mkv"}, "a.mkv", "overlaps"},
        {{"a.mkv", "big.mkv"}, "big.mkv", "96x72 ffv1"},
        {{"a.mkv", "slow.mkv"}, "slow.mkv", "at 5 fps"},
        {{"a.mkv", "b.mp4"}, "b.mp4", "h264 in mp4"},
        {{injected, "b.mkv"}, "a.mkv\\x0afile c.mkv", "control character"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.parts[0] + " + " + c.parts[1]);
        std::vector<std::string> args = {"--join", "out.mkv"};
        args.insert(args.end(), c.parts.begin(), c.parts.end());
        const ProgramRun r = bare(args);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find("part " + c.named), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.what), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
        EXPECT_FALSE(exists(dir + "/out.mkv"));
    }
    // Parts of another show: the script has changed since a.mkv was recorded.
    testsupport::writeFileText(dir + "/original.dat",
                               "INI_01\nMUSIC music.mp3\nFXTIME FadeFromWhite 0 1000\nFXTIME Null 1000 500\n"
                               "FXTIME FadeToBlack 1500 1200\nEND_01\n");
    record("b2.mkv", {"--start", "900", "--end", "1700"});
    const ProgramRun other = bare({"--join", "out.mkv", "a.mkv", "b2.mkv"});
    EXPECT_EQ(other.status, 1) << other.err;
    EXPECT_NE(other.err.find("part a.mkv comes from another show"), std::string::npos) << other.err;
    for (const std::string& name : folderNames(dir)) EXPECT_EQ(name.find("out.mkv"), std::string::npos) << name;
}

// Outputs are replaced the same way by one process and by a join: a link is
// replaced, not written through, and a replaced file keeps its mode.
TEST_F(CaptureJobs, OutputsReplaceLinksAndKeepTheirMode) {
    for (const std::string jobs : {"1", "2"}) {
        SCOPED_TRACE("--jobs " + jobs);
        testsupport::writeFileText(dir + "/target.mkv", "kept\n");
        ::unlink((dir + "/link.mkv").c_str());
        ASSERT_EQ(::symlink("target.mkv", (dir + "/link.mkv").c_str()), 0);
        testsupport::writeFileText(dir + "/private.mkv", "older\n");
        ASSERT_EQ(::chmod((dir + "/private.mkv").c_str(), 0600), 0);
        for (const char* name : {"link.mkv", "private.mkv"}) {
            const ProgramRun r = show({"--record", name, "--end", "500", "--jobs", jobs});
            ASSERT_EQ(r.status, 0) << r.err;
        }
        struct stat info {};
        ASSERT_EQ(::lstat((dir + "/link.mkv").c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode));
        EXPECT_EQ(testsupport::readFileText(dir + "/target.mkv"), "kept\n");
        ASSERT_EQ(::stat((dir + "/private.mkv").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        EXPECT_EQ(probe("private.mkv", dir)["video"].frames, 5);
    }
    // A name that cannot be written is found before any segment runs.
    const std::string tooLong = std::string(260, 'y') + ".mkv";
    const ProgramRun r = show({"--record", tooLong, "--jobs", "2"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("File name too long"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("segments"), std::string::npos) << "segments started: " << r.err;
    for (const std::string& name : folderNames(dir)) EXPECT_EQ(name.find(".parts-"), std::string::npos) << name;
}

}  // namespace
