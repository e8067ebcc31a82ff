// The front end: name comparison, the block walk (markers, damaged headers,
// sub-blocks, unpack versions, duplicates, long names, data after the name),
// stored and encrypted entries, solid walks, and the show's entry point with
// its warnings, refusals and password hygiene.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "archive/archive.h"
#include "archive/crc32.h"
#include "archive/format.h"
#include "archive/reader_internal.h"
#include "tests/support/archive_fixture.h"
#include "tests/support/test_files.h"

namespace {

using namespace testsupport;

// Builds archives in memory from an ArchiveSpec of blocks, fetches one entry by name through
// fetchFromMemory, and checks the returned bytes, the result flags and the error text. The helpers
// here only shape inputs: threeStoredEntries gives a small archive with mixed spellings of names,
// and text turns the fetched bytes into a string for comparison. ShowFetch instead writes the
// built archive to a temporary file, because fetchArchiveFile takes a path. It reports through the
// lastFetchError, lastFetchDamage and lastFetchHeaderWarning calls, which each test reads right
// after the fetch it concerns. The global reader state is checked after a fetch to see that the
// password and cipher were wiped.
std::string text(const Fetched& f) { return std::string(f.data.begin(), f.data.end()); }

// Mixed case, backslash separators and a name without a folder give the lookup tests targets that
// differ from every other spelling they try.
ArchiveSpec threeStoredEntries() {
    ArchiveSpec spec;
    spec.blocks.push_back(storedEntry("data\\one.txt", toBytes("first")));
    spec.blocks.push_back(storedEntry("data\\Two.TXT", toBytes("second entry")));
    spec.blocks.push_back(storedEntry("three", toBytes("third")));
    return spec;
}

TEST(EntryNames, ComparisonIgnoresCaseAndSeparators) {
    struct {
        const char *a, *b;
        int expected;
    } cases[] = {
        {"data\\objects\\xx006.3ds", "data\\objects\\xx006.3ds", 0},
        {"DATA\\OBJECTS\\XX006.3DS", "data\\objects\\xx006.3ds", 0},
        {"data/objects/xx006.3ds", "data\\objects\\xx006.3ds", 0},
        {"data_objects_xx006.3ds", "data\\objects\\xx006.3ds", 0},
        {"data\\a", "data\\b", -1},
        {"data\\b", "data\\a", 1},
        {"data", "data\\a", -1},
        {"\xE9", "\xC9", 1},  // only ASCII letters fold; bytes compare unsigned
        {"a", "A", 0},
        {"[", "a", 1},  // 'A' (0x41) after folding is below '[' (0x5B)
    };
    // The expected values are exactly -1, 0 and 1, so compareEntryNames must return those values
    // and not just any number with the right sign.
    for (auto c : cases) EXPECT_EQ(archive::compareEntryNames(c.a, c.b), c.expected) << c.a << " vs " << c.b;
}

TEST(BlockWalk, FindsEntriesByAnySpellingOfTheirName) {
    Bytes bytes = buildArchive(threeStoredEntries());
    // Three spellings of one name: the stored one, slashes in lower case, and underscores in upper
    // case. The last works because an underscore compares equal to a separator, as the cases above
    // show.
    for (const char* name : {"data\\Two.TXT", "data/two.txt", "DATA_TWO.TXT"}) {
        Fetched f = fetchFromMemory(bytes, name);
        ASSERT_TRUE(f.ok) << name << ": " << f.error;
        EXPECT_EQ(text(f), "second entry");
        EXPECT_TRUE(f.result.crcMatches);
    }
    Fetched missing = fetchFromMemory(bytes, "data\\four.txt");
    EXPECT_FALSE(missing.ok);
    // The exact message is checked, so a lookup that walks to the end without a match must report
    // it in these words.
    EXPECT_EQ(missing.error, "no such entry");
}

TEST(BlockWalk, DuplicateNamesDeliverTheFirstAndEmptyEntriesSucceed) {
    ArchiveSpec spec;
    spec.blocks.push_back(storedEntry("empty", {}));
    spec.blocks.push_back(storedEntry("twin", toBytes("first")));
    // This name differs from the one before only in case, so both compare equal; the walk stops at
    // the first match and never reaches "second".
    spec.blocks.push_back(storedEntry("TWIN", toBytes("second")));
    Bytes bytes = buildArchive(spec);
    Fetched twin = fetchFromMemory(bytes, "twin");
    EXPECT_EQ(text(twin), "first");
    Fetched empty = fetchFromMemory(bytes, "empty");
    ASSERT_TRUE(empty.ok) << empty.error;
    EXPECT_EQ(empty.data.size(), 0u);
    // An entry of zero bytes still goes through the CRC check, and the CRC of no bytes must match
    // the stored one.
    EXPECT_TRUE(empty.result.crcMatches);
}

TEST(BlockWalk, UnpackVersionsOutsideThirteenToTwentyFail) {
    struct {
        uint8_t version;
        uint8_t method;
        bool ok;
    } cases[] = {{12, 0x30, false}, {13, 0x30, true}, {15, 0x30, true}, {20, 0x30, true},
                 {21, 0x30, false}, {15, 0x33, false}, {19, 0x35, false}};
    for (auto c : cases) {
        ArchiveSpec spec;
        BlockSpec entry = storedEntry("e", toBytes("abc"));
        entry.unpackVersion = c.version;
        entry.method = c.method;
        spec.blocks.push_back(entry);
        Fetched f = fetchFromMemory(buildArchive(spec), "e");
        EXPECT_EQ(f.ok, c.ok) << int(c.version) << " method " << int(c.method) << ": " << f.error;
        if (!c.ok) {
            // A refused entry must hand back no bytes at all, not a partial copy.
            EXPECT_TRUE(f.data.empty());
        }
    }
}

TEST(BlockWalk, SubBlockEndsTheLookup) {
    ArchiveSpec spec;
    spec.blocks.push_back(storedEntry("before", toBytes("reachable")));
    BlockSpec sub;
    sub.type = archive::kBlockSub;
    // Four raw header bytes stand in for the sub-block's own fields, and its data follows as with
    // any block.
    sub.rawHeader = {0x01, 0x01, 0x00, 0x00};
    sub.data = toBytes("owner data");
    spec.blocks.push_back(sub);
    spec.blocks.push_back(storedEntry("after", toBytes("hidden")));
    Bytes bytes = buildArchive(spec);
    EXPECT_EQ(text(fetchFromMemory(bytes, "before")), "reachable");
    Fetched after = fetchFromMemory(bytes, "after");
    EXPECT_FALSE(after.ok);
    // The entry after the sub-block exists in the archive, yet the lookup ends at the sub-block
    // and names it in the error.
    EXPECT_NE(after.error.find("sub-block"), std::string::npos) << after.error;
}

TEST(BlockWalk, OtherBlocksAndHeaderExtrasArePassedOver) {
    ArchiveSpec spec;
    // Extra bytes inside the main header mean the walk must step by the header's stated size and
    // not by the size of its fixed fields.
    spec.mainHeaderExtra = toBytes("an archive comment inside the main header");
    BlockSpec comment;
    comment.type = 0x75;
    comment.rawHeader = toBytes("old-style comment block");
    comment.flags = 0;
    spec.blocks.push_back(comment);
    BlockSpec withComment = storedEntry("commented", toBytes("payload"));
    withComment.afterName = toBytes("file comment after the name");  // data starts after it
    spec.blocks.push_back(withComment);
    Fetched f = fetchFromMemory(buildArchive(spec), "commented");
    ASSERT_TRUE(f.ok) << f.error;
    EXPECT_EQ(text(f), "payload");
}

TEST(BlockWalk, MarkersAndMainHeader) {
    ArchiveSpec spec = threeStoredEntries();
    // A different seven-byte marker at the start still leads to the entry.
    spec.marker = toBytes("Kolvix!");
    EXPECT_EQ(text(fetchFromMemory(buildArchive(spec), "three")), "third");

    struct {
        Bytes bytes;
        const char* errorPart;
    } refused[] = {
        {toBytes("Rar!"), "shorter than the 7-byte marker"},
        {toBytes("PK\x03\x04 not an archive at all"), "unknown marker"},
        {toBytes("RE~^ and then something"), "1.x format"},
        {Bytes{0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00, 1, 2, 3}, "main header cut short"},
    };
    // Each refused input must fail, and its error must contain the listed phrase, so the cause of
    // the refusal is told apart.
    for (auto& r : refused) {
        Fetched f = fetchFromMemory(r.bytes, "three");
        EXPECT_FALSE(f.ok);
        EXPECT_NE(f.error.find(r.errorPart), std::string::npos) << f.error;
    }
    Bytes smallMain = buildArchive(threeStoredEntries());
    // This byte is set to 7, below the 13 the existing note gives as the floor, so the archive
    // must be refused.
    smallMain[12] = 7;  // main header size below 13
    EXPECT_FALSE(fetchFromMemory(smallMain, "three").ok);
}

TEST(BlockWalk, DamagedHeaderSizesFailTheWalk) {
    for (int headerSize : {0, 6, 20}) {
        ArchiveSpec spec = threeStoredEntries();
        // Overriding the size of the second block's header leaves the first entry readable but
        // breaks the step to the third.
        spec.blocks[1].headerSizeOverride = headerSize;  // 20: shorter than the fixed part and name
        Bytes bytes = buildArchive(spec);
        EXPECT_EQ(text(fetchFromMemory(bytes, "data\\one.txt")), "first") << "entries before the damage";
        Fetched f = fetchFromMemory(bytes, "three");
        EXPECT_FALSE(f.ok) << headerSize;
        EXPECT_NE(f.error.find("damaged"), std::string::npos) << f.error;
    }
    // A file header cut off by the end of the archive.
    Bytes whole = buildArchive(threeStoredEntries());
    // Keeping 37 bytes ends the archive inside a header, and the walk has to fail there rather
    // than read past the end.
    Bytes cut(whole.begin(), whole.begin() + 20 + 7 + 10);
    EXPECT_FALSE(fetchFromMemory(cut, "three").ok);
}

TEST(BlockWalk, LongNamesCompareByTheirFirst259Bytes) {
    std::string longName(300, 'n');
    ArchiveSpec spec;
    spec.blocks.push_back(storedEntry(longName, toBytes("long")));
    spec.blocks.push_back(storedEntry("next", toBytes("found by header size")));
    Bytes bytes = buildArchive(spec);
    // "next" is found, so the walk steps over the 300-byte name by the header size even though
    // names compare only by their first 259 bytes.
    EXPECT_EQ(text(fetchFromMemory(bytes, "next")), "found by header size");
    // A wanted name of exactly 259 bytes matches the stored 300-byte name, because only that
    // prefix is compared.
    EXPECT_EQ(text(fetchFromMemory(bytes, longName.substr(0, 259).c_str())), "long");
    Fetched tooLong = fetchFromMemory(bytes, longName.c_str());
    EXPECT_FALSE(tooLong.ok) << "a wanted name past 259 characters is refused, not cut";
    EXPECT_NE(tooLong.error.find("longer than 259"), std::string::npos);
}

TEST(StoredEntries, ShortDataAndHostileSizes) {
    ArchiveSpec spec;
    BlockSpec entry = storedEntry("short", toBytes("only this"));
    // Without an end block and with a size far beyond the data, the fetch must stop where the data
    // stops.
    entry.unpackedSize = 0xFFFFFFF0u;  // the header lies; only 9 bytes exist
    spec.blocks.push_back(entry);
    spec.endBlock = false;
    Fetched f = fetchFromMemory(buildArchive(spec), "short");
    ASSERT_TRUE(f.ok) << f.error;
    EXPECT_EQ(text(f), "only this");
    // The fetch succeeds with the 9 bytes that exist; packedDataEnded tells the caller why the CRC
    // then fails.
    EXPECT_TRUE(f.result.packedDataEnded);
    EXPECT_FALSE(f.result.crcMatches);
}

TEST(StoredEntries, EncryptedEntriesOfEverySizeAroundTheBlock) {
    // Sizes of 15, 16 and 17 bytes sit around a 16-byte boundary, 87 and 96 fall between and on a
    // multiple, and 300000 spans many buffer loads.
    for (size_t size : {0u, 1u, 5u, 15u, 16u, 17u, 87u, 96u, 300000u}) {
        std::string content;
        for (size_t i = 0; i < size; ++i) content += char('a' + (i * 5) % 26);
        // The passwords are 2, 3 and 19 characters long.
        for (const char* password : {"pw", "odd", "0123456789abcdefXYZ"}) {
            ArchiveSpec spec;
            spec.blocks.push_back(storedEntry("secret", toBytes(content), password));
            spec.blocks.push_back(storedEntry("after", toBytes("next")));
            Bytes bytes = buildArchive(spec);
            Fetched f = fetchFromMemory(bytes, "secret", password);
            ASSERT_TRUE(f.ok) << f.error;
            ASSERT_EQ(f.data.size(), size) << password;
            EXPECT_TRUE(text(f) == content) << size << " " << password;
            EXPECT_TRUE(f.result.crcMatches);
            Fetched wrong = fetchFromMemory(bytes, "secret", "wrong");
            // With zero bytes there is nothing to decrypt, so a wrong password cannot change the
            // CRC; only non-empty entries must fail the check.
            if (size > 0) {
                EXPECT_FALSE(wrong.result.crcMatches);
            }
        }
    }
}

TEST(CompressedEntries, EncryptedWithOddAndLongPasswords) {
    StreamWriter w;
    w.lzTables();
    w.literals("encrypted and compressed ");
    // The 25 literals are followed by a copy of 30 bytes from 25 back. The copy overlaps itself,
    // giving the 25 literals again and then "encry", 55 bytes in all.
    w.match(30, 25);
    std::string expected = "encrypted and compressed encrypted and compressed encry";
    // The passwords are 3, 17 and 200 characters long.
    for (const std::string& pw : std::vector<std::string>{"abc", "0123456789abcdef!", std::string(200, 'p')}) {
        ArchiveSpec spec;
        spec.blocks.push_back(compressedEntry("c", w.bytes(), toBytes(expected), pw));
        Bytes bytes = buildArchive(spec);
        Fetched f = fetchFromMemory(bytes, "c", pw.c_str());
        ASSERT_TRUE(f.ok) << f.error;
        EXPECT_EQ(text(f), expected) << pw.size();
        EXPECT_TRUE(f.result.crcMatches);
        Fetched none = fetchFromMemory(bytes, "c", nullptr);
        // With no password given, the result must flag the entry as encrypted instead of decoding
        // the ciphertext.
        EXPECT_TRUE(none.result.encryptedWithoutPassword);
    }
}

TEST(SolidWalk, EarlierEntriesAreDecodedNotDeliveredAndStoredOnesPassedOver) {
    // Entry 1 compressed, entry 2 stored in between, entry 3 continues the
    // stream of entry 1 and copies from it.
    StreamWriter w1;
    w1.lzTables();
    w1.literals("the first entry's text");
    // The copy keeps w1's tables in the writer but drops its bits, so entry three sends no tables
    // and relies on those left by entry one.
    StreamWriter w3 = w1;
    w3.bits = BitWriter{};
    w3.literals(">");
    // Entry one gives 22 bytes and ">" is the 23rd, so distance 23 reaches back to byte 0 of entry
    // one. The stored entry in between therefore adds nothing to the window.
    w3.match(9, 23);  // "the first"
    ArchiveSpec spec;
    spec.mainFlags = archive::kMainSolid;
    spec.blocks.push_back(compressedEntry("one", w1.bytes(), toBytes("the first entry's text")));
    BlockSpec stored = storedEntry("two", toBytes("stored in between"));
    stored.flags |= archive::kFileSolid;
    spec.blocks.push_back(stored);
    BlockSpec three = compressedEntry("three", w3.bytes(), toBytes(">the first"));
    three.flags |= archive::kFileSolid;
    spec.blocks.push_back(three);
    Bytes bytes = buildArchive(spec);
    Fetched f = fetchFromMemory(bytes, "three");
    ASSERT_TRUE(f.ok) << f.error;
    EXPECT_EQ(text(f), ">the first");
    EXPECT_TRUE(f.result.crcMatches);
    // The stored entry in the middle of the solid run is still delivered when it is asked for.
    EXPECT_EQ(text(fetchFromMemory(bytes, "two")), "stored in between");

    // A solid entry before the wanted one with an unreadable version fails the walk.
    spec.blocks[0].unpackVersion = 12;
    // Entry one must be decoded to reach entry three, so its unreadable version fails the whole
    // walk.
    EXPECT_FALSE(fetchFromMemory(buildArchive(spec), "three").ok);
}

// ---- the show's entry point -------------------------------------------------------

class ShowFetch : public ::testing::Test {
protected:
    void TearDown() override {
        // Removes the archive file written by write, if one was written.
        if (!path.empty()) std::remove(path.c_str());
    }
    void write(const Bytes& bytes) {
        // mkstemp replaces the trailing X characters and opens the file, so each test gets its own
        // file.
        char name[] = "/tmp/gw-archive-test-XXXXXX";
        int fd = mkstemp(name);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
        close(fd);
        path = name;
    }
    std::string path;
};

TEST_F(ShowFetch, DeliversAndClearsThePassword) {
    ArchiveSpec spec;
    spec.blocks.push_back(storedEntry("data\\flare\\FLARE5.raw", toBytes("flare bytes"), "rakoTwilnex"));
    write(buildArchive(spec));
    uint8_t* data = nullptr;
    uint32_t size = 0;
    // The wanted name differs from the stored one in case and in separators, which the lookup
    // folds.
    ASSERT_EQ(archive::fetchArchiveFile(&data, &size, "data/flare/flare5.raw", path.c_str(), "rakoTwilnex"), 1)
        << archive::lastFetchError();
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), size), "flare bytes");
    std::free(data);
    const archive::ReaderState& reader = archive::globalReaderState();
    // After a successful fetch the whole password buffer and cipher state in the global reader
    // must be zero.
    EXPECT_TRUE(std::all_of(reader.password, reader.password + sizeof reader.password, [](char c) { return c == 0; }));
    const uint8_t* cipher = reinterpret_cast<const uint8_t*>(&reader.cipher);
    EXPECT_TRUE(std::all_of(cipher, cipher + sizeof reader.cipher, [](uint8_t b) { return b == 0; }));
    EXPECT_STREQ(archive::lastFetchError(), "");
}

