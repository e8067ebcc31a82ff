// glimmerwake --check as a whole program: the sample show has no error; each
// finding about what frames show is held against frames the program renders
// (--frames at 10 fps over a second or so, on the sample archive), also
// where the check draws the frame itself to tell; the
// report's forms (text, --quiet, --format json, --strict); a wrong password
// is one finding on standard output; nothing opens a window.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/programs.h"
#include "tests/support/test_files.h"

namespace {

const std::string kBinary = testsupport::kShowProgram;
const std::string kSampleDir = GW_SAMPLE_DIR;
const std::string kHead = "INI_01\nMUSIC data\\music\\glimmer.mp3\n";

class Check : public ::testing::Test {
protected:
    testsupport::ProgramRun run(std::vector<std::string> args) {
        std::vector<std::string> argv = {kBinary, "--data-dir", kSampleDir};
        argv.insert(argv.end(), args.begin(), args.end());
        testsupport::RunOptions options;
        options.env.emplace("XDG_CONFIG_HOME", temp.path());
        options.timeoutSeconds = 300;
        return testsupport::runProgram(argv, options);
    }
    std::string script(const std::string& name, const std::string& body) {
        const std::string path = temp.file(name);
        testsupport::writeFileText(path, kHead + body + "END_01\n");
        return path;
    }
    testsupport::ProgramRun check(const std::string& path, std::vector<std::string> more = {}) {
        std::vector<std::string> args = {"--check", "--script", path, "--fps", "10"};
        args.insert(args.end(), more.begin(), more.end());
        return run(args);
    }
    // The frames of the script at 10 fps, each as its pixels.
    std::vector<std::vector<uint8_t>> frames(const std::string& path) {
        const std::string dir = path + ".frames" + std::to_string(renders++);
        const testsupport::ProgramRun r = run({"--headless", "--script", path, "--frames", dir, "--fps", "10"});
        EXPECT_EQ(r.status, 0) << r.err;
        std::vector<std::vector<uint8_t>> out;
        for (int n = 0;; ++n) {
            char name[32];
            std::snprintf(name, sizeof name, "/%06d.png", n);
            if (!std::filesystem::exists(dir + name)) break;
            out.push_back(testsupport::readPng(dir + name, 3).pixels);
        }
        return out;
    }
    testsupport::TempFolder temp;
    int renders = 0;
};

// Every pixel of the frame is this grey level (0 black, 255 white).
bool allGrey(const std::vector<uint8_t>& pixels, uint8_t level) {
    for (uint8_t p : pixels)
        if (p != level) return false;
    return !pixels.empty();
}

TEST_F(Check, TheSampleShowHasNoError) {
    for (const char* show : {"original", "remix"}) {
        const testsupport::ProgramRun r = run({"--check", "--show", show});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.out.find(": error: "), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("checked at 30 fps"), std::string::npos) << r.out;
        EXPECT_EQ(r.err, "");
    }
}

