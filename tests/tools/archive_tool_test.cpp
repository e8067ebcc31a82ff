// glimmerwake-archive's reading subcommands, run as a program: exit status,
// what they print, and extract's refusal to write outside its folder.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/crc32.h"
#include "tests/support/programs.h"
#include "tests/support/archive_fixture.h"
#include "tests/support/rar_manifest.h"
#include "tests/support/test_files.h"

namespace {

using namespace testsupport;
using testsupport::ProgramRun;

std::string toolPath() { return std::string(testsupport::kArchiveToolProgram); }

class Tool : public ::testing::Test {
protected:
    void SetUp() override {
        // Asserting in SetUp ends each test before its body when the program is missing or not
        // executable, so no test reports a confusing failure from a program that never ran.
        ASSERT_EQ(access(toolPath().c_str(), X_OK), 0)
            << toolPath() << " is not built; build the glimmerwake-archive target (gw_test_tools depends on it)";
    }
    // Puts the tool path in front of the arguments and passes env through; the other RunOptions
    // stay at their defaults, so unlike the create tests no working folder is set here.
    ProgramRun run(const std::vector<std::string>& args, const testsupport::EnvChanges& env = {}) {
        std::vector<std::string> argv = {toolPath()};
        argv.insert(argv.end(), args.begin(), args.end());
        testsupport::RunOptions options;
        options.env = env;
        return testsupport::runProgram(argv, options);
    }
    // Writes the bytes under the test's temporary folder and returns the full path, ready to hand
    // to the tool.
    std::string writeArchive(const std::string& name, const Bytes& bytes) {
        std::string path = folder.file(name);
        testsupport::writeFileBytes(path, bytes);
        return path;
    }
    // folder must stay declared before dir: members are initialised in declaration order, so
    // folder exists by the time dir reads its path, and swapping them would read the path of an
    // unconstructed folder.
    testsupport::TempFolder folder;
    const std::string dir = folder.path();
};

TEST_F(Tool, TestAndCatOnTheRealArchives) {
    std::vector<ManifestArchive> manifest = loadManifest();
    ASSERT_FALSE(manifest.empty()) << "no test archives at " << testArchiveDir()
                                   << ": tests/data/rar is part of the project; restore it from git";
    // Every archive in the manifest is tested, catted and listed, and each failure names the
    // archive file so one bad fixture is easy to find.
    for (const ManifestArchive& a : manifest) {
        std::string path = testArchiveDir() + "/" + a.file;
        bool allDecodable = true;
        // An archive counts as decodable only when every entry has unpack version 20 or method
        // 0x30; a single other entry makes test expected to exit 1 instead of 0.
        for (const ManifestEntry& e : a.entries) allDecodable &= e.unpackVersion == 20 || e.method == 0x30;
        // The manifest's password is passed with -p even when it is empty, as it is for archives
        // without one.
        ProgramRun t = run({"test", path, "-p", a.password});
        EXPECT_EQ(t.status, allDecodable ? 0 : 1) << a.file << "\n" << t.out << t.err;
        if (!a.password.empty()) {
            // For a protected archive, leaving out the password must fail with status 1 and say
            // why, whatever its entries' versions.
            ProgramRun noPassword = run({"test", path});
            EXPECT_EQ(noPassword.status, 1) << a.file;
            EXPECT_NE(noPassword.out.find("no password was given"), std::string::npos) << noPassword.out;
            // The password may come from the environment instead of the command line.
            ProgramRun fromEnvironment = run({"test", path}, {{"GLIMMERWAKE_ARCHIVE_PASSWORD", a.password}});
            EXPECT_EQ(fromEnvironment.status, allDecodable ? 0 : 1) << a.file << fromEnvironment.out;
        }
        // front() needs at least one entry, so every manifest archive must list one.
        const ManifestEntry& first = a.entries.front();
        // Only version 20 entries are catted; the CRC-32 of everything cat wrote to stdout must
        // equal the manifest's value, which checks the bytes and not just the status.
        if (first.unpackVersion == 20) {
            ProgramRun c = run({"cat", path, first.name, "-p", a.password});
            EXPECT_EQ(c.status, 0) << a.file << c.err;
            EXPECT_EQ(archive::crc32Of(c.out.data(), c.out.size()), first.crc32) << a.file;
        }
        // list runs without a password and must still succeed and name the first entry.
        ProgramRun l = run({"list", path});
        EXPECT_EQ(l.status, 0);
        EXPECT_NE(l.out.find(first.name), std::string::npos);
    }
}

TEST_F(Tool, DamagedEntriesFailAndPasswordsAreNeverPrinted) {
    ArchiveSpec spec;
    BlockSpec bad = storedEntry("bad.txt", toBytes("bytes as stored"));
    // Flipping one bit of the stored data CRC leaves the header readable but makes the entry's
    // check fail, while good.txt stays intact.
    bad.dataCrc ^= 0x100;
    spec.blocks.push_back(bad);
    spec.blocks.push_back(storedEntry("good.txt", toBytes("fine")));
    std::string path = writeArchive("damaged.rar", buildArchive(spec));
    // The entry is asked for as BAD.TXT, so the lookup has to match the name bad.txt regardless of
    // case to reach the CRC error.
    ProgramRun c = run({"cat", path, "BAD.TXT"});
    EXPECT_EQ(c.status, 1);
    EXPECT_EQ(c.out, "") << "cat wrote an entry that failed its check";
    EXPECT_NE(c.err.find("CRC-32 mismatch"), std::string::npos) << c.err;
    // The archive needs no password; the one given here is searched for in both runs' output
    // below.
    ProgramRun t = run({"test", path, "-p", "s3cretPW"});
    EXPECT_EQ(t.status, 1);
    EXPECT_NE(t.out.find("FAILED  bad.txt"), std::string::npos);
    EXPECT_NE(t.out.find("OK      good.txt"), std::string::npos);
    // Both stdout and stderr of cat and test are searched, and the password must appear in
    // neither.
    for (const ProgramRun& r : {c, t}) EXPECT_EQ((r.out + r.err).find("s3cretPW"), std::string::npos);
    // A name that matches no entry fails with status 1 rather than writing nothing and exiting 0.
    ProgramRun missing = run({"cat", path, "none"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("no such entry"), std::string::npos);
}

TEST_F(Tool, ExtractStaysInsideItsFolder) {
    ArchiveSpec spec;
    // Each of the five names points outside the output folder in a different way: a parent step, a
    // root slash, a root backslash, a drive letter and parent steps hidden after a subfolder.
    for (const char* name : {"..\\escape.txt", "/abs.txt", "\\abs2.txt", "C:\\drive.txt", "sub\\..\\..\\up.txt"})
        spec.blocks.push_back(storedEntry(name, toBytes("evil")));
    // A nested backslash name is legitimate and must become ok/deeper/file.txt under out, so
    // refusing the bad names does not stop the rest of the extraction.
    spec.blocks.push_back(storedEntry("ok\\deeper\\file.txt", toBytes("good")));
    std::string path = writeArchive("traversal.rar", buildArchive(spec));
    std::string out = dir + "/out";
    ProgramRun r = run({"extract", path, "-o", out});
    // Status 1 reports the refusals even though the good entry was written.
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(testsupport::readFileText(out + "/ok/deeper/file.txt"), "good");
    for (const char* escaped : {"/escape.txt", "/up.txt", "/out/abs.txt", "/out/drive.txt"})
        EXPECT_NE(access((dir + escaped).c_str(), F_OK), 0) << escaped;
    EXPECT_NE(access("/abs.txt", F_OK), 0);
    size_t refusals = 0;
    // Counts every occurrence of "refused" by restarting the search one byte past each hit; the
    // expected 5 is one per hostile name.
    for (size_t p = r.err.find("refused"); p != std::string::npos; p = r.err.find("refused", p + 1)) ++refusals;
    EXPECT_EQ(refusals, 5u) << r.err;
}

TEST_F(Tool, ExtractNeverOverwritesWithoutForceNorFollowsLinks) {
    ArchiveSpec spec;
    spec.blocks.push_back(storedEntry("a.txt", toBytes("new")));
    spec.blocks.push_back(storedEntry("link\\b.txt", toBytes("through a link")));
    std::string path = writeArchive("plain.rar", buildArchive(spec));
    std::string out = dir + "/out";
    // out exists before extraction, with an old a.txt and a link entry that is really a symbolic
    // link to dir/elsewhere.
    mkdir(out.c_str(), 0777);
    testsupport::writeFileText(out + "/a.txt", "old");
    mkdir((dir + "/elsewhere").c_str(), 0777);
    ASSERT_EQ(symlink((dir + "/elsewhere").c_str(), (out + "/link").c_str()), 0);

    // Without -f the existing a.txt keeps "old", the error suggests -f, and link\b.txt must not be
    // written through the symbolic link into elsewhere.
    ProgramRun first = run({"extract", path, "-o", out});
    EXPECT_EQ(first.status, 1);
    EXPECT_EQ(testsupport::readFileText(out + "/a.txt"), "old");
    EXPECT_NE(first.err.find("use -f"), std::string::npos) << first.err;
    EXPECT_NE(access((dir + "/elsewhere/b.txt").c_str(), F_OK), 0) << "wrote through a link";

    // Naming a.txt extracts only that entry, so link\b.txt is not tried again and -f lets the run
    // exit 0 with the new contents.
    ProgramRun forced = run({"extract", path, "a.txt", "-o", out, "-f"});
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(testsupport::readFileText(out + "/a.txt"), "new");
}

TEST_F(Tool, DamagedArchivesFailWithTheirCause) {
    struct Case {
        const char* file;
        int status;
        const char* message;  // in stdout or stderr of list, test and extract alike
    };
    // The first case is the undamaged control: its empty message is found at offset 0 of any
    // output, so only its status 0 is really checked.
    const Case cases[] = {
        {"simple.rar", 0, ""},
        {"trunc-partial-header.rar", 1, "the archive ends inside the block header at offset 73"},
        {"trunc-in-comment.rar", 1, "the archive ends inside its main header"},
        {"flip-main-header-size.rar", 1, "damaged main header (its CRC does not match)"},
        {"flip-block-type-hides-entry.rar", 1, "damaged block header at offset 20 (its CRC does not match)"},
        {"flip-packed-size-drops-entries.rar", 1, "damaged block header at offset 5266"},
        {"lie-packed-size-4g-hides-next.rar", 1, "runs past the end of the archive"},
        {"lie-main-header-size-65535.rar", 1, "the archive ends inside its main header"},
    };
    for (const Case& c : cases) {
        std::string path = testsupport::badInputPath(c.file);
        // The same archive goes through list, test and extract, and each must report the same
        // cause and status.
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"list", path}, {"test", path}, {"extract", path, "-o", dir + "/out"}}) {
            ProgramRun r = run(args);
            EXPECT_EQ(r.status, c.status) << args[0] << " " << c.file << "\n" << r.out << r.err;
            EXPECT_NE((r.out + r.err).find(c.message), std::string::npos) << args[0] << " " << c.file << "\n" << r.err;
        }
    }
    // A damaged early entry of a solid stream fails exactly the entries that depend on it.
    ProgramRun solid = run({"test", testsupport::badInputPath("solid-damaged-first-entry.rar")});
    EXPECT_EQ(solid.status, 1);
    EXPECT_NE(solid.err.find("4 of 9 entries failed"), std::string::npos) << solid.err;
}

