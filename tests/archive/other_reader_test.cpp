// Archives from the writer, extracted by an independent RAR reader (unar, a
// Debian package installed with the test dependencies): every method, solid
// and not, with and without a password, must come out byte for byte. Skipped
// where unar is not installed.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "archive/writer_archive.h"
#include "tests/support/test_data.h"

namespace {

namespace fs = std::filesystem;
using writertest::Bytes;

// The first unar on PATH, "" when there is none.
std::string findUnar() {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        std::string candidate = dir + "/unar";
        if (!dir.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

// Runs a program with arguments (no shell), its output to a file; the exit status.
int runProgram(const std::vector<std::string>& argv, const std::string& outputFile) {
    pid_t pid = fork();
    if (pid == 0) {
        std::FILE* out = std::freopen(outputFile.c_str(), "w", stdout);
        if (out) dup2(fileno(stdout), 2);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Bytes readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(OtherReader, ExtractsWhatTheWriterWrites) {
    const std::string unar = findUnar();
    if (unar.empty()) GTEST_SKIP() << "unar is not installed";
    char name[] = "/tmp/gw-other-reader-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    const fs::path dir = name;

    // Contents that take every coder: text and binary (LZ), PCM (audio mode),
    // long-range repeats, and the empty and one-byte edge cases. Several
    // lengths of text, so streams end at different bit positions.
    struct Entry {
        std::string name;  // in the archive, below data\ (unar writes data/...)
        Bytes data;
    };
    std::vector<Entry> entries = {
        {"empty.bin", {}},
        {"one.bin", {0x41}},
        {"text\\readme.txt", writertest::makeText(150 * 1024, 31)},
        {"text\\short.txt", writertest::makeText(1999, 32)},
        {"text\\odd.txt", writertest::makeText(40 * 1024 + 7, 33)},
        {"objects\\program.bin", writertest::makeBinary(300 * 1024, 34)},
        {"music\\tune.wav", writertest::makePcmWave(60 * 1024, 35)},
        {"repeats.bin", writertest::makeLongRange(200 * 1024, 36)},
    };

    struct Case {
        const char* label;
        archive::PackMethod method;
        bool solid;
        const char* password;
    };
    const Case cases[] = {
        {"auto", archive::PackMethod::automatic, false, ""},
        {"lz", archive::PackMethod::lz, false, ""},
        {"audio", archive::PackMethod::audio, false, ""},
        {"store", archive::PackMethod::store, false, ""},
        {"solid", archive::PackMethod::automatic, true, ""},
        {"solid lz", archive::PackMethod::lz, true, ""},
        {"password", archive::PackMethod::automatic, false, "Open Sesame 2"},
        {"solid password", archive::PackMethod::audio, true, "Open Sesame 2"},
    };
    int caseNumber = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const fs::path archivePath = dir / ("case" + std::to_string(caseNumber) + ".rar");
        const fs::path outDir = dir / ("out" + std::to_string(caseNumber));
        ++caseNumber;

        std::FILE* out = std::fopen(archivePath.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        archive::ArchiveWriter writer;
        archive::ArchiveOptions options;
        options.solid = c.solid;
        options.password = c.password;
        archive::EntryOptions entryOptions;
        entryOptions.method = c.method;
        std::string error;
        bool ok = writer.begin(out, options, &error);
        for (const Entry& e : entries)
            ok = ok && writer.addEntry("data\\" + e.name, e.data.data(), e.data.size(), entryOptions, nullptr, &error);
        ok = ok && writer.finish(&error);
        std::fclose(out);
        ASSERT_TRUE(ok) << error;

        std::vector<std::string> argv = {unar, "-q", "-o", outDir.string()};
        if (c.password[0]) argv.insert(argv.end(), {"-p", c.password});
        argv.push_back(archivePath.string());
        const std::string log = (dir / "unar.log").string();
        int status = runProgram(argv, log);
        std::ifstream logStream(log);
        std::stringstream logText;
        logText << logStream.rdbuf();
        EXPECT_EQ(status, 0) << logText.str();
        for (const Entry& e : entries) {
            std::string relative = "data/" + e.name;
            for (char& ch : relative)
                if (ch == '\\') ch = '/';
            EXPECT_TRUE(readFile(outDir / relative) == e.data) << relative;
        }
    }
    fs::remove_all(dir);
}

}  // namespace
