// The command line over a table of argument lists: what each option sets,
// which ones skip the setup dialog, and the exit status of help, version and
// usage errors.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "core/settings.h"
#include "core/show_options.h"
#include "tests/support/test_files.h"

namespace {

// A config folder of the test's own, so a user's config file never changes what the table expects.
const testsupport::TempFolder& configHome() {
    // Static, so the folder is made once and lasts for the whole test program; setenv runs on
    // every call and overwrites any value already there.
    static const testsupport::TempFolder folder;
    setenv("XDG_CONFIG_HOME", folder.path().c_str(), 1);
    return folder;
}

int parse(std::vector<const char*> args) {
    configHome();
    // The program name goes in front as argv[0], because parseCommandLine takes the whole argument
    // vector.
    args.insert(args.begin(), "glimmerwake");
    // The settings and both option records are reset so that each call starts from defaults, not
    // from what the previous case set.
    core::resetAppSettings();
    app::commandLine = app::CommandLine{};
    core::showOptions = core::ShowOptions{};
    // Output is captured and thrown away, which keeps help and error text out of the test log; the
    // tests that check that text capture it themselves.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int status = app::parseCommandLine(static_cast<int>(args.size()), args.data());
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    return status;
}

// One row of the option table: the arguments after the program name, the expected status and what
// must hold when the show would run.
struct OptionCase {
    const char* title;
    std::vector<const char*> args;
    int status;
    bool dialog;         // the setup dialog would run
    void (*check)();     // further expectations, or null
};

class OptionTable : public ::testing::TestWithParam<OptionCase> {};

TEST_P(OptionTable, Parses) {
    const OptionCase& c = GetParam();
    ASSERT_EQ(parse(c.args), c.status);
    // Help, version and usage errors are judged by their status alone; the settings are checked
    // only when parsing says to run the show.
    if (c.status != app::kRunTheShow) return;
    EXPECT_EQ(app::setupDialogWanted(), c.dialog);
    if (c.check) c.check();
}

// Short alias so that most rows fit on one line.
constexpr int kRun = app::kRunTheShow;

// In these rows the options that choose the screen, quality, show, script or mode of the run turn
// the setup dialog off, while data-dir, assets, mute, vsync, benchmark, verbosity and password
// leave it on; every row with status 2 is a usage error. The last argument names each test after
// its title.
INSTANTIATE_TEST_SUITE_P(
    Options, OptionTable,
    ::testing::Values(
        OptionCase{"Defaults", {}, kRun, true,
                   [] {
                       EXPECT_EQ(core::appSettings.screenWidth, 640u);
                       EXPECT_EQ(core::appSettings.fullScreen, 1);
                       // Without --data-dir the script path is a bare file name; with --show remix
                       // and --data-dir /srv/show it becomes /srv/show/remix.dat.
                       EXPECT_EQ(core::timelineScriptPath(), "original.dat");
                       EXPECT_STREQ(core::runOptions.archivePassword.c_str(), core::kDefaultArchivePassword);
                       // A plain run uses the real clock; only a frame capture switches to fixed
                       // clock output.
                       EXPECT_FALSE(core::fixedClockOutput());
                   }},
        OptionCase{"Help", {"--help"}, 0, false, nullptr},
        OptionCase{"ShortHelp", {"-h"}, 0, false, nullptr},
        OptionCase{"Version", {"--version"}, 0, false, nullptr},
        OptionCase{"UnknownOption", {"--bogus"}, 2, false, nullptr},
        OptionCase{"StrayArgument", {"extra"}, 2, false, nullptr},
        OptionCase{"Resolution", {"--resolution", "1024x768"}, kRun, false,
                   [] {
                       EXPECT_EQ(core::appSettings.screenWidth, 1024u);
                       EXPECT_EQ(core::appSettings.screenHeight, 768u);
                   }},
        OptionCase{"OddResolution", {"--resolution", "333x17"}, kRun, false,
                   [] { EXPECT_EQ(core::appSettings.screenHeight, 17u); }},
        OptionCase{"ResolutionWithoutHeight", {"--resolution", "800"}, 2, false, nullptr},
        OptionCase{"ResolutionZero", {"--resolution", "0x600"}, 2, false, nullptr},
        OptionCase{"ResolutionJunk", {"--resolution", "800x600x2"}, 2, false, nullptr},
        OptionCase{"ResolutionSigned", {"--resolution", "-800x600"}, 2, false, nullptr},
        OptionCase{"ResolutionHuge", {"--resolution", "99999x600"}, 2, false, nullptr},
        OptionCase{"Windowed", {"--windowed"}, kRun, false, [] { EXPECT_EQ(core::appSettings.fullScreen, 0); }},
        OptionCase{"Fullscreen", {"--fullscreen"}, kRun, false, [] { EXPECT_EQ(core::appSettings.fullScreen, 1); }},
        OptionCase{"WindowedAndFullscreen", {"--windowed", "--fullscreen"}, 2, false, nullptr},
        OptionCase{"Remix", {"--show", "remix", "--data-dir", "/srv/show"}, kRun, false,
                   [] { EXPECT_EQ(core::timelineScriptPath(), "/srv/show/remix.dat"); }},
        OptionCase{"UnknownShow", {"--show", "director"}, 2, false, nullptr},
        OptionCase{"Script", {"--script", "/tmp/any file.txt", "--data-dir", "d"}, kRun, false,
                   [] {
                       EXPECT_EQ(core::timelineScriptPath(), "/tmp/any file.txt");
                       // The archive is data.dat inside the data folder, which --script leaves
                       // unchanged: data-dir d gives d/data.dat.
                       EXPECT_EQ(core::archivePath(), "d/data.dat");
                   }},
        OptionCase{"ShowAndScript", {"--show", "remix", "--script", "x.dat"}, 2, false, nullptr},
        OptionCase{"QualityLow", {"--quality", "low"}, kRun, false,
                   [] { EXPECT_EQ(core::appSettings.textureQuality, 2); }},
        OptionCase{"QualityNumber", {"--quality", "1"}, 2, false, nullptr},
        OptionCase{"DataDirAloneKeepsTheDialog", {"--data-dir", "/srv/show"}, kRun, true,
                   [] { EXPECT_EQ(core::archivePath(), "/srv/show/data.dat"); }},
        OptionCase{"AssetsFolderKeepsTheDialog", {"--assets", "work"}, kRun, true,
                   [] { EXPECT_EQ(core::runOptions.assetsDir, "work"); }},
        OptionCase{"EmptyAssetsFolder", {"--assets", ""}, 2, false, nullptr},
        OptionCase{"NoDialog", {"--no-dialog"}, kRun, false, nullptr},
        OptionCase{"Headless", {"--headless"}, kRun, false, [] { EXPECT_TRUE(app::commandLine.headless); }},
        OptionCase{"Frames", {"--frames", "out", "--fps", "25"}, kRun, false,
                   [] {
                       EXPECT_EQ(core::showOptions.framesDir, "out");
                       EXPECT_EQ(core::showOptions.fps, 25u);
                       // Writing frames switches to fixed clock output, unlike the default run.
                       EXPECT_TRUE(core::fixedClockOutput());
                       EXPECT_TRUE(app::commandLine.headless);  // frames need no display
                   }},
        OptionCase{"FpsWithoutFrames", {"--fps", "25"}, 2, false, nullptr},
        OptionCase{"CheckStrictJson", {"--check", "--strict", "--format", "json"}, kRun, false,
                   [] {
                       EXPECT_TRUE(app::commandLine.check);
                       EXPECT_TRUE(core::showOptions.checkStrict);
                       EXPECT_TRUE(core::showOptions.checkJson);
                   }},
        OptionCase{"StrictWithoutCheck", {"--strict"}, 2, false, nullptr},
        OptionCase{"FormatWithoutCheck", {"--format", "json"}, 2, false, nullptr},
        OptionCase{"FormatUnknown", {"--check", "--format", "xml"}, 2, false, nullptr},
        OptionCase{"FpsZero", {"--frames", "out", "--fps", "0"}, 2, false, nullptr},
        OptionCase{"EmptyFramesFolder", {"--frames", ""}, 2, false, nullptr},
        OptionCase{"Mute", {"--mute"}, kRun, true, [] { EXPECT_TRUE(core::runOptions.mute); }},
        OptionCase{"VsyncByDefault", {}, kRun, true, [] { EXPECT_TRUE(app::commandLine.vsync); }},
        OptionCase{"NoVsync", {"--no-vsync"}, kRun, true, [] { EXPECT_FALSE(app::commandLine.vsync); }},
        OptionCase{"MissingConfig", {"--config", "/nonexistent/glimmerwake.toml"}, 2, false, nullptr},
        OptionCase{"Benchmark", {"--benchmark"}, kRun, true, [] { EXPECT_TRUE(app::commandLine.benchmark); }},
        OptionCase{"Quiet", {"-q"}, kRun, true, [] { EXPECT_EQ(core::runOptions.verbosity, 0); }},
        OptionCase{"Verbose", {"--verbose"}, kRun, true, [] { EXPECT_EQ(core::runOptions.verbosity, 2); }},
        OptionCase{"QuietAndVerbose", {"-q", "-v"}, 2, false, nullptr},
        OptionCase{"Password", {"--archive-password", "s3cret"}, kRun, true,
                   [] { EXPECT_STREQ(core::archivePassword(), "s3cret"); }}),
    [](const ::testing::TestParamInfo<OptionCase>& param) { return std::string(param.param.title); });

TEST(CommandLine, PasswordComesFromTheEnvironmentUnlessGiven) {
    // With no option, the password is taken from this environment variable; the option given on
    // the command line wins over it.
    setenv("GLIMMERWAKE_ARCHIVE_PASSWORD", "fromenv", 1);
    EXPECT_EQ(parse({}), app::kRunTheShow);
    EXPECT_STREQ(core::archivePassword(), "fromenv");
    EXPECT_EQ(parse({"--archive-password", "given"}), app::kRunTheShow);
    EXPECT_STREQ(core::archivePassword(), "given");
    // Unset so that later tests get the default password again.
    unsetenv("GLIMMERWAKE_ARCHIVE_PASSWORD");
    core::resetAppSettings();
}

TEST(CommandLine, HelpAndErrorsNeverShowThePassword) {
    // The resolution value has no width or height, which forces a usage error after the password
    // option has already been read.
    const char* args[] = {"glimmerwake", "--archive-password", "hunter2", "--resolution", "x"};
    configHome();
    core::resetAppSettings();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // parseCommandLine is called directly instead of through parse, so that the captured output
    // can be read.
    EXPECT_EQ(app::parseCommandLine(5, args), 2);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("--resolution"), std::string::npos);
    // One line naming the problem and where help is; the whole help would bury it.
    EXPECT_EQ(err, "glimmerwake: error: --resolution: expected WxH with numbers from 1 to 16384, e.g. 800x600; "
                   "run with --help\n");
    // Neither the given password nor the built-in default may appear anywhere in the printed
    // output.
    EXPECT_EQ((out + err).find("hunter2"), std::string::npos);
    EXPECT_EQ((out + err).find(core::kDefaultArchivePassword), std::string::npos);