TEST_F(Tool, NamesWhatTheArchiveIsWhenItIsNoArchive) {
    std::string fifo = dir + "/fifo.rar";
    // No process writes to the FIFO, so a blocking open for reading would wait; the tool has to
    // recognise it and say what it is instead.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ArchiveSpec spec;
    BlockSpec odd = storedEntry("odd.txt", toBytes("no known method"));
    // Method 0x3A gives an entry the tool reports as unknown, printing the method in lowercase
    // hex.
    odd.method = 0x3A;
    spec.blocks.push_back(odd);
    std::string oddPath = writeArchive("odd.rar", buildArchive(spec));
    // An empty Bytes value writes a zero-length file.
    std::string empty = writeArchive("empty.rar", {});
    struct Case {
        std::string path;
        const char* message;
    };
    // dir itself is passed as the archive path for the folder case.
    for (const Case& c : {Case{dir, "it is a folder, not an archive"}, Case{fifo, "it is a FIFO"},
                          Case{oddPath, "unknown packing method 0x3a"}, Case{empty, "the file is empty"}}) {
        ProgramRun r = run({"test", c.path});
        EXPECT_EQ(r.status, 1) << c.path;
        EXPECT_NE((r.out + r.err).find(c.message), std::string::npos) << c.path << "\n" << r.out << r.err;
    }
}

