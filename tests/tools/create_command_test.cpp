// glimmerwake-archive create, run as a program: entry names, the per-entry
// method choice, solid and encrypted archives read back by the show's lookup,
// and the failures that must leave no archive behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "tests/support/programs.h"
#include "tests/support/test_data.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ProgramRun;
using testsupport::Bytes;

// Same program as the reading tests; every run here goes through its create subcommand.
std::string toolPath() { return std::string(testsupport::kArchiveToolProgram); }

class CreateCommand : public testing::Test {
protected:
    void SetUp() override {
        // Stops each test before its body when the program is missing or not executable.
        ASSERT_EQ(access(toolPath().c_str(), X_OK), 0)
            << toolPath() << " is not built; build the glimmerwake-archive target (gw_test_tools depends on it)";
    }
    // Runs the tool's create in dir.
    ProgramRun run(const std::vector<std::string>& args, const testsupport::EnvChanges& env = {}) {
        // create is inserted before the arguments and dir becomes the working folder, so relative
        // names like "in/one.txt" and archive names like "data.dat" resolve inside the temporary
        // folder.
        std::vector<std::string> argv = {toolPath(), "create"};
        argv.insert(argv.end(), args.begin(), args.end());
        testsupport::RunOptions options;
        options.workingDir = dir;
        options.env = env;
        return testsupport::runProgram(argv, options);
    }
    void writeFile(const std::string& relative, const Bytes& bytes) {
        // Missing parent folders are created first, so a relative name such as
        // "assets/layers/notes.txt" builds its whole tree.
        fs::path path = fs::path(dir) / relative;
        fs::create_directories(path.parent_path());
        testsupport::writeFileBytes(path.string(), bytes);
    }
    // The entry as the show fetches it; empty optional-like flag through ok.
    Bytes fetch(const std::string& archiveName, const std::string& entry, const char* password, bool* ok) {
        uint8_t* data = nullptr;
        uint32_t size = 0;
        *ok = archive::fetchArchiveFile(&data, &size, entry.c_str(), (dir + "/" + archiveName).c_str(), password) == 1;
        Bytes bytes(data, data + size);
        std::free(data);
        return bytes;
    }
    testsupport::TempFolder folder;
    const std::string dir = folder.path();
};

Bytes randomBytes(size_t n, uint32_t seed) {
    // A fixed seed makes the bytes the same on every run; each byte is the low eight bits of one
    // generator output.
    std::mt19937 rng(seed);
    Bytes b(n);
    for (uint8_t& v : b) v = uint8_t(rng());
    return b;
}

TEST_F(CreateCommand, NamesMethodsAndReadingBack) {
    const Bytes picture = randomBytes(50000, 1);  // like a JPEG: packing does not pay
    const Bytes text = testsupport::makeText(60000, 2);
    const Bytes sound = testsupport::makePcmWave(40000, 3);
    const Bytes empty;
    writeFile("assets/layers/BG_layer_3.jpg", picture);
    writeFile("assets/layers/notes.txt", text);
    writeFile("assets/music/tune.wav", sound);
    writeFile("assets/empty.bin", empty);

    // -C makes the named folders relative to assets, and --prefix puts "data\" in front of every
    // entry name, as the expected names below show.
    ProgramRun r = run({"data.dat", "layers", "music", "empty.bin", "-C", "assets", "--prefix", "data\\"});
    ASSERT_EQ(r.status, 0) << r.err;
    // A clean run writes nothing to stderr.
    EXPECT_EQ(r.err, "");
    // One line per entry with the method chosen, folders in name order.
    std::istringstream lines(r.out);
    std::string line;
    std::vector<std::pair<std::string, std::string>> reported;  // method, name
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string method, size, arrow, packed, percent, name;
        // Only lines of six words whose third is "->" are entries (method, size, arrow, packed
        // size, percent, name); summary and other lines fail the check and are skipped.
        if (words >> method >> size >> arrow >> packed >> percent >> name && arrow == "->")
            reported.emplace_back(method, name);
    }
    // The expected methods follow the content: random bytes are stored, text gets lz, the PCM wave
    // gets audio and the empty file is stored.
    std::vector<std::pair<std::string, std::string>> expected = {{"store", "data\\layers\\BG_layer_3.jpg"},
                                                                 {"lz", "data\\layers\\notes.txt"},
                                                                 {"audio", "data\\music\\tune.wav"},
                                                                 {"store", "data\\empty.bin"}};
    EXPECT_EQ(reported, expected) << r.out;

    bool ok = false;
    EXPECT_EQ(fetch("data.dat", "data\\layers\\BG_layer_3.jpg", nullptr, &ok), picture);
    EXPECT_TRUE(ok);
    // Reading back accepts forward slashes and any letter case in the name, as this lookup and the
    // next show.
    EXPECT_EQ(fetch("data.dat", "data/layers/notes.txt", nullptr, &ok), text);
    EXPECT_TRUE(ok);
    EXPECT_EQ(fetch("data.dat", "DATA\\MUSIC\\TUNE.WAV", nullptr, &ok), sound);
    EXPECT_TRUE(ok);
    EXPECT_EQ(fetch("data.dat", "data\\empty.bin", nullptr, &ok), empty);
    EXPECT_TRUE(ok);
}