// The user guide's worked example checks clean against the sample's archive
// (whose mesh 1 stands in for the example's own).
TEST_F(Check, TheGuidesWorkedExampleHasNoProblem) {
    const testsupport::ProgramRun r = run({"--check", "--script", std::string(GW_SOURCE_DIR) + "/docs/example/show.dat"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("6 entries, 4 commands, 1 meshes checked at 30 fps, 2 frames drawn: no problems"),
              std::string::npos)
        << r.out;
}

// A command the check says never acts changes no frame: the frames are the
// same with it taken out. A command that acts does change them (the control).
TEST_F(Check, CommandsThatNeverActChangeNoFrame) {
    struct Case {
        const char* name;
        std::string body, command;
        const char* says;  // empty: the command acts
    } cases[] = {
        {"second entry of its type", "FXTIME Object 0 300\nFXTIME Null 300 200\nFXTIME Object 500 500\n",
         "FXCOMMAND Object 600 300 LAYER_SWITCH 0\n", "commands go to the first Object entry"},
        {"outside its entry's span", "FXTIME Object 0 500\nFXTIME Null 500 500\n",
         "FXCOMMAND Object 600 300 LAYER_SWITCH 0\n", "lies outside its entry's span"},
        {"turn on an entry not at 23000", "FXLOADOBJ xx001.3ds\nFXTIME Object 0 1000\n",
         "FXCOMMAND Object 200 600 ROT_XY 90 90\n", "ROT_XY does nothing"},
        {"acts", "FXTIME Object 0 1000\n", "FXCOMMAND Object 200 600 LAYER_SWITCH 0\n", ""},
        {"a turn acts on an entry at 23000", "FXLOADOBJ xx001.3ds\nFXTIME Null 0 23000\nFXTIME Object 23000 500\n",
         "FXCOMMAND Object 23000 400 ROT_XY 90 90\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string with = script("with.dat", c.body + c.command);
        const std::string without = script("without.dat", c.body);
        const testsupport::ProgramRun r = check(with);
        if (*c.says) {
            EXPECT_EQ(r.status, 1) << r.out;
            EXPECT_NE(r.out.find(with + ":" + std::to_string(3 + std::count(c.body.begin(), c.body.end(), '\n')) +
                                 ": error: "),
                      std::string::npos)
                << r.out;
            EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
            EXPECT_EQ(frames(with), frames(without));
        } else {
            EXPECT_EQ(r.status, 0) << r.out;
            EXPECT_NE(frames(with), frames(without));
        }
    }
}

// The frame the check calls white is white; with a later fade that covers
// it, the frame is black and the check says nothing about it.
TEST_F(Check, OneColourFramesAreJudgedFromTheWholeFrame) {
    const std::string body = "FXTIME Object 0 1000\nFXTIME FadeToWhite 0 900\n";
    const std::string white = script("white.dat", body + "FXTIME Null 1000 300\n");
    testsupport::ProgramRun r = check(white);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find(white + ":4: error: the frame at 1000 ms is entirely white"), std::string::npos) << r.out;
    std::vector<std::vector<uint8_t>> shown = frames(white);
    ASSERT_GT(shown.size(), 10u);
    EXPECT_TRUE(allGrey(shown[10], 255));

    const std::string covered = script("covered.dat", body + "FXTIME FadeToBlack 0 1100\nFXTIME Null 1000 300\n");
    r = check(covered);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("no problems"), std::string::npos) << r.out;
    shown = frames(covered);
    ASSERT_GT(shown.size(), 10u);
    EXPECT_TRUE(allGrey(shown[10], 0));
}