TEST_F(Tool, ExtractRemovesBrokenEntriesAndReplacesFilesByRenaming) {
    ArchiveSpec spec;
    BlockSpec bad = storedEntry("bad.txt", toBytes("bytes as stored"));
    // Same damage as in the earlier test: one flipped CRC bit makes bad.txt fail its check while
    // a.txt is good.
    bad.dataCrc ^= 0x100;
    spec.blocks.push_back(bad);
    spec.blocks.push_back(storedEntry("a.txt", toBytes("new")));
    std::string path = writeArchive("damaged.rar", buildArchive(spec));
    std::string out = dir + "/out";

    // By default a broken entry is removed after its check fails, while the good a.txt is still
    // written; the message mentions --keep-broken as the way to keep it.
    ProgramRun removed = run({"extract", path, "-o", out});
    EXPECT_EQ(removed.status, 1);
    EXPECT_NE(removed.err.find("nothing written (--keep-broken"), std::string::npos) << removed.err;
    EXPECT_NE(access((out + "/bad.txt").c_str(), F_OK), 0) << "a broken entry was left on disk";
    EXPECT_EQ(testsupport::readFileText(out + "/a.txt"), "new");

    // -f replaces a hard link by a new file: the file it shared data with stays as it was.
    testsupport::writeFileText(dir + "/outside.txt", "outside");
    // a.txt is swapped for a hard link to outside.txt, so both names share one file's data.
    ASSERT_EQ(unlink((out + "/a.txt").c_str()), 0);
    ASSERT_EQ(link((dir + "/outside.txt").c_str(), (out + "/a.txt").c_str()), 0);
    // With --keep-broken the failed entry stays on disk with its stored bytes, yet the status is
    // still 1. Since outside.txt keeps "outside" while a.txt reads "new", -f must have put a new
    // file at a.txt rather than writing into the shared data.
    ProgramRun kept = run({"extract", path, "-o", out, "-f", "--keep-broken"});
    EXPECT_EQ(kept.status, 1);
    EXPECT_EQ(testsupport::readFileText(out + "/bad.txt"), "bytes as stored");
    EXPECT_EQ(testsupport::readFileText(out + "/a.txt"), "new");
    EXPECT_EQ(testsupport::readFileText(dir + "/outside.txt"), "outside");
}

