// The config file as the command line reads and saves it: what it may hold
// and how a problem in it is reported, the command line winning over it, a
// file that is not one (a FIFO, a device) refused at once, and saving that
// keeps the user's own lines and never leaves a broken or half-written file.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "core/settings.h"
#include "core/show_options.h"
#include "tests/support/test_files.h"

namespace {

struct Outcome {
    int status = 0;
    std::string out;
    std::string err;
};

// A config folder of the test's own: the default file is <it>/glimmerwake/config.toml.
const testsupport::TempFolder& configHome() {
    static const testsupport::TempFolder folder;
    setenv("XDG_CONFIG_HOME", folder.path().c_str(), 1);
    std::filesystem::create_directories(folder.path() + "/glimmerwake");
    return folder;
}

std::string defaultConfig() { return configHome().path() + "/glimmerwake/config.toml"; }

Outcome parse(std::vector<std::string> args) {
    configHome();
    args.insert(args.begin(), "glimmerwake");
    std::vector<const char*> argv;
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    core::resetAppSettings();
    app::commandLine = app::CommandLine{};
    core::showOptions = core::ShowOptions{};
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Outcome outcome;
    outcome.status = app::parseCommandLine(static_cast<int>(argv.size()), argv.data());
    outcome.out = testing::internal::GetCapturedStdout();
    outcome.err = testing::internal::GetCapturedStderr();
    return outcome;
}

// parse() with the config file holding text.
Outcome parseWith(const std::string& text, std::vector<std::string> args) {
    testsupport::writeFileText(defaultConfig(), text);
    Outcome outcome = parse(args);
    std::filesystem::remove(defaultConfig());
    return outcome;
}

std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    return names;
}

struct BadFileCase {
    const char* title;
    const char* text;
    const char* error;  // the whole message after "error: ", with FILE for the file's path
};

class BadConfigFile : public ::testing::TestWithParam<BadFileCase> {};

