// glimmerwake-archive's reading subcommands, run as a program: exit status,
// what they print, and extract's refusal to write outside its folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "archive/crc32.h"
#include "tests/support/archive_fixture.h"
#include "tests/support/rar_manifest.h"

namespace {

using namespace archivetest;

std::string toolPath() { return std::string(GW_BINARY_DIR) + "/tools/archive/glimmerwake-archive"; }

std::string quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

struct ToolRun {
    int status = -1;
    std::string out, err;
};

class Tool : public ::testing::Test {
protected:
    void SetUp() override {
        if (access(toolPath().c_str(), X_OK) != 0) GTEST_SKIP() << "tool not built: " << toolPath();
        char name[] = "/tmp/gw-archive-tool-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir = name;
    }
    void TearDown() override {
        if (!dir.empty()) std::system(("rm -rf " + quote(dir)).c_str());
    }
    ToolRun run(const std::vector<std::string>& args) {
        std::string cmd = quote(toolPath());
        for (const std::string& a : args) cmd += " " + quote(a);
        cmd += " >" + quote(dir + "/.out") + " 2>" + quote(dir + "/.err");
        ToolRun r;
        int raw = std::system(cmd.c_str());
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        r.out = readFile(dir + "/.out");
        r.err = readFile(dir + "/.err");
        return r;
    }
    std::string writeArchive(const std::string& name, const Bytes& bytes) {
        std::string path = dir + "/" + name;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return path;
    }
    std::string dir;
};

TEST_F(Tool, TestAndCatOnTheRealArchives) {
    std::vector<ManifestArchive> manifest = loadManifest();
    if (manifest.empty()) GTEST_SKIP() << "no test archives at " << testArchiveDir();
    for (const ManifestArchive& a : manifest) {
        std::string path = testArchiveDir() + "/" + a.file;
        bool allDecodable = true;
        for (const ManifestEntry& e : a.entries) allDecodable &= e.unpackVersion == 20 || e.method == 0x30;
        ToolRun t = run({"test", path, "-p", a.password});
        EXPECT_EQ(t.status, allDecodable ? 0 : 1) << a.file << "\n" << t.out << t.err;
        if (!a.password.empty()) {
            ToolRun noPassword = run({"test", path});
            EXPECT_EQ(noPassword.status, 1) << a.file;
            EXPECT_NE(noPassword.out.find("no password was given"), std::string::npos) << noPassword.out;
            // The password may come from the environment instead of the command line.
            setenv("GLIMMERWAKE_ARCHIVE_PASSWORD", a.password.c_str(), 1);
            ToolRun fromEnvironment = run({"test", path});
            unsetenv("GLIMMERWAKE_ARCHIVE_PASSWORD");
            EXPECT_EQ(fromEnvironment.status, allDecodable ? 0 : 1) << a.file << fromEnvironment.out;
        }
        const ManifestEntry& first = a.entries.front();
        if (first.unpackVersion == 20) {
            ToolRun c = run({"cat", path, first.name, "-p", a.password});
            EXPECT_EQ(c.status, 0) << a.file << c.err;
            EXPECT_EQ(archive::crc32Of(c.out.data(), c.out.size()), first.crc32) << a.file;
        }
        ToolRun l = run({"list", path});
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
    ToolRun c = run({"cat", path, "BAD.TXT", "-p", "s3cretPW"});
    EXPECT_EQ(c.status, 1);
    EXPECT_EQ(c.out, "bytes as stored");
    EXPECT_NE(c.err.find("CRC-32 mismatch"), std::string::npos) << c.err;
    ToolRun t = run({"test", path, "-p", "s3cretPW"});
    EXPECT_EQ(t.status, 1);
    EXPECT_NE(t.out.find("FAILED  bad.txt"), std::string::npos);
    EXPECT_NE(t.out.find("OK      good.txt"), std::string::npos);
    for (const ToolRun& r : {c, t}) EXPECT_EQ((r.out + r.err).find("s3cretPW"), std::string::npos);
    ToolRun missing = run({"cat", path, "none"});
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
    ToolRun r = run({"extract", path, "-o", out});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(readFile(out + "/ok/deeper/file.txt"), "good");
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
    std::ofstream(out + "/a.txt") << "old";
    mkdir((dir + "/elsewhere").c_str(), 0777);
    ASSERT_EQ(symlink((dir + "/elsewhere").c_str(), (out + "/link").c_str()), 0);

    ToolRun first = run({"extract", path, "-o", out});
    EXPECT_EQ(first.status, 1);
    EXPECT_EQ(readFile(out + "/a.txt"), "old");
    EXPECT_NE(first.err.find("use -f"), std::string::npos) << first.err;
    EXPECT_NE(access((dir + "/elsewhere/b.txt").c_str(), F_OK), 0) << "wrote through a link";

    ToolRun forced = run({"extract", path, "a.txt", "-o", out, "-f"});
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(readFile(out + "/a.txt"), "new");
}

}  // namespace