// A stored archive comment: comment block (CRC, type 0x75, flags, size,
// text size, version, method, text CRC) inside the main header.
Bytes storedComment(const std::string& text) {
    // The 13 fixed bytes are followed by the text, so the size field is 13 plus its length and the
    // text size field the length alone; for "ab" they are 15 and 2. The CRC, flags and text CRC
    // stay zero, as does each size's high byte.
    Bytes b = {0, 0, archive::kBlockComment, 0, 0, uint8_t(13 + text.size()), 0, uint8_t(text.size()), 0, 20,
               archive::kMethodStored, 0, 0};
    b.insert(b.end(), text.begin(), text.end());
    return b;
}

TEST_F(Tool, ListShowsDatesRatiosFlagsCommentsAndTotals) {
    ArchiveSpec spec;
    // kMainComment in the main flags announces the comment, and mainHeaderExtra supplies its bytes
    // inside the main header.
    spec.mainFlags = archive::kMainComment;
    // The text has a CR LF pair and an escape byte: the listing below shows the second line on its
    // own indented line and the escape byte as '?'.
    spec.mainHeaderExtra = storedComment("made for the tests\r\nsecond line\x1b[31m");
    spec.blocks.push_back(storedEntry("one.txt", toBytes("one")));
    BlockSpec folder = storedEntry("sub", {});
    // Setting the kFileWindowMask bits marks the empty entry as a folder, listed with the --D-
    // flags and as "D folder".
    folder.flags |= archive::kFileWindowMask;
    spec.blocks.push_back(folder);
    std::string path = writeArchive("listed.rar", buildArchive(spec));

    // l is the short form of list.
    ProgramRun l = run({"l", path});
    EXPECT_EQ(l.status, 0) << l.err;
    for (const char* expected : {"Comment:\n  made for the tests\n  second line?[31m\n", "Ratio", "Date", "store",
                                 "2025-03-11 00:00", "---- ", "one.txt", "--D- ", "2 entries\n", "D folder"})
        EXPECT_NE(l.out.find(expected), std::string::npos) << expected << "\n" << l.out;
    ProgramRun technical = run({"list", "-v", path});
    EXPECT_NE(technical.out.find("Offset"), std::string::npos) << technical.out;

    // A packed comment is noted, not shown; several archives, one summary.
    std::string packedComment = testArchiveDir() + "/zx-st-pro-solid-comment.rar";
    // One listing covers a real archive with a packed comment and the built one; the summary
    // counts archives, not entries.
    ProgramRun two = run({"list", packedComment, path});
    EXPECT_EQ(two.status, 0) << two.err;
    EXPECT_NE(two.out.find("Comment: 250 bytes, packed"), std::string::npos) << two.out;
    EXPECT_NE(two.out.find("(solid)"), std::string::npos);
    EXPECT_NE(two.out.find("All 2 archives OK"), std::string::npos) << two.out;

    // `-` reads the archive from standard input.
    ProgramRun piped = testsupport::runProgram({"/bin/sh", "-c", "\"$0\" t - < \"$1\"", toolPath(), path});
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_NE(piped.out.find("All 2 entries OK"), std::string::npos) << piped.out;
}