TEST_F(CreateCommand, SolidEncryptedEveryMethod) {
    const Bytes text = testsupport::makeText(120000, 4);
    const Bytes sound = testsupport::makePcmWave(30000, 5);
    writeFile("a/text.txt", text);
    writeFile("a/sound.wav", sound);
    for (const char* method : {"store", "lz", "audio", "auto"}) {
        SCOPED_TRACE(method);
        // --solid, a password with a space, the method under trace and --level 2 are combined for
        // each method, auto included.
        ProgramRun r = run({"s.dat", "a", "--solid", "-p", "pass word", "--method", method, "--level", "2", "-q"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "");  // --quiet
        std::string bytes = testsupport::readFileText(dir + "/s.dat");
        // Guards the byte index below: the archive must be longer than twelve bytes.
        ASSERT_GT(bytes.size(), 12u);
        EXPECT_EQ(uint8_t(bytes[10]), 0x08);  // the main header's solid flag
        bool ok = false;
        EXPECT_EQ(fetch("s.dat", "a\\sound.wav", "pass word", &ok), sound);
        EXPECT_TRUE(ok);
        EXPECT_EQ(fetch("s.dat", "a\\text.txt", "pass word", &ok), text);
        EXPECT_TRUE(ok);
        // Only the bytes are compared for the wrong password; ok is not checked.
        Bytes wrong = fetch("s.dat", "a\\text.txt", "other", &ok);
        EXPECT_NE(wrong, text);
    }
    // --channels 4 with the audio method must still give the wave back exactly.
    ProgramRun r = run({"c.dat", "a/sound.wav", "--method", "audio", "--channels", "4"});
    ASSERT_EQ(r.status, 0) << r.err;
    bool ok = false;
    EXPECT_EQ(fetch("c.dat", "a\\sound.wav", nullptr, &ok), sound);

    // The password may come from the environment, out of the process list; -p '' means none.
    const testsupport::EnvChanges passwordInEnvironment = {{"GLIMMERWAKE_ARCHIVE_PASSWORD", "from env"}};
    // Without -p the password comes from the environment and the tool names the variable on
    // stderr; an explicit -p '' overrides it, so n.dat opens with no password.
    ProgramRun fromEnvironment = run({"e.dat", "a/text.txt"}, passwordInEnvironment);
    ProgramRun explicitNone = run({"n.dat", "a/text.txt", "-p", ""}, passwordInEnvironment);
    ASSERT_EQ(fromEnvironment.status, 0) << fromEnvironment.err;
    EXPECT_NE(fromEnvironment.err.find("GLIMMERWAKE_ARCHIVE_PASSWORD"), std::string::npos);
    EXPECT_EQ(fetch("e.dat", "a\\text.txt", "from env", &ok), text);
    EXPECT_TRUE(ok);
    ASSERT_EQ(explicitNone.status, 0) << explicitNone.err;
    EXPECT_EQ(fetch("n.dat", "a\\text.txt", nullptr, &ok), text);
    EXPECT_TRUE(ok);
}

TEST_F(CreateCommand, FailuresLeaveNoArchive) {
    writeFile("in/one.txt", {'1'});
    // One.TXT differs from one.txt only in case, which create treats as the same entry.
    writeFile("in/One.TXT", {'2'});
    writeFile("in/two.txt", {'3'});
    writeFile("old.dat", {'o', 'l', 'd'});
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* message;  // a part of standard error
    };
    // Status 2 marks bad command lines (unknown method, channel count, level, no input file) and
    // status 1 failures found while working; every case targets old.dat.
    const std::vector<Case> cases = {
        {{"old.dat", "in/two.txt", "missing.txt"}, 1, "missing.txt: No such file"},
        {{"old.dat", "in/one.txt", "in/One.TXT"}, 1, "name the same entry"},
        {{"old.dat", "../outside.txt"}, 1, "cannot contain '..'"},
        {{"old.dat", "in/two.txt", "-p", std::string(255, 'p')}, 1, "password is longer"},
        {{"old.dat", "in/two.txt", "--method", "zip"}, 2, "zip"},
        {{"old.dat", "in/two.txt", "--channels", "5"}, 2, "channels"},
        {{"old.dat", "in/two.txt", "--level", "0"}, 2, "level"},
        {{"old.dat"}, 2, "FILE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        ProgramRun r = run(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // After each failure old.dat still holds "old", so none of these runs replaced the
        // archive.
        EXPECT_EQ(testsupport::readFileText(dir + "/old.dat"), "old");  // untouched
    }
    // No temporary ".tmp-" file may remain in dir after the failed runs.
    for (const auto& entry : fs::directory_iterator(dir))
        EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
}

TEST_F(CreateCommand, ReplacesTheArchiveAndLeavesItselfOut) {
    writeFile("two.txt", {'3'});
    ASSERT_EQ(run({"x.dat", "two.txt"}).status, 0);
    // Adding "." includes x.dat itself; create reports it as left out, and the new archive holds
    // two.txt but no x.dat entry.
    ProgramRun r = run({"x.dat", "."});  // x.dat is in the folder being added
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("left out"), std::string::npos) << r.err;
    bool ok = false;
    EXPECT_EQ(fetch("x.dat", "two.txt", nullptr, &ok), Bytes{'3'});
    EXPECT_TRUE(ok);
    fetch("x.dat", "x.dat", nullptr, &ok);
    EXPECT_FALSE(ok);
    struct stat st {};
    ASSERT_EQ(stat((dir + "/x.dat").c_str(), &st), 0);
    // umask can only be read by setting it, so it is set to 0 and restored at once; with a mask of
    // 022 the expected mode is 0644.
    mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);  // as any new file, not the temporary file's 0600
}