    // Help goes to stdout with status 0; it must list options such as --headless and still leave
    // out the default password.
    const char* help[] = {"glimmerwake", "--help"};
    testing::internal::CaptureStdout();
    EXPECT_EQ(app::parseCommandLine(2, help), 0);
    const std::string usage = testing::internal::GetCapturedStdout();
    EXPECT_NE(usage.find("--headless"), std::string::npos);
    EXPECT_EQ(usage.find(core::kDefaultArchivePassword), std::string::npos);
    core::resetAppSettings();
}

}  // namespace

namespace {

// The config file: read from the config folder when present, from --config
// when given; a key nobody knows is a usage error naming the file's problem;
// --save-config writes what was given (never the password) so that a run
// with no options comes back to the same settings.
TEST(CommandLineConfig, ReadWhenPresentAndSavedRoundTrip) {
    // The default file sits under XDG_CONFIG_HOME, set by configHome to the test's own folder.
    const std::string path = configHome().path() + "/glimmerwake/config.toml";
    EXPECT_EQ(app::configFilePath(), path);
    // Any file left by an earlier test is removed, so the save starts with no file there.
    std::filesystem::remove(path);
    // --save-config ends with status 0 instead of running the show.
    ASSERT_EQ(parse({"--resolution", "800x600", "--windowed", "--quality", "low", "--no-vsync", "--archive-password",
                     "hunter2", "--save-config"}),
              0);
    const std::string saved = testsupport::readFileText(path);
    EXPECT_NE(saved.find("800x600"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("hunter2"), std::string::npos) << "the password is never written\n" << saved;

    // A run with no options now takes every setting from the saved file.
    ASSERT_EQ(parse({}), app::kRunTheShow);
    EXPECT_EQ(core::appSettings.screenWidth, 800u);
    EXPECT_EQ(core::appSettings.fullScreen, 0);
    EXPECT_EQ(core::appSettings.textureQuality, 2);
    EXPECT_FALSE(app::commandLine.vsync);
    // The password was not saved, so the default is back.
    EXPECT_STREQ(core::archivePassword(), core::kDefaultArchivePassword);
    EXPECT_FALSE(app::setupDialogWanted()) << "settings from the file choose as options do";
    // The command line still wins over the file.
    ASSERT_EQ(parse({"--resolution", "1024x768"}), app::kRunTheShow);
    EXPECT_EQ(core::appSettings.screenWidth, 1024u);

    // A second folder holds the files named by --config, apart from the default file.
    const testsupport::TempFolder other;
    testsupport::writeFileText(other.file("mine.toml"), "show = \"remix\"\nmute = true\n");
    ASSERT_EQ(parse({"--config", other.file("mine.toml").c_str()}), app::kRunTheShow);
    EXPECT_EQ(core::timelineScriptPath(), "remix.dat");
    EXPECT_TRUE(core::runOptions.mute);
    EXPECT_EQ(core::appSettings.screenWidth, 640u) << "--config replaces the default file";

    // --save-config with --config writes that file, even a new one.
    const std::string named = other.file("new.toml");
    // Saving with --config creates the named file even though it does not exist yet.
    ASSERT_EQ(parse({"--config", named.c_str(), "--windowed", "--save-config"}), 0);
    ASSERT_EQ(parse({"--config", named.c_str()}), app::kRunTheShow);
    EXPECT_EQ(core::appSettings.fullScreen, 0);

    // A misspelt key in the default file must make the next run fail.
    testsupport::writeFileText(path, "resolutoin = \"800x600\"\n");
    // Called again because this part calls parseCommandLine directly and not through parse, which
    // would set the environment itself.
    configHome();
    core::resetAppSettings();
    const char* args[] = {"glimmerwake"};
    testing::internal::CaptureStderr();
    // An unknown key is a usage error, and the message names both the config file and the key.
    EXPECT_EQ(app::parseCommandLine(1, args), 2);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("config file"), std::string::npos) << err;
    EXPECT_NE(err.find("resolutoin"), std::string::npos) << err;
    // The broken file is removed so that later tests using the same config folder do not read it.
    std::filesystem::remove(path);
    core::resetAppSettings();
}

}  // namespace