TEST_F(Tool, SeveralArchivesAndOneEntryCounts) {
    ArchiveSpec spec;
    spec.blocks.push_back(storedEntry("only.txt", toBytes("only")));
    std::string one = writeArchive("one.rar", buildArchive(spec));
    // With one entry the summary uses the singular "entry".
    ProgramRun t = run({"t", one});
    EXPECT_EQ(t.status, 0);
    EXPECT_NE(t.out.find("All 1 entry OK"), std::string::npos) << t.out;
    // The same good archive is passed twice around a truncated one; each argument counts, so one
    // of three fails and the status is 1.
    ProgramRun mixed = run({"test", one, testsupport::badInputPath("trunc-partial-header.rar"), one});
    EXPECT_EQ(mixed.status, 1);
    EXPECT_NE(mixed.err.find("1 of 3 archives failed"), std::string::npos) << mixed.err;
}

TEST_F(Tool, ExtractGivesBackDatesReadOnlyBitAndFolders) {
    const std::string inputs = dir + "/in";
    mkdir(inputs.c_str(), 0777);
    mkdir((inputs + "/deep").c_str(), 0777);
    testsupport::writeFileText(inputs + "/deep/old.txt", "from 2001");
    testsupport::writeFileText(inputs + "/locked.txt", "read only");
    // Access and modification time both get this value; the check below reads only the
    // modification time.
    timespec when[2] = {{981173106, 0}, {981173106, 0}};  // 2001-02-03 04:05:06 UTC
    ASSERT_EQ(utimensat(AT_FDCWD, (inputs + "/deep/old.txt").c_str(), when, 0), 0);
    ASSERT_EQ(chmod((inputs + "/locked.txt").c_str(), 0444), 0);
    std::string path = dir + "/made.rar";
    // c is create; -C makes deep and locked.txt relative to inputs, so extraction recreates
    // deep/old.txt and locked.txt without the in folder.
    ProgramRun c = run({"c", path, "-C", inputs, "deep", "locked.txt", "-q"});
    ASSERT_EQ(c.status, 0) << c.err;

    // Into the current folder by default.
    testsupport::RunOptions here;
    here.workingDir = dir;
    // x without -o extracts into the working folder, here dir, so the files appear next to
    // made.rar.
    ProgramRun x = testsupport::runProgram({toolPath(), "x", path}, here);
    ASSERT_EQ(x.status, 0) << x.err;
    struct stat st {};
    ASSERT_EQ(stat((dir + "/deep/old.txt").c_str(), &st), 0);
    // The time may be off by the local zone's offset from UTC plus the two-second DOS rounding: 2
    // + 86400 = 86402 seconds either way.
    EXPECT_LE(std::abs(double(st.st_mtime) - 981173106.0), 2.0 + 24 * 3600) << "dates are stored in local time";
    EXPECT_EQ(st.st_mtime % 2, 0) << "DOS dates keep even seconds";
    ASSERT_EQ(stat((dir + "/locked.txt").c_str(), &st), 0);
    // The file was archived with mode 0444, and no write bit may come back after extraction.
    EXPECT_EQ(st.st_mode & 0222, 0u) << "the read-only bit was not given back";
    // No setuid, setgid or sticky bit may appear either.
    EXPECT_EQ(st.st_mode & 07000, 0u);

    // -o makes missing parents; `e` puts every file straight into the folder.
    ProgramRun nested = run({"extract", path, "-o", dir + "/a/b/c"});
    EXPECT_EQ(nested.status, 0) << nested.err;
    EXPECT_EQ(testsupport::readFileText(dir + "/a/b/c/deep/old.txt"), "from 2001");
    // e drops deep/, so the file lands directly as flat/old.txt.
    ProgramRun flat = run({"e", path, "-o", dir + "/flat"});
    EXPECT_EQ(flat.status, 0) << flat.err;
    EXPECT_EQ(testsupport::readFileText(dir + "/flat/old.txt"), "from 2001");

    // Directory entries become folders.
    ArchiveSpec spec;
    // A folder entry with no data, marked like sub in the listing test, must come out as a
    // directory at f/empty/folder.
    BlockSpec folder = storedEntry("empty\\folder", {});
    folder.flags |= archive::kFileWindowMask;
    spec.blocks.push_back(folder);
    ProgramRun folders = run({"x", writeArchive("folders.rar", buildArchive(spec)), "-o", dir + "/f"});
    EXPECT_EQ(folders.status, 0) << folders.err;
    EXPECT_TRUE(stat((dir + "/f/empty/folder").c_str(), &st) == 0 && S_ISDIR(st.st_mode));
}

