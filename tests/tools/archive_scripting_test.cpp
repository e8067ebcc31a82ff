// glimmerwake-archive for scripts: `list --json` and `test --json` against the
// table and the real archives, names that are not UTF-8, -q and -v on every
// command, standard input that is no archive or never ends, and stored dates
// that are not dates.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include "archive/block_header.h"
#include "archive/format.h"
#include "tests/support/archive_fixture.h"
#include "tests/support/programs.h"
#include "tests/support/rar_manifest.h"
#include "tests/support/test_files.h"

namespace {

using namespace testsupport;
using nlohmann::json;
using testsupport::ProgramRun;

std::string toolPath() { return kArchiveToolProgram; }

// Runs the archive tool with args after argv[0] and waits at most timeoutSeconds (60 by default)
// before the run is cut off.
ProgramRun run(const std::vector<std::string>& args, int timeoutSeconds = 60) {
    std::vector<std::string> argv = {toolPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    testsupport::RunOptions options;
    options.timeoutSeconds = timeoutSeconds;
    return testsupport::runProgram(argv, options);
}

// A shell pipeline feeding the tool's standard input; $0 is the tool.
ProgramRun pipeline(const std::string& script, const std::vector<std::string>& args = {}) {
    // sh -c takes the word after the script as $0, so the tool path becomes $0 and args become $1
    // onward.
    std::vector<std::string> argv = {"/bin/sh", "-c", script, toolPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    testsupport::RunOptions options;
    options.timeoutSeconds = 30;
    return testsupport::runProgram(argv, options);
}

// Turns each pair of hex digits into one byte; an odd digit left over at the end is dropped, and
// std::stoi throws on a pair that is not hex.
std::string fromHex(const std::string& hex) {
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

std::string printable(const std::string& text) {
    std::string out;
    // Bytes below 0x20 and DEL show as '?', while bytes of 0x80 and above pass through; the list
    // test expects the table to print names this way.
    for (unsigned char c : text) out += (c < 0x20 || c == 0x7F) ? '?' : char(c);
    return out;
}

// The table's entry rows (fixed columns up to the name).
struct Row {
    uint64_t size = 0, packed = 0;
    std::string date, method, crc, flags, name;
};
// Collects rows from the line after the header that starts with "      Size" up to the first line
// shorter than 69 characters or blank at column 29, which is where the total line ends the rows.
std::vector<Row> tableRows(const std::string& table) {
    std::vector<Row> rows;
    std::istringstream lines(table);
    std::string line;
    bool inRows = false;
    while (std::getline(lines, line)) {
        if (line.rfind("      Size", 0) == 0) {
            inRows = true;
            continue;
        }
        if (!inRows) continue;
        if (line.size() < 69 || line[29] == ' ') break;  // the total line has no date
        Row r;
        // Fixed columns: size in 0-9, packed size in 11-20, date in 29-44, method in 47-52, CRC in
        // 54-61, flags in 63-66, and the name from 69 to the end.
        r.size = std::stoull(line.substr(0, 10));
        r.packed = std::stoull(line.substr(11, 10));
        r.date = line.substr(29, 16);
        // When the field is all spaces, find_last_not_of returns npos, npos + 1 wraps to 0, and
        // the field is erased to "".
        r.date.erase(r.date.find_last_not_of(' ') + 1);
        r.method = line.substr(47, 6);
        r.method.erase(r.method.find_last_not_of(' ') + 1);
        r.crc = line.substr(54, 8);
        r.flags = line.substr(63, 4);
        r.name = line.substr(69);
        rows.push_back(r);
    }
    return rows;
}

// What a %HH-escaped name stands for.
std::string unescape(const std::string& text) {
    std::string bytes;
    for (size_t i = 0; i < text.size(); ++i) {
        // Two characters must follow the '%'; for example "100%25" decodes to "100%", while a '%'
        // that ends the text is kept as it is.
        if (text[i] == '%' && i + 2 < text.size()) {
            bytes += char(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            bytes += text[i];
        }
    }
    return bytes;
}

TEST(ArchiveToolJson, ListMatchesTheTableAndTheManifestOnTheRealArchives) {
    std::vector<ManifestArchive> manifest = loadManifest();
    ASSERT_FALSE(manifest.empty()) << "no test archives at " << testArchiveDir();
    for (const ManifestArchive& a : manifest) {
        SCOPED_TRACE(a.file);
        std::string path = testArchiveDir() + "/" + a.file;
        ProgramRun table = run({"list", path});
        ProgramRun listed = run({"list", "--json", path});
        // The JSON listing must succeed or fail exactly as the table listing does.
        ASSERT_EQ(listed.status, table.status) << listed.err;
        json document = json::parse(listed.out);  // throws, failing the test, when it is not JSON
        EXPECT_EQ(document["command"], "list");
        EXPECT_EQ(document["layout_version"], 1);
        ASSERT_EQ(document["archives"].size(), 1u);
        const json& archive = document["archives"][0];
        EXPECT_EQ(fromHex(archive["archive_hex"]), path);
        EXPECT_EQ(archive["flags"], a.mainFlags);
        // The JSON solid flag must agree with a " (solid)" line in the table, and comment must be
        // non-null exactly when the table prints "Comment:".
        EXPECT_EQ(archive["solid"], table.out.find(" (solid)\n") != std::string::npos);
        EXPECT_EQ(!archive["comment"].is_null(), table.out.find("\nComment:") != std::string::npos);

        const json& entries = archive["entries"];
        std::vector<Row> rows = tableRows(table.out);
        ASSERT_EQ(entries.size(), rows.size()) << table.out;
        ASSERT_EQ(entries.size(), a.entries.size());
        uint64_t totalSize = 0;
        for (size_t i = 0; i < rows.size(); ++i) {
            const json& e = entries[i];
            const Row& r = rows[i];
            const ManifestEntry& m = a.entries[i];
            SCOPED_TRACE(m.name);
            std::string name = fromHex(e["name_hex"]);
            EXPECT_EQ(name, m.name);
            // name is the raw name unless name_escaped is set, in which case undoing the %HH
            // escapes must give the same bytes as name_hex.
            EXPECT_EQ(e["name_escaped"] ? unescape(e["name"]) : std::string(e["name"]), name);
            EXPECT_EQ(printable(name), r.name);
            EXPECT_EQ(e["size"], r.size);
            EXPECT_EQ(e["size"], m.unpackedSize);
            EXPECT_EQ(e["packed_size"], r.packed);
            EXPECT_EQ(e["packed_size"], m.packedSize);
            EXPECT_EQ(e["method"], r.method);
            EXPECT_EQ(e["crc32"], r.crc);
            // crc32 is a hex string; parsed back, it must equal the manifest's number.
            EXPECT_EQ(std::stoul(std::string(e["crc32"]), nullptr, 16), m.crc32);
            EXPECT_EQ(e["flags"], m.fileFlags);
            EXPECT_EQ(e["unpack_version"], m.unpackVersion);
            if (e["date"].is_null()) {
                EXPECT_EQ(r.date, "invalid");
            } else {
                std::string iso = e["date"];
                ASSERT_EQ(iso.size(), 19u) << iso;
                // A 19-character ISO time shortens to the table's form: for example
                // "2020-02-29T12:00:00" becomes "2020-02-29 12:00".
                EXPECT_EQ(iso.substr(0, 10) + " " + iso.substr(11, 5), r.date);
            }
            // Rebuilds the table's four flag characters in the order E, S, D, !, with '-' for each
            // flag that is not set.
            std::string flags = std::string(e["encrypted"] ? "E" : "-") + (e["solid"] ? "S" : "-") +
                                (e["folder"] ? "D" : "-") + (e["after_sub_block"] ? "!" : "-");
            EXPECT_EQ(flags, r.flags);
            totalSize += uint64_t(e["size"]);
        }
        // total_size must equal the sum of the entry sizes.
        EXPECT_EQ(archive["total_size"], totalSize);
        EXPECT_TRUE(archive["error"].is_null());
    }
}

// An archive with a name that is UTF-8 and one that is not (a Latin-1 é and
// a '%', which the escape must keep apart from its own).
Bytes namedArchive() {
    ArchiveSpec spec;
    spec.blocks.push_back(storedEntry("caf\xc3\xa9.txt", toBytes("utf-8")));
    // Byte 0xE9 on its own is not valid UTF-8, and the literal '%' has to be escaped too, or "%E9"
    // could not be told apart from a real percent sign.
    spec.blocks.push_back(storedEntry("caf\xe9 100%.txt", toBytes("latin-1")));
    return buildArchive(spec);
}

TEST(ArchiveToolJson, NamesThatAreNotUtf8AreEscapedLosslesslyInListAndTest) {
    testsupport::TempFolder folder;
    std::string path = folder.file("names.rar");
    testsupport::writeFileBytes(path, namedArchive());
    for (const char* command : {"list", "test"}) {
        SCOPED_TRACE(command);
        ProgramRun r = run({command, "--json", path});
        ASSERT_EQ(r.status, 0) << r.err;
        json entries = json::parse(r.out)["archives"][0]["entries"];
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_EQ(entries[0]["name"], "caf\xc3\xa9.txt");
        EXPECT_EQ(entries[0]["name_escaped"], false);
        EXPECT_EQ(entries[0]["name_hex"], "636166c3a92e747874");
        // Byte 0xE9 becomes %E9 and the '%' becomes %25, so unescape gives back the exact stored
        // bytes.
        EXPECT_EQ(entries[1]["name"], "caf%E9 100%25.txt");
        EXPECT_EQ(entries[1]["name_escaped"], true);
        EXPECT_EQ(entries[1]["name_hex"], "636166e920313030252e747874");
        EXPECT_EQ(unescape(entries[1]["name"]), "caf\xe9 100%.txt");
    }
    json tested = json::parse(run({"test", "--json", path}).out)["archives"][0];
    EXPECT_EQ(tested["ok"], true);
    // A name that is not UTF-8 does not make the entry fail its test.
    EXPECT_EQ(tested["entries"][1]["ok"], true);
    EXPECT_TRUE(tested["entries"][1]["error"].is_null());
}

TEST(ArchiveToolJson, TestFailuresAndUnreadableArchivesAreInTheDocument) {
    testsupport::TempFolder folder;
    ArchiveSpec spec;
    BlockSpec bad = storedEntry("bad.txt", toBytes("bytes as stored"));
    // Flipping the lowest bit makes the stored CRC disagree with the data, so only bad.txt fails.
    bad.dataCrc ^= 1;
    spec.blocks.push_back(storedEntry("good.txt", toBytes("fine")));
    spec.blocks.push_back(bad);
    std::string damaged = folder.file("damaged.rar");
    testsupport::writeFileBytes(damaged, buildArchive(spec));
    // The second archive does not exist, so one run reports both a failed entry and an archive
    // that cannot be opened; either one gives status 1.
    ProgramRun r = run({"test", "--json", damaged, folder.file("missing.rar")});
    EXPECT_EQ(r.status, 1);
    json archives = json::parse(r.out)["archives"];
    ASSERT_EQ(archives.size(), 2u);
    EXPECT_EQ(archives[0]["ok"], false);
    EXPECT_EQ(archives[0]["failed"], 1);
    EXPECT_EQ(archives[0]["entries"][0]["ok"], true);
    EXPECT_NE(std::string(archives[0]["entries"][1]["error"]).find("CRC-32"), std::string::npos);
    EXPECT_NE(std::string(archives[1]["error"]).find("No such file"), std::string::npos) << archives[1];
    // Writing the JSON does not silence the messages on standard error.
    EXPECT_NE(r.err.find("missing.rar"), std::string::npos) << "errors are still said on standard error";
}

TEST(ArchiveToolOptions, EveryCommandTakesQuietAndVerbose) {
    testsupport::TempFolder folder;
    std::string path = folder.file("names.rar");
    testsupport::writeFileBytes(path, namedArchive());
    testsupport::writeFileText(folder.file("in.txt"), "input");
    struct Case {
        std::vector<std::string> args;
        std::string quietOut;    // what -q leaves on standard output
        std::string verboseErr;  // a piece -v adds to standard error ("" when none)
    };
    const std::string made = folder.file("made.rar");
    for (const Case& c : {
             // The first list row shows size 5 and packed size 5 in two 10-wide right-aligned
             // columns, then the ratio 100%.
             Case{{"list", path}, "         5          5  100%", ""},
             Case{{"test", path}, "", ""},
             Case{{"cat", path, "caf\xc3\xa9.txt"}, "utf-8", "found as 'caf\xc3\xa9.txt': 5 bytes"},
             Case{{"extract", path, "-f", "-o", folder.file("x")}, "", ""},
             Case{{"e", path, "-f", "-o", folder.file("e")}, "", ""},
             Case{{"create", made, folder.file("in.txt")}, "", ""},
         }) {
        SCOPED_TRACE(c.args[0]);
        for (const char* flag : {"-q", "--quiet", "-v"}) {
            std::vector<std::string> args = c.args;
            args.push_back(flag);
            ProgramRun r = run(args);
            EXPECT_EQ(r.status, 0) << flag << "\n" << r.err;
            // flag[1] is 'v' only for "-v"; "--quiet" has '-' there, so it takes the quiet checks
            // along with "-q".
            if (flag[1] == 'v') {
                if (!c.verboseErr.empty()) {
                    EXPECT_NE(r.err.find(c.verboseErr), std::string::npos) << r.err;
                }
                continue;
            }
            EXPECT_EQ(r.out.substr(0, c.quietOut.size()), c.quietOut) << flag;
            EXPECT_EQ(r.err, "") << flag;
            // In quiet mode, list still prints its rows and cat still prints the content; every
            // other command must print nothing.
            if (c.args[0] != "list" && c.args[0] != "cat") {
                EXPECT_EQ(r.out, "") << flag;
            }
        }
        std::vector<std::string> both = c.args;
        both.insert(both.end(), {"-q", "-v"});
        // Giving -q and -v together is a usage error, which ends with status 2.
        EXPECT_EQ(run(both).status, 2) << "-q and -v exclude each other";
    }
    // list -q keeps only the rows.
    ProgramRun rows = run({"list", "-q", path});
    // One newline per entry: no header and no total line.
    EXPECT_EQ(std::count(rows.out.begin(), rows.out.end(), '\n'), 2) << rows.out;
}

TEST(ArchiveToolStandardInput, IsCheckedFirstAndCopiedOnlyAsFarAsTheArchiveGoes) {
    testsupport::TempFolder folder;
    std::string path = folder.file("names.rar");
    testsupport::writeFileBytes(path, namedArchive());
    // Endless input that is no archive ends at once, with the reason.
    ProgramRun zeros = pipeline("cat /dev/zero | \"$0\" list -");
    // Endless input must be rejected from its first bytes; timedOut shows whether the 30-second
    // bound cut the run short instead.
    EXPECT_FALSE(zeros.timedOut);
    EXPECT_EQ(zeros.status, 1);
    EXPECT_NE(zeros.err.find("(stdin): not a RAR 2.x archive (unknown marker)"), std::string::npos) << zeros.err;
    // An archive followed by endless bytes is read up to its end block.
    ProgramRun trailing = pipeline("cat \"$1\" /dev/zero | \"$0\" test -", {path});
    EXPECT_FALSE(trailing.timedOut);
    // Reading stops at the end block, so the endless zeros after it are never read and the test
    // passes.
    EXPECT_EQ(trailing.status, 0) << trailing.err;
    EXPECT_NE(trailing.out.find("All 2 entries OK"), std::string::npos) << trailing.out;
    // Too short or empty.
    struct Case {
        const char* script;
        const char* message;
    };
    // "Rar!" is 4 bytes, /dev/null gives no bytes at all, and 30 bytes cut the archive off inside
    // its blocks.
    for (const Case& c : {Case{"printf 'Rar!' | \"$0\" list -", "shorter than the 7-byte marker"},
                          Case{"\"$0\" list - < /dev/null", "(stdin): not an archive: it is empty"},
                          Case{"head -c 30 \"$1\" | \"$0\" test -", "(stdin): the archive ends inside"}}) {
        ProgramRun r = pipeline(c.script, {path});
        EXPECT_EQ(r.status, 1) << c.script;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.script << "\n" << r.err;
    }
}

// Sets the stored date of the file entry whose block starts at `at`, with its
// header CRC made to match again.
void setEntryDate(Bytes& bytes, size_t at, uint32_t dos) {
    archive::store32(&bytes[at + archive::kAtDateTime], dos);
    // The header size is read from the block itself; resealing rewrites its CRC so that only the
    // date is wrong, not the header.
    archive::sealBlockHeader(&bytes[at], archive::load16(&bytes[at + archive::kAtHeaderSize]));
}

uint32_t dosDate(unsigned year, unsigned month, unsigned day, unsigned hour = 12, unsigned minute = 0) {
    // MS-DOS layout, with seconds left at 0: year - 1980 in bits 25-31, month in 21-24, day in
    // 16-20, hour in 11-15 and minute in 5-10; for example 2020-02-29 12:00 is 40<<25 | 2<<21 |
    // 29<<16 | 12<<11.
    return (year - 1980) << 25 | month << 21 | day << 16 | hour << 11 | minute << 5;
}

TEST(ArchiveToolDates, InvalidDatesAreListedAsInvalidAndNotSetOnExtract) {
    ArchiveSpec spec;
    spec.blocks.push_back(storedEntry("feb31.txt", toBytes("a")));
    spec.blocks.push_back(storedEntry("all-ones.txt", toBytes("b")));
    spec.blocks.push_back(storedEntry("leap.txt", toBytes("c")));
    Bytes bytes = buildArchive(spec);
    // The first file block starts right after the marker and the main header.
    size_t at = archive::kMarkerBytes + archive::kMainHeaderBytes;
    // February 31 is no real day, all ones gives month 15, and February 29 is real in the leap
    // year 2020.
    uint32_t dates[] = {dosDate(2020, 2, 31), 0xFFFFFFFFu, dosDate(2020, 2, 29)};
    for (uint32_t dos : dates) {
        setEntryDate(bytes, at, dos);
        // The next block starts after this block's header size plus its stored data size.
        at += archive::load16(&bytes[at + archive::kAtHeaderSize]) + archive::load32(&bytes[at + archive::kAtDataSize]);
    }
    testsupport::TempFolder folder;
    std::string path = folder.file("dates.rar");
    testsupport::writeFileBytes(path, bytes);

    std::vector<Row> rows = tableRows(run({"list", path}).out);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].date, "invalid");
    EXPECT_EQ(rows[1].date, "invalid");
    EXPECT_EQ(rows[2].date, "2020-02-29 12:00");
    json entries = json::parse(run({"list", "--json", path}).out)["archives"][0]["entries"];
    EXPECT_TRUE(entries[0]["date"].is_null());
    EXPECT_TRUE(entries[1]["date"].is_null());
    EXPECT_EQ(entries[2]["date"], "2020-02-29T12:00:00");

    std::time_t before = std::time(nullptr);
    ProgramRun x = run({"x", path, "-o", folder.file("out")});
    EXPECT_EQ(x.status, 0) << x.err;
    size_t warnings = 0;
    // Counts each "warning:", so the two bad dates must produce one summary warning rather than
    // one per entry.
    for (size_t p = x.err.find("warning:"); p != std::string::npos; p = x.err.find("warning:", p + 1)) ++warnings;
    EXPECT_EQ(warnings, 1u) << x.err;
    EXPECT_NE(x.err.find("2 entries have no valid date"), std::string::npos) << x.err;
    struct stat st {};
    for (const char* name : {"feb31.txt", "all-ones.txt"}) {
        ASSERT_EQ(stat(folder.file("out/" + std::string(name)).c_str(), &st), 0);
        // One second of slack allows for the clock moving on between std::time and the write.
        EXPECT_GE(st.st_mtime, before - 1) << name << " keeps the time it was written, not a made-up date";
    }
    ASSERT_EQ(stat(folder.file("out/leap.txt").c_str(), &st), 0);
    std::tm local{};
    std::time_t mtime = st.st_mtime;
    localtime_r(&mtime, &local);
    // tm_mon counts from 0, so 1 is February, and the stored time is read back as local time.
    EXPECT_EQ(local.tm_mon, 1);
    EXPECT_EQ(local.tm_mday, 29);
}

}  // namespace