TEST_F(CreateCommand, RefusesNamesExtractRefusesAndReplacesArchivesCarefully) {
    writeFile("a.txt", testsupport::makeText(100, 1));
    // Each prefix gives names that extract refuses: parent steps, a root path and a drive letter;
    // the archive must then not be created at all.
    for (const char* prefix : {"..\\..\\", "/etc/", "C:"}) {
        ProgramRun r = run({"p.dat", "a.txt", "--prefix", prefix});
        EXPECT_EQ(r.status, 1) << prefix;
        EXPECT_NE(r.err.find("names that extract refuses"), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(dir + "/p.dat")) << prefix;
    }

    // A replaced archive keeps its permissions.
    ASSERT_EQ(run({"m.dat", "a.txt", "-q"}).status, 0);
    // After chmod to 0600, a second create over m.dat must keep 0600 rather than the mode of a new
    // file.
    ASSERT_EQ(chmod((dir + "/m.dat").c_str(), 0600), 0);
    ASSERT_EQ(run({"m.dat", "a.txt", "-q"}).status, 0);
    struct stat st {};
    ASSERT_EQ(stat((dir + "/m.dat").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A symbolic link is not replaced by a plain file.
    ASSERT_EQ(symlink("m.dat", (dir + "/link.dat").c_str()), 0);
    ProgramRun linked = run({"link.dat", "a.txt", "-q"});
    EXPECT_EQ(linked.status, 1);
    EXPECT_NE(linked.err.find("symbolic link"), std::string::npos) << linked.err;
    // lstat examines the link itself, so S_ISLNK shows the link was left in place.
    ASSERT_EQ(lstat((dir + "/link.dat").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));

    // A temporary file left by a run that was killed (its process is gone) is
    // removed by the next run; one of a live process is left alone.
    pid_t child = fork();
    if (child == 0) _exit(0);
    ASSERT_GT(child, 0);
    waitpid(child, nullptr, 0);
    // Temporary files are named as the archive plus ".tmp-" and a process id; the next create on
    // m.dat removes the dead one and keeps the live one.
    std::string dead = dir + "/m.dat.tmp-" + std::to_string(child);
    std::string live = dir + "/m.dat.tmp-" + std::to_string(getpid());
    testsupport::writeFileText(dead, "left by a killed run");
    testsupport::writeFileText(live, "being written");
    ProgramRun cleaned = run({"m.dat", "a.txt", "-q"});
    EXPECT_EQ(cleaned.status, 0) << cleaned.err;
    EXPECT_FALSE(fs::exists(dead));
    EXPECT_TRUE(fs::exists(live));
}

}  // namespace