TEST_F(Tool, AWrongPasswordIsSaidOnceAndNothingIsWritten) {
    std::string path = testArchiveDir() + "/rar202-comment-psw.rar";
    // With every encrypted entry failing, the tool reports the likely cause once on stderr instead
    // of a FAILED line per entry; -v brings those lines back on stdout.
    ProgramRun t = run({"test", path, "-p", "wrong"});
    EXPECT_EQ(t.status, 1);
    EXPECT_NE(t.err.find("the password is probably wrong: all 2 encrypted entries failed"), std::string::npos)
        << t.err;
    EXPECT_EQ(t.out.find("FAILED"), std::string::npos) << t.out;
    ProgramRun verbose = run({"test", path, "-p", "wrong", "-v"});
    EXPECT_NE(verbose.out.find("FAILED"), std::string::npos) << verbose.out;

    std::string stored = testArchiveDir() + "/rar20-password-stored.rar";
    ProgramRun l = run({"list", stored});
    // The entry's name is whatever follows the six-character "E---  " marker in the listing, up to
    // the end of that line, so it is never written out here.
    std::string name = l.out.substr(l.out.find("E---  ") + 6);
    name = name.substr(0, name.find('\n'));
    // cat with the wrong password writes nothing to stdout and gives the same likely cause.
    ProgramRun c = run({"cat", stored, name, "-p", "wrong"});
    EXPECT_EQ(c.status, 1);
    EXPECT_EQ(c.out, "");
    EXPECT_NE(c.err.find("password is probably wrong"), std::string::npos) << c.err;
}