// Where the entries cannot tell what a hand-over frame shows (a picture is
// drawn over it), the check draws that frame: what it says is what the
// rendered frame shows, and its summary says it drew.
TEST_F(Check, HandOverFramesTheEntriesCannotTellAreDrawn) {
    const std::string start = "FXTIME Object 0 1000\n";
    const std::string after = "FXTIME Null 1000 300\n";
    struct Case {
        const char* name;
        std::string body;
        const char* says;  // null: nothing about the frame
        int grey;          // what every pixel of frame 10 is, -1: not one colour
    } cases[] = {
        {"white under text added to it", start + "FXTIME FadeToWhite 0 900\nFXTIME TextWriter 900 400\n" + after,
         ":4: error: the frame at 1000 ms is entirely white: FadeToWhite (line 4)", 255},
        {"black under text added to it", start + "FXTIME FadeToBlack 0 900\nFXTIME TextWriter 900 400\n" + after,
         ":4: warning: the frame at 1000 ms is entirely black: FadeToBlack (line 4)", 0},
        {"covered by a scene", start + "FXTIME FadeToWhite 0 900\nFXTIME Object 900 400\n" + after, nullptr, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = script("drawn.dat", c.body);
        const testsupport::ProgramRun r = check(path);
        EXPECT_EQ(r.status, c.grey == 255 ? 1 : 0) << r.out;
        EXPECT_NE(r.out.find(c.says ? path + c.says : "no problems"), std::string::npos) << r.out;
        EXPECT_TRUE(r.out.find(" frame drawn: ") != std::string::npos ||
                    r.out.find(" frames drawn: ") != std::string::npos)
            << r.out;
        const std::vector<std::vector<uint8_t>> shown = frames(path);
        ASSERT_GT(shown.size(), 10u);
        if (c.grey >= 0) {
            EXPECT_TRUE(allGrey(shown[10], static_cast<uint8_t>(c.grey)));
        } else {
            EXPECT_FALSE(allGrey(shown[10], 0) || allGrey(shown[10], 255));
        }
    }
}

TEST_F(Check, TheReportsForms) {
    const std::string path = script("show.dat", "FXTIME Object 23000 1000\nFXCOMMAND Object 23000 100 LAYR_CHG 3\n");
    // Text: FILE:LINE: severity: message, then the summary.
    testsupport::ProgramRun r = check(path);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find(path + ":3: warning: the first entry starts at 23000 ms"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(path + ":4: error: unknown Object command 'LAYR_CHG'"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("checked at 10 fps: 1 error, 1 warning\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");
    // --quiet: the findings alone.
    r = check(path, {"-q"});
    EXPECT_EQ(r.out.find("checked at"), std::string::npos) << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2);
    // --format json: one object per line.
    r = check(path, {"--format", "json"});
    EXPECT_EQ(r.status, 1);
    std::vector<nlohmann::json> objects;
    size_t from = 0;
    for (size_t at; (at = r.out.find('\n', from)) != std::string::npos; from = at + 1)
        objects.push_back(nlohmann::json::parse(r.out.substr(from, at - from)));
    ASSERT_EQ(objects.size(), 2u) << r.out;
    EXPECT_EQ(objects[1]["file"], path);
    EXPECT_EQ(objects[1]["line"], 4);
    EXPECT_EQ(objects[1]["column"], 28);
    EXPECT_EQ(objects[1]["severity"], "error");
    EXPECT_EQ(objects[1]["entry"], 0);
    EXPECT_EQ(objects[1]["time_ms"], 23000);
    EXPECT_EQ(objects[0]["severity"], "warning");
    // --strict: warnings are errors.
    const std::string onlyWarning = script("warning.dat", "FXTIME Object 23000 1000\n");
    EXPECT_EQ(check(onlyWarning).status, 0);
    r = check(onlyWarning, {"--strict"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find(":3: error: the first entry starts at 23000 ms"), std::string::npos) << r.out;
}

TEST_F(Check, AWrongPasswordIsOneFindingOnStandardOutput) {
    const testsupport::ProgramRun r = run({"--check", "--archive-password", "not-the-password", "-q"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("the archive password is probably wrong"), std::string::npos) << r.out;
    // Nothing that fails because of it is listed.
    EXPECT_EQ(r.out.find("damaged"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("decoded"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("data.dat: error: "), r.out.rfind("data.dat: error: ")) << r.out;
    EXPECT_EQ(r.err, "");
}

TEST_F(Check, AMeshsMissingTextureIsFoundOnItsFxLoadObjLine) {
    // The sample's stage packed again without one texture its meshes name.
    const std::filesystem::path show = temp.file("show");
    std::filesystem::create_directories(show / "stage");
    std::filesystem::copy(kSampleDir + "/stage", show / "stage", std::filesystem::copy_options::recursive);
    std::filesystem::remove(show / "stage/data/objects/MARBLE.JPG");
    std::vector<std::string> pack = {testsupport::kArchiveToolProgram, "create", "-q", "-p", GW_SAMPLE_PASSWORD,
                                     (show / "data.dat").string()};
    for (const auto& file : std::filesystem::recursive_directory_iterator(show / "stage"))
        if (file.is_regular_file()) pack.push_back(std::filesystem::relative(file.path(), show / "stage").string());
    testsupport::RunOptions options;
    options.workingDir = (show / "stage").string();
    options.timeoutSeconds = 300;
    const testsupport::ProgramRun packed = testsupport::runProgram(pack, options);
    ASSERT_EQ(packed.status, 0) << packed.err;
    std::filesystem::copy_file(kSampleDir + "/original.dat", show / "original.dat");

    const testsupport::ProgramRun r = testsupport::runProgram(
        {kBinary, "--data-dir", show.string(), "--show", "original", "--check", "-q"}, options);
    EXPECT_EQ(r.status, 1);
    // On standard output, at the line of the FXLOADOBJ whose mesh needs it; nothing on standard error.
    EXPECT_NE(r.out.find("original.dat:5: error: FXLOADOBJ xx001.3ds: "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("'data\\objects\\MARBLE.JPG': no such entry"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");
}

}  // namespace