TEST_F(ShowFetch, CrcMismatchDeliversTheBytesSaysWhyAndPrintsNothing) {
    ArchiveSpec spec;
    BlockSpec entry = storedEntry("damaged", toBytes("bytes as stored"));
    // Flipping one bit of the stored CRC leaves the data intact but makes the check fail.
    entry.dataCrc ^= 1;
    spec.blocks.push_back(entry);
    spec.blocks.push_back(storedEntry("sound", toBytes("good bytes")));
    write(buildArchive(spec));
    uint8_t* data = nullptr;
    uint32_t size = 0;
    testing::internal::CaptureStderr();
    ASSERT_EQ(archive::fetchArchiveFile(&data, &size, "damaged", path.c_str(), nullptr), 1);
    // A CRC mismatch is reported only through lastFetchDamage; nothing is written to stderr.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), size), "bytes as stored");
    std::free(data);
    EXPECT_NE(std::string(archive::lastFetchDamage()).find("CRC"), std::string::npos) << archive::lastFetchDamage();

    ASSERT_EQ(archive::fetchArchiveFile(&data, &size, "sound", path.c_str(), nullptr), 1);
    std::free(data);
    // A sound fetch right after the damaged one must clear the damage text left over from it.
    EXPECT_STREQ(archive::lastFetchDamage(), "");
}