TEST_F(Tool, LargeEntriesStreamAndAreStillChecked) {
    // Past the size held whole (16 MiB), entries are written as they decode:
    // the checks and the clean-up must hold on that path too.
    const std::string big(17u << 20, 'z');
    testsupport::writeFileText(dir + "/big.bin", big);
    testsupport::RunOptions here;
    here.workingDir = dir;
    // Both methods are checked, each with its own archive and output folders.
    for (const char* method : {"lz", "store"}) {
        SCOPED_TRACE(method);
        std::string path = dir + "/big-" + std::string(method) + ".rar";
        // Encrypting with "right" lets the runs below try a wrong password on the streaming path.
        ASSERT_EQ(run({"create", path, "-C", dir, "big.bin", "--method", method, "-p", "right", "-q"}).status, 0);
        ProgramRun t = run({"test", path, "-p", "right"});
        EXPECT_EQ(t.status, 0) << t.out << t.err;
        ProgramRun c = run({"cat", path, "big.bin", "-p", "right"});
        EXPECT_EQ(c.status, 0) << c.err;
        // EXPECT_TRUE rather than EXPECT_EQ keeps a failure from printing 17 MiB; the message
        // gives only the size delivered.
        EXPECT_TRUE(c.out == big) << "cat delivered " << c.out.size() << " bytes";
        ProgramRun x = run({"x", path, "-o", dir + "/out-" + method, "-p", "right"});
        EXPECT_EQ(x.status, 0) << x.err;
        EXPECT_TRUE(testsupport::readFileText(dir + "/out-" + std::string(method) + "/big.bin") == big);

        ProgramRun wrongTest = run({"test", path, "-p", "wrong"});
        EXPECT_EQ(wrongTest.status, 1);
        EXPECT_NE(wrongTest.err.find("password is probably wrong"), std::string::npos) << wrongTest.err;
        ProgramRun wrongCat = run({"cat", path, "big.bin", "-p", "wrong"});
        EXPECT_EQ(wrongCat.status, 1);
        // Streamed bytes may already be on stdout when the check fails, so cat's message says what
        // was written is damaged.
        EXPECT_NE(wrongCat.err.find("what was written is damaged"), std::string::npos) << wrongCat.err;
        std::string wrongOut = dir + "/wrong-" + std::string(method);
        ProgramRun wrongExtract = run({"x", path, "-o", wrongOut, "-p", "wrong"});
        EXPECT_EQ(wrongExtract.status, 1);
        // std::filesystem::is_empty throws if wrongOut is missing, so the folder must exist yet
        // hold neither the broken file nor a temporary one.
        EXPECT_TRUE(std::filesystem::is_empty(wrongOut)) << "a broken or temporary file was left";
    }
}

}  // namespace
