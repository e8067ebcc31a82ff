// glimmerwake-archive's reading subcommands, run as a program: exit status,
// what they print, and extract's refusal to write outside its folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "archive/crc32.h"
#include "tests/support/archive_fixture.h"
#include "tests/support/rar_manifest.h"
#include "tests/support/test_files.h"

namespace {

using namespace archivetest;
using testsupport::ProgramRun;

std::string toolPath() { return std::string(GW_BINARY_DIR) + "/tools/archive/glimmerwake-archive"; }

class Tool : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(access(toolPath().c_str(), X_OK), 0)
            << toolPath() << " is not built; build the glimmerwake-archive target (gw_test_tools depends on it)";
    }
    ProgramRun run(const std::vector<std::string>& args, const testsupport::EnvChanges& env = {}) {
        std::vector<std::string> argv = {toolPath()};
        argv.insert(argv.end(), args.begin(), args.end());
        testsupport::RunOptions options;
        options.env = env;
        return testsupport::runProgram(argv, options);
    }
    std::string writeArchive(const std::string& name, const Bytes& bytes) {
        std::string path = folder.file(name);
        testsupport::writeFileBytes(path, bytes);
        return path;
    }
    testsupport::TempFolder folder;
    const std::string dir = folder.path();
};

TEST_F(Tool, TestAndCatOnTheRealArchives) {
    std::vector<ManifestArchive> manifest = loadManifest();
    ASSERT_FALSE(manifest.empty()) << "no test archives at " << testArchiveDir()
                                   << ": tests/data/rar is part of the project; restore it from git";
    for (const ManifestArchive& a : manifest) {
        std::string path = testArchiveDir() + "/" + a.file;
        bool allDecodable = true;
        for (const ManifestEntry& e : a.entries) allDecodable &= e.unpackVersion == 20 || e.method == 0x30;
        ProgramRun t = run({"test", path, "-p", a.password});
        EXPECT_EQ(t.status, allDecodable ? 0 : 1) << a.file << "\n" << t.out << t.err;
        if (!a.password.empty()) {
            ProgramRun noPassword = run({"test", path});
            EXPECT_EQ(noPassword.status, 1) << a.file;
            EXPECT_NE(noPassword.out.find("no password was given"), std::string::npos) << noPassword.out;
            // The password may come from the environment instead of the command line.
            ProgramRun fromEnvironment = run({"test", path}, {{"GLIMMERWAKE_ARCHIVE_PASSWORD", a.password}});
            EXPECT_EQ(fromEnvironment.status, allDecodable ? 0 : 1) << a.file << fromEnvironment.out;
        }
        const ManifestEntry& first = a.entries.front();
        if (first.unpackVersion == 20) {
            ProgramRun c = run({"cat", path, first.name, "-p", a.password});
            EXPECT_EQ(c.status, 0) << a.file << c.err;
            EXPECT_EQ(archive::crc32Of(c.out.data(), c.out.size()), first.crc32) << a.file;
        }
        ProgramRun l = run({"list", path});
        EXPECT_EQ(l.status, 0);
        EXPECT_NE(l.out.find(first.name), std::string::npos);
    }
}

TEST_F(Tool, DamagedEntriesFailAndPasswordsAreNeverPrinted) {
    ArchiveSpec spec;
    BlockSpec bad = storedEntry("bad.txt", toBytes("bytes as stored"));
    bad.dataCrc ^= 0x100;
    spec.blocks.push_back(bad);
    spec.blocks.push_back(storedEntry("good.txt", toBytes("fine")));
    std::string path = writeArchive("damaged.rar", buildArchive(spec));
    ProgramRun c = run({"cat", path, "BAD.TXT", "-p", "s3cretPW"});
    EXPECT_EQ(c.status, 1);
    EXPECT_EQ(c.out, "bytes as stored");
    EXPECT_NE(c.err.find("CRC-32 mismatch"), std::string::npos) << c.err;
    ProgramRun t = run({"test", path, "-p", "s3cretPW"});
    EXPECT_EQ(t.status, 1);
    EXPECT_NE(t.out.find("FAILED  bad.txt"), std::string::npos);
    EXPECT_NE(t.out.find("OK      good.txt"), std::string::npos);
    for (const ProgramRun& r : {c, t}) EXPECT_EQ((r.out + r.err).find("s3cretPW"), std::string::npos);
    ProgramRun missing = run({"cat", path, "none"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("no such entry"), std::string::npos);
}

TEST_F(Tool, ExtractStaysInsideItsFolder) {
    ArchiveSpec spec;
    for (const char* name : {"..\\escape.txt", "/abs.txt", "\\abs2.txt", "C:\\drive.txt", "sub\\..\\..\\up.txt"})
        spec.blocks.push_back(storedEntry(name, toBytes("evil")));
    spec.blocks.push_back(storedEntry("ok\\deeper\\file.txt", toBytes("good")));
    std::string path = writeArchive("traversal.rar", buildArchive(spec));
    std::string out = dir + "/out";
    ProgramRun r = run({"extract", path, "-o", out});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(testsupport::readFileText(out + "/ok/deeper/file.txt"), "good");
    for (const char* escaped : {"/escape.txt", "/up.txt", "/out/abs.txt", "/out/drive.txt"})
        EXPECT_NE(access((dir + escaped).c_str(), F_OK), 0) << escaped;
    EXPECT_NE(access("/abs.txt", F_OK), 0);
    size_t refusals = 0;
    for (size_t p = r.err.find("refused"); p != std::string::npos; p = r.err.find("refused", p + 1)) ++refusals;
    EXPECT_EQ(refusals, 5u) << r.err;
}

TEST_F(Tool, ExtractNeverOverwritesWithoutForceNorFollowsLinks) {
    ArchiveSpec spec;
    spec.blocks.push_back(storedEntry("a.txt", toBytes("new")));
    spec.blocks.push_back(storedEntry("link\\b.txt", toBytes("through a link")));
    std::string path = writeArchive("plain.rar", buildArchive(spec));
    std::string out = dir + "/out";
    mkdir(out.c_str(), 0777);
    testsupport::writeFileText(out + "/a.txt", "old");
    mkdir((dir + "/elsewhere").c_str(), 0777);
    ASSERT_EQ(symlink((dir + "/elsewhere").c_str(), (out + "/link").c_str()), 0);

    ProgramRun first = run({"extract", path, "-o", out});
    EXPECT_EQ(first.status, 1);
    EXPECT_EQ(testsupport::readFileText(out + "/a.txt"), "old");
    EXPECT_NE(first.err.find("use -f"), std::string::npos) << first.err;
    EXPECT_NE(access((dir + "/elsewhere/b.txt").c_str(), F_OK), 0) << "wrote through a link";

    ProgramRun forced = run({"extract", path, "a.txt", "-o", out, "-f"});
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(testsupport::readFileText(out + "/a.txt"), "new");
}

}  // namespace