TEST_F(ShowFetch, RefusesOverlongArgumentsAndMissingArchives) {
    ArchiveSpec spec = threeStoredEntries();
    write(buildArchive(spec));
    // Non-null and nonzero values make sure a refusal sets both outputs to null and 0 itself.
    uint8_t* data = reinterpret_cast<uint8_t*>(1);
    uint32_t size = 99;
    // 255 characters is already over the limit.
    std::string longPassword(255, 'p');
    EXPECT_EQ(archive::fetchArchiveFile(&data, &size, "three", path.c_str(), longPassword.c_str()), 0);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_NE(std::string(archive::lastFetchError()).find("password longer"), std::string::npos);
    // The message never carries the password itself.
    EXPECT_EQ(std::string(archive::lastFetchError()).find("ppp"), std::string::npos);

    // The path is 265 characters long.
    std::string longPath = "/tmp/" + std::string(260, 'd');
    EXPECT_EQ(archive::fetchArchiveFile(&data, &size, "three", longPath.c_str(), nullptr), 0);
    EXPECT_NE(std::string(archive::lastFetchError()).find("path longer"), std::string::npos);

    EXPECT_EQ(archive::fetchArchiveFile(&data, &size, "three", "/nonexistent/data.dat", nullptr), 0);
    EXPECT_NE(std::string(archive::lastFetchError()).find("cannot open"), std::string::npos);

    // After the refusals, a normal fetch from the same archive still works.
    ASSERT_EQ(archive::fetchArchiveFile(&data, &size, "three", path.c_str(), nullptr), 1);
    std::free(data);
}