// Each problem is a usage error naming the file, the line and what to write instead.
TEST_P(BadConfigFile, IsOneLineNamingFileAndLine) {
    const BadFileCase& c = GetParam();
    const Outcome outcome = parseWith(c.text, {});
    EXPECT_EQ(outcome.status, 2);
    std::string expected = std::string("glimmerwake: error: config file FILE") + c.error + "; run with --help\n";
    expected.replace(expected.find("FILE"), 4, defaultConfig());
    EXPECT_EQ(outcome.err, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Problems, BadConfigFile,
    ::testing::Values(
        BadFileCase{"MisspeltKey", "# mine\nresolutoin = \"800x600\"\n",
                    ":2: unknown key 'resolutoin'; did you mean resolution?"},
        BadFileCase{"FarFromAnyKey", "colour = \"red\"\n",
                    ":1: unknown key 'colour'; keys are the long option names (see --help)"},
        BadFileCase{"DuplicateKey", "windowed = true\nmute = true\nwindowed = false\n",
                    ":3: windowed is set twice; keep one of its lines"},
        BadFileCase{"BareWordForAFlag", "windowed = yes\n", ":1: windowed takes true or false, not yes"},
        BadFileCase{"QuotedWordForAFlag", "mute = \"yes\"\n", ":1: mute takes true or false"},
        BadFileCase{"UnquotedValue", "resolution = 800x600\n",
                    ":1: resolution takes its value in quotes: resolution = \"800x600\""},
        BadFileCase{"List", "data-dir = [\"a\", \"b\"]\n", ":1: data-dir takes one value, not a list"},
        BadFileCase{"Section", "[window]\nwindowed = true\n",
                    ":1: 'window' is a section or dotted key; the file has none: one `option = value` a line, the "
                    "option's long name as the key"},
        BadFileCase{"PairThatExcludesItself", "windowed = true\nfullscreen = true\n",
                    ":2: fullscreen excludes windowed (line 1); keep one of them"},
        BadFileCase{"ValueTheOptionRefuses", "quality = \"low\"\nshow = \"director\"\n",
                    ":2: --show: director not in {original,remix}"},
        BadFileCase{"ValueTheChecksRefuse", "end = 5\nstart = 10\n", ":1: --end: must be later than --start"}),
    [](const ::testing::TestParamInfo<BadFileCase>& param) { return std::string(param.param.title); });

// What the command line gives wins, also over a file option it excludes; the
// file's capture options apply to captures only. The fixtures are the files a
// bad-input campaign found each fault with.
TEST(ConfigFile, CommandLineWinsAndFileOptionsApplyWhereTheyCan) {
    const std::string windowed = testsupport::badInputPath("config-windowed.toml");
    ASSERT_EQ(parse({"--config", windowed}).status, app::kRunTheShow);
    EXPECT_EQ(core::appSettings.fullScreen, 0);
    ASSERT_EQ(parse({"--config", windowed, "--fullscreen"}).status, app::kRunTheShow);
    EXPECT_EQ(core::appSettings.fullScreen, 1);

    // A segment of --jobs runs with --quiet: a saved verbose = true gives way.
    const std::string verbose = testsupport::badInputPath("config-verbose.toml");
    ASSERT_EQ(parse({"--config", verbose, "--quiet"}).status, app::kRunTheShow);
    EXPECT_EQ(core::runOptions.verbosity, 0);
    ASSERT_EQ(parse({"--config", verbose}).status, app::kRunTheShow);
    EXPECT_EQ(core::runOptions.verbosity, 2);

    ASSERT_EQ(parse({"--config", testsupport::badInputPath("config-comments-only.toml")}).status, app::kRunTheShow);
    EXPECT_TRUE(app::setupDialogWanted());
    ASSERT_EQ(parse({"--config", testsupport::badInputPath("config-hand-written.toml")}).status, app::kRunTheShow);
    EXPECT_STREQ(core::archivePassword(), "my-own-password");
    EXPECT_EQ(core::appSettings.textureQuality, 2);

    // fps = 25 and loop = true: each where it applies, never an error where it does not.
    const std::string both = "fps = 25\nloop = true\n";
    ASSERT_EQ(parseWith(both, {"--windowed"}).status, app::kRunTheShow);
    EXPECT_TRUE(core::showOptions.loop);
    EXPECT_EQ(core::showOptions.fps, 30u);
    ASSERT_EQ(parseWith(both, {"--frames", "out"}).status, app::kRunTheShow);
    EXPECT_EQ(core::showOptions.fps, 25u);
    EXPECT_FALSE(core::showOptions.loop);
    // The command line's own misuse is still an error.
    EXPECT_EQ(parseWith(both, {"--fps", "20"}).status, 2);

    // Authoring settings in the file give way to a run they do not fit.
    ASSERT_EQ(parseWith("start = 20000\nloop = true\nmute = true\n", {"--check"}).status, app::kRunTheShow);
    EXPECT_TRUE(app::commandLine.check);
    EXPECT_EQ(core::showOptions.startMs, 0u);
    EXPECT_TRUE(core::runOptions.mute) << "what fits is kept";
    ASSERT_EQ(parseWith("start = 20000\n", {"--end", "5000"}).status, app::kRunTheShow);
    EXPECT_EQ(core::showOptions.startMs, 0u);
    EXPECT_EQ(core::showOptions.endMs, 5000u);
}

// A file that is no file of options is refused at once: a FIFO or a device
// would be read forever. --help and --version do not read the file at all.
TEST(ConfigFile, FifoDeviceFolderAndHugeFilesAreRefused) {
    ASSERT_EQ(::mkfifo(defaultConfig().c_str(), 0600), 0);
    Outcome outcome = parse({});
    EXPECT_EQ(outcome.status, 2);
    EXPECT_NE(outcome.err.find(defaultConfig() + ": is a FIFO (named pipe), not a file of options"), std::string::npos)
        << outcome.err;
    EXPECT_EQ(parse({"--help"}).status, 0);
    EXPECT_EQ(parse({"--version"}).status, 0);
    std::filesystem::remove(defaultConfig());

    outcome = parse({"--config", "/dev/zero"});
    EXPECT_EQ(outcome.status, 2);
    EXPECT_NE(outcome.err.find("/dev/zero: is a device or special file"), std::string::npos) << outcome.err;
    EXPECT_NE(parse({"--config", configHome().path()}).err.find("is a folder"), std::string::npos);

    outcome = parseWith("# " + std::string(70000, 'x') + "\n", {});
    EXPECT_EQ(outcome.status, 2);
    EXPECT_NE(outcome.err.find("is larger than 64 KiB"), std::string::npos) << outcome.err;
}

// Saving changes only the lines of the keys it saves: the value in place
// (a comment after it stays), a key the saved option excludes goes, a new
// key is added at the end; the password is never written.
TEST(ConfigFile, SavingKeepsTheUsersLines) {
    const std::string path = defaultConfig();
    std::filesystem::copy_file(testsupport::badInputPath("config-hand-written.toml"), path,
                               std::filesystem::copy_options::overwrite_existing);
    ASSERT_EQ(parse({"--windowed", "--quality", "high", "--archive-password", "other", "--save-config"}).status, 0);
    EXPECT_EQ(testsupport::readFileText(path),
              "# my notes: keep the password here\n"
              "archive-password = \"my-own-password\"\n"
              "quality = \"high\"\n"
              "windowed = true\n");

    testsupport::writeFileText(path,
                               "# top\n"
                               "data-dir = \"/srv/ünï/shów\"   # where the show lives\n"
                               "verbose = true # loud\n"
                               "windowed = true\n"
                               "# end");
    ASSERT_EQ(parse({"--data-dir", "/srv/x", "--fullscreen", "-q", "--save-config"}).status, 0);
    EXPECT_EQ(testsupport::readFileText(path),
              "# top\n"
              "data-dir = \"/srv/x\"   # where the show lives\n"
              "# end\n"
              "fullscreen = true\n"
              "quiet = true\n");
    ASSERT_EQ(parse({}).status, app::kRunTheShow);
    EXPECT_EQ(core::runOptions.dataDir, "/srv/x");
    EXPECT_EQ(core::runOptions.verbosity, 0);
    // A flag given a value saves that value, and then excludes nothing.
    ASSERT_EQ(parse({"--quiet=false", "--save-config"}).status, 0);
    EXPECT_EQ(testsupport::readFileText(path),
              "# top\n"
              "data-dir = \"/srv/x\"   # where the show lives\n"
              "# end\n"
              "fullscreen = true\n"
              "quiet = false\n");
    std::filesystem::remove(path);
}

// Every value a file can hold reads back as it was given; the rest is refused
// with the reason, and the file is left as it was.
TEST(ConfigFile, SavedValuesReadBackTheSameOrAreRefused) {
    const std::string path = defaultConfig();
    for (const std::string value : {"it's \"quoted\"", "C:\\back\\slash\\", "# not a comment", "ünï cödé",
                                    "tab\there", "-leading-dash", "a = b", "'''"}) {
        ASSERT_EQ(parse({"--data-dir=" + value, "--save-config"}).status, 0) << value;
        ASSERT_EQ(parse({}).status, app::kRunTheShow) << testsupport::readFileText(path);
        EXPECT_EQ(core::runOptions.dataDir, value) << testsupport::readFileText(path);
    }
    const std::string before = testsupport::readFileText(path);
    struct Refused {
        std::string value;
        const char* reason;
    };
    for (const Refused& r : {Refused{"d\nrecord = \"x.mp4\"\n#", "holds a line break"},
                             Refused{"carriage\rreturn", "holds a line break"},
                             Refused{"bell\a", "holds a control character"},
                             Refused{"latin1 \xe9", "is not UTF-8 text"}}) {
        const Outcome outcome = parse({"--data-dir", r.value, "--save-config"});
        EXPECT_EQ(outcome.status, 2);
        EXPECT_NE(outcome.err.find("the value of --data-dir " + std::string(r.reason)), std::string::npos)
            << outcome.err;
        EXPECT_EQ(testsupport::readFileText(path), before);
    }
    std::filesystem::remove(path);
}

// Nothing is written after a usage error or for an option of one capture.
TEST(ConfigFile, RefusedSavesLeaveNoFile) {
    const testsupport::TempFolder folder;
    const std::string path = folder.file("new.toml");
    EXPECT_EQ(parse({"--config", path, "--resolution", "bogus", "--save-config"}).status, 2);
    const Outcome outcome = parse({"--config", path, "--frames", "out", "--fps", "25", "--save-config"});
    EXPECT_EQ(outcome.status, 2);
    EXPECT_NE(outcome.err.find("--frames is not saved: it only applies to one capture"), std::string::npos)
        << outcome.err;
    EXPECT_EQ(parse({"--config", path, "--check", "--save-config"}).status, 2);
    EXPECT_TRUE(filesIn(folder.path()).empty());
    EXPECT_EQ(parse({"--config", path, "--mute", "--save-config"}).status, 0) << "a new file named by --config";
    EXPECT_EQ(filesIn(folder.path()), std::vector<std::string>{"new.toml"});
}

// A symbolic link is refused, whether it points at a file or at nothing: its
// target is not changed or created and the link stays.
TEST(ConfigFile, SavingRefusesALink) {
    const testsupport::TempFolder folder;
    const std::string target = folder.file("real.toml");
    testsupport::writeFileText(target, "# only comments\n");
    for (const std::string& pointsAt : {target, folder.file("missing.toml")}) {
        std::filesystem::remove(defaultConfig());
        std::filesystem::create_symlink(pointsAt, defaultConfig());
        const Outcome outcome = parse({"--windowed", "--save-config"});
        EXPECT_EQ(outcome.status, 1);
        EXPECT_NE(outcome.err.find("is a symbolic link, which --save-config neither writes through nor replaces"),
                  std::string::npos)
            << outcome.err;
        EXPECT_TRUE(std::filesystem::is_symlink(defaultConfig()));
    }
    EXPECT_EQ(testsupport::readFileText(target), "# only comments\n");
    EXPECT_FALSE(std::filesystem::exists(folder.file("missing.toml")));
    std::filesystem::remove(defaultConfig());
}

// A full disk (here: a file size limit, which fails the write the same way)
// leaves the old file whole and no temporary behind; the file keeps its mode.
TEST(ConfigFile, FailedWriteLeavesTheOldFileWhole) {
    const std::string path = defaultConfig();
    const std::string old = "# mine\nwindowed = true\n";
    testsupport::writeFileText(path, old);
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{64, 64};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        _exit(parse({"--data-dir", std::string(200, 'd'), "--save-config"}).status);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(testsupport::readFileText(path), old);
    EXPECT_EQ(filesIn(configHome().path() + "/glimmerwake"), std::vector<std::string>{"config.toml"});

    ASSERT_EQ(parse({"--data-dir", "d", "--save-config"}).status, 0);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(filesIn(configHome().path() + "/glimmerwake"), std::vector<std::string>{"config.toml"});
    std::filesystem::remove(path);
}

}  // namespace