TEST_F(ShowFetch, DamagedHeadersAndOddArchivesAreNamedAndTheLookupGoesOn) {
    // The entry whose block type was flipped is passed over, as the lookup
    // always has; the damaged header is noted for one warning.
    uint8_t* data = nullptr;
    uint32_t size = 0;
    std::string flipped = testsupport::badInputPath("flip-block-type-hides-entry.rar");
    ASSERT_EQ(archive::fetchArchiveFile(&data, &size, "dir/b.txt", flipped.c_str(), nullptr), 1)
        << archive::lastFetchError();
    std::free(data);
    // The warning names the offset of the first damaged header it met.
    EXPECT_NE(std::string(archive::lastFetchHeaderWarning()).find("damaged block header at offset 20"),
              std::string::npos)
        << archive::lastFetchHeaderWarning();
    // The entry hidden by the flipped block type is not found, and the warning is set again by
    // this fetch.
    EXPECT_EQ(archive::fetchArchiveFile(&data, &size, "hello.txt", flipped.c_str(), nullptr), 0);
    EXPECT_NE(std::string(archive::lastFetchHeaderWarning()).find("damaged block header"), std::string::npos);

    std::string sound = testsupport::badInputPath("simple.rar");
    ASSERT_EQ(archive::fetchArchiveFile(&data, &size, "hello.txt", sound.c_str(), nullptr), 1);
    std::free(data);
    // A fetch from an undamaged archive resets the header warning to empty.
    EXPECT_STREQ(archive::lastFetchHeaderWarning(), "");

    // A folder or a FIFO in place of the archive, and a method byte no writer uses.
    testsupport::TempFolder scratch;
    // A folder path must be refused with its own message, not a generic read failure.
    EXPECT_EQ(archive::fetchArchiveFile(&data, &size, "x", scratch.path().c_str(), nullptr), 0);
    EXPECT_NE(std::string(archive::lastFetchError()).find("a folder"), std::string::npos) << archive::lastFetchError();
    std::string fifo = scratch.file("fifo.dat");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The FIFO is refused by what the path is, not by trying to read from it.
    EXPECT_EQ(archive::fetchArchiveFile(&data, &size, "x", fifo.c_str(), nullptr), 0);
    EXPECT_NE(std::string(archive::lastFetchError()).find("FIFO"), std::string::npos) << archive::lastFetchError();

    ArchiveSpec spec;
    BlockSpec odd = storedEntry("odd", toBytes("not packed by any known method"));
    odd.method = 0x3A;
    spec.blocks.push_back(odd);
    Fetched f = fetchFromMemory(buildArchive(spec), "odd");
    // Unlike the method bytes refused in the version test, this one still fetches, and the result
    // then carries a damage reason naming the method.
    ASSERT_TRUE(f.ok) << f.error;
    EXPECT_NE(std::string(archive::entryDamageReason(f.result)).find("unknown packing method"), std::string::npos)
        << archive::entryDamageReason(f.result);
}

}  // namespace
