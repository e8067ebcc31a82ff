// Archives written by the writer, read back entry by entry with the show's
// fetchArchiveFile: every method, solid and not, with and without a password;
// then random contents, entry splits and input chunkings.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/reader.h"
#include "archive/writer_archive.h"
#include "tests/support/test_data.h"
#include "tests/support/test_files.h"

namespace {

using testsupport::Bytes;
using archive::PackMethod;

// One entry to write: its stored name, its contents and the pack method requested for it,
// Automatic unless set.
struct Entry {
    std::string name;
    Bytes data;
    PackMethod method = PackMethod::Automatic;
};

// The written file's path and the writer's report for each entry, in addEntry order, so added[i]
// matches entries[i].
struct Written {
    std::string path;
    std::vector<archive::AddedEntry> added;
};

// EXPECT is used instead of ASSERT because gtest's ASSERT macros only work in functions returning
// void. A failure is recorded and writing goes on.
Written writeArchive(const std::string& path, const std::vector<Entry>& entries, const archive::ArchiveOptions& options) {
    Written w;
    w.path = path;
    std::FILE* out = std::fopen(w.path.c_str(), "wb");
    EXPECT_NE(out, nullptr);
    archive::ArchiveWriter writer;
    std::string error;
    EXPECT_TRUE(writer.begin(out, options, error)) << error;
    for (const Entry& e : entries) {
        archive::EntryOptions entryOptions;
        entryOptions.method = e.method;
        archive::AddedEntry added;
        EXPECT_TRUE(writer.addEntry(e.name, e.data.data(), e.data.size(), entryOptions, &added, error)) << error;
        // The report is pushed even when addEntry fails, so indices stay aligned with the entry
        // list.
        w.added.push_back(added);
    }
    EXPECT_TRUE(writer.finish(error)) << error;
    // The file is closed before anything reads it back, so every byte the writer produced is on
    // disk.
    std::fclose(out);
    return w;
}

// Fetches name as the show does; returns false (with a message) unless it
// comes back equal to expected.
testing::AssertionResult fetchesEqual(const std::string& path, const std::string& name, const char* password,
                                      const Bytes& expected) {
    // The fetch allocates the buffer and reports its size through these out-parameters; it returns
    // 0 on failure.
    uint8_t* data = nullptr;
    uint32_t size = 0;
    int ok = archive::fetchArchiveFile(&data, &size, name.c_str(), path.c_str(), password);
    if (!ok) return testing::AssertionFailure() << name << ": fetch failed: " << archive::lastFetchError();
    Bytes got(data, data + size);
    std::free(data);
    // Sizes are compared first, then the first differing byte is reported, so a mismatch in a
    // multi-megabyte entry gives a short message.
    if (got.size() != expected.size())
        return testing::AssertionFailure() << name << ": " << got.size() << " bytes, expected " << expected.size();
    for (size_t i = 0; i < got.size(); ++i)
        if (got[i] != expected[i]) return testing::AssertionFailure() << name << ": first difference at byte " << i;
    return testing::AssertionSuccess();
}

// The contents are built once per process by the static initialiser and shared by every case.
// Tests rely on the order: index 1 is the single byte, 4 the PCM entry, 6 the mixed one, and 2, 3
// and 5 are used by the coverage test.
const std::vector<Entry>& matrixEntries() {
    static const std::vector<Entry> entries = [] {
        std::vector<Entry> e;
        // An empty entry and a one-byte entry cover the smallest inputs.
        e.push_back({"data\\empty.bin", {}});
        e.push_back({"data\\one.bin", {0x5A}});
        e.push_back({"data\\text\\readme.txt", testsupport::makeText(100 * 1024, 1)});
        e.push_back({"data\\objects\\program.bin", testsupport::makeBinary(2 * 1024 * 1024, 2)});
        e.push_back({"data\\music\\tune.wav", testsupport::makePcmWave(3 * 1024 * 1024 / 4, 3)});
        e.push_back({"data\\long-range.bin", testsupport::makeLongRange(1536 * 1024, 4)});
        // Text, then PCM, then text again in one entry: the coder switches modes.
        Bytes mixed = testsupport::makeText(200 * 1024, 5);
        Bytes pcm = testsupport::makePcmWave(100 * 1024, 6);
        // The wave is spliced in from byte 44 onward, between two runs of text.
        mixed.insert(mixed.end(), pcm.begin() + 44, pcm.end());
        Bytes tail = testsupport::makeText(100 * 1024, 7);
        mixed.insert(mixed.end(), tail.begin(), tail.end());
        e.push_back({"data\\mixed.bin", mixed});
        return e;
    }();
    return entries;
}

struct MatrixCase {
    PackMethod method;
    bool solid;
    bool password;
};

// The case name joins the method name with "_solid" or "_plain" and "_password" or "_open", so all
// 16 cases get distinct names. It also names the archive file.
std::string caseName(const testing::TestParamInfo<MatrixCase>& info) {
    return std::string(archive::packMethodName(info.param.method)) + (info.param.solid ? "_solid" : "_plain") +
           (info.param.password ? "_password" : "_open");
}

class ArchiveRoundTrip : public testing::TestWithParam<MatrixCase> {};

TEST_P(ArchiveRoundTrip, EveryEntryComesBackByName) {
    const MatrixCase& c = GetParam();
    // The shared contents are copied so that setting the method does not change them for other
    // cases.
    std::vector<Entry> entries = matrixEntries();
    for (Entry& e : entries) e.method = c.method;
    archive::ArchiveOptions options;
    options.solid = c.solid;
    // Open cases give the writer an empty password but pass nullptr to the fetch.
    options.password = c.password ? "Twil-9!x" : "";
    options.level = 1;  // the quickest search; other levels are covered below
    const testsupport::TempFolder folder;
    // A TestParamInfo is built from the case and index 0 so that caseName can name the file.
    Written w = writeArchive(folder.file(caseName({c, 0}) + ".rar"), entries, options);
    const char* password = c.password ? "Twil-9!x" : nullptr;
    for (const Entry& e : entries) EXPECT_TRUE(fetchesEqual(w.path, e.name, password, e.data));

    // What the writer chose, entry by entry.
    for (size_t i = 0; i < entries.size(); ++i) {
        const archive::AddedEntry& a = w.added[i];
        SCOPED_TRACE(entries[i].name);
        // Empty entries are always stored, and so is everything when Store is requested; the other
        // checks do not apply to them.
        if (entries[i].data.empty() || c.method == PackMethod::Store) {
            EXPECT_EQ(a.method, PackMethod::Store);
            continue;
        }
        if (c.password) {
            // Encrypted packed data comes in whole 16-byte units, so 100 packed bytes would be
            // written as 112.
            EXPECT_EQ(a.packedSize % 16, 0u);
        }
        if (c.solid) {
            // Entry 0 is empty and stored, and entry 1 starts the solid stream; every later packed
            // entry must continue it.
            EXPECT_EQ(a.continuesStream, i >= 2);  // the first packed entry is data\one.bin
        }
    }
    // Fixed indices into the matrix list: 4 is the PCM wave and 6 is text, PCM and text in one
    // entry.
    const archive::AddedEntry& pcm = w.added[4];
    const archive::AddedEntry& mixed = w.added[6];
    if (c.method == PackMethod::Audio || c.method == PackMethod::Automatic) {
        EXPECT_EQ(pcm.method, PackMethod::Audio);
        // Audio coding must actually pay: the PCM entry must pack below three quarters of its
        // size.
        EXPECT_LT(pcm.packedSize, entries[4].data.size() * 3 / 4);
    }
    if (c.method == PackMethod::Audio) {
        EXPECT_GT(mixed.stats.audioBytes, 0u);
        EXPECT_GT(mixed.stats.lzBytes, 0u);
        // In the mixed entry both coders must run, and at least three tables must be read, one for
        // each text, PCM and text stretch.
        EXPECT_GE(mixed.stats.tableReads, 3u);
    }
    if (c.method == PackMethod::Automatic && !c.solid) {
        // Only checked without solid mode: a lone byte costs less to store than to pack.
        EXPECT_EQ(w.added[1].method, PackMethod::Store);  // one byte does not pay
    }
}

// Every combination of the four methods with solid on or off and a password or none.
INSTANTIATE_TEST_SUITE_P(Matrix, ArchiveRoundTrip,
                         testing::Values(MatrixCase{PackMethod::Store, false, false},
                                         MatrixCase{PackMethod::Store, false, true},
                                         MatrixCase{PackMethod::Store, true, false},
                                         MatrixCase{PackMethod::Store, true, true},
                                         MatrixCase{PackMethod::Lz, false, false},
                                         MatrixCase{PackMethod::Lz, false, true},
                                         MatrixCase{PackMethod::Lz, true, false},
                                         MatrixCase{PackMethod::Lz, true, true},
                                         MatrixCase{PackMethod::Audio, false, false},
                                         MatrixCase{PackMethod::Audio, false, true},
                                         MatrixCase{PackMethod::Audio, true, false},
                                         MatrixCase{PackMethod::Audio, true, true},
                                         MatrixCase{PackMethod::Automatic, false, false},
                                         MatrixCase{PackMethod::Automatic, false, true},
                                         MatrixCase{PackMethod::Automatic, true, false},
                                         MatrixCase{PackMethod::Automatic, true, true}),
                         caseName);

// The LZ symbols the matrix contents make, at the default level and at the
// extremes: every kind the decoder knows must be written (and read back).
// Up to level 6 the writer leaves out 2-byte matches, which decode slower
// than the two literals they save; level 9 writes them.
TEST(ArchiveRoundTripCoverage, EverySymbolKindAtEveryLevel) {
    const std::vector<Entry>& all = matrixEntries();
    // Takes the text, the binary and the long-range entries.
    std::vector<Entry> entries = {all[2], all[3], all[5]};
    for (Entry& e : entries) e.method = PackMethod::Lz;
    const testsupport::TempFolder folder;
    for (int level : {1, 6, 9}) {
        SCOPED_TRACE(level);
        archive::ArchiveOptions options;
        options.level = level;
        // The list persists across levels, so the long-range entry is dropped only for the last
        // level, 9.
        if (level == 9) entries.pop_back();  // the slowest search: keep it short
        // Each level rewrites the same file.
        Written w = writeArchive(folder.file("levels.rar"), entries, options);
        archive::StreamPacker::EntryStats sum;
        for (size_t i = 0; i < entries.size(); ++i) {
            EXPECT_TRUE(fetchesEqual(w.path, entries[i].name, nullptr, entries[i].data));
            const auto& s = w.added[i].stats;
            sum.literals += s.literals;
            sum.newMatches += s.newMatches;
            sum.repeats += s.repeats;
            sum.earlierDistances += s.earlierDistances;
            sum.shortMatches += s.shortMatches;
            sum.longDistanceMatches += s.longDistanceMatches;
            sum.tableReads += s.tableReads;
        }
        EXPECT_GT(sum.literals, 0u);
        EXPECT_GT(sum.newMatches, 0u);
        EXPECT_GT(sum.repeats, 0u);
        EXPECT_GT(sum.earlierDistances, 0u);
        // Levels up to 6 must emit no 2-byte matches, and level 9 must emit some.
        if (level <= 6) EXPECT_EQ(sum.shortMatches, 0u);
        else EXPECT_GT(sum.shortMatches, 0u);
        EXPECT_GT(sum.longDistanceMatches, 0u);
        // More table reads than entries means at least one entry read a new table partway through;
        // with 3 entries that is at least 4 reads.
        EXPECT_GT(sum.tableReads, entries.size());  // new tables inside entries
    }
}

// One pass over every entry, as the archive tool tests and extracts: a stored
// entry after a decoded one gets a check of its own bytes only, whatever the
// decoded one left behind, solid or not.
TEST(ArchiveWalkRoundTrip, EveryEntryChecksOutInOnePass) {
    // Seeded random bytes that barely compress, stored between LZ entries.
    std::mt19937 rng(7);
    Bytes noise(300 * 1024);
    for (uint8_t& b : noise) b = uint8_t(rng());
    std::vector<Entry> entries = {
        {"data\\a.txt", testsupport::makeText(96 * 1024, 11), PackMethod::Lz},
        {"data\\b.bin", noise, PackMethod::Store},
        {"data\\c.bin", testsupport::makeBinary(200 * 1024, 12), PackMethod::Lz},
        {"data\\d.bin", Bytes(noise.begin(), noise.begin() + 150 * 1024), PackMethod::Store},
    };
    const testsupport::TempFolder folder;
    for (bool solid : {false, true}) {
        SCOPED_TRACE(solid ? "solid" : "plain");
        archive::ArchiveOptions options;
        options.solid = solid;
        Written w = writeArchive(folder.file("walk.rar"), entries, options);
        archive::ArchiveInput input;
        ASSERT_TRUE(archive::openArchiveFile(input, w.path.c_str()));
        std::vector<std::pair<std::string, archive::EntryResult>> seen;
        archive::WalkVisitor visitor;
        visitor.context = &seen;
        visitor.visit = [](void* context, const archive::WalkEntry& entry, archive::EntryResult& result,
                           const char*) {
            // Results are kept in visit order, so seen[i] is compared with entries[i]. The data
            // pointer is copied and freed after the check.
            static_cast<std::vector<std::pair<std::string, archive::EntryResult>>*>(context)->push_back(
                {entry.name, result});
        };
        auto reader = std::make_unique<archive::ArchiveReader>();
        EXPECT_TRUE(archive::walkArchive(*reader, input, nullptr, visitor)) << reader->error;
        archive::closeArchive(input);
        ASSERT_EQ(seen.size(), entries.size());
        for (size_t i = 0; i < entries.size(); ++i) {
            SCOPED_TRACE(entries[i].name);
            const archive::EntryResult& r = seen[i].second;
            EXPECT_TRUE(r.crcMatches);
            // The null check comes first, so a missing buffer fails here instead of being
            // dereferenced.
            EXPECT_TRUE(r.data && Bytes(r.data, r.data + r.sizeBytes) == entries[i].data);
            std::free(r.data);
        }
    }
}

// Random contents built from literals, runs and copies, split into random
// entries and fed to the packer in random pieces.
Bytes randomContent(std::mt19937& rng, size_t size) {
    Bytes out;
    while (out.size() < size) {
        // Six kinds of chunk: 0 random bytes, 1 a run of one byte, 2 a copy from earlier output, 3
        // text, 4 bytes from 0 to 3, and anything else PCM.
        uint32_t kind = rng() % 6;
        // Long stretches of text and PCM make the coder switch modes.
        size_t n = 1 + rng() % (kind >= 3 ? (rng() % 4 == 0 ? 250000 : 20000) : 3000);
        if (kind == 0) {
            for (size_t i = 0; i < n; ++i) out.push_back(uint8_t(rng()));
        } else if (kind == 1) {
            out.insert(out.end(), n, uint8_t(rng()));
        } else if (kind == 2 && !out.empty()) {
            // Half the time the distance is at most 300, otherwise at most 0x100000, and it never
            // exceeds the output so far. Copying byte by byte lets a copy overlap itself: distance
            // 1 repeats the last byte n times.
            size_t distance = 1 + rng() % std::min<size_t>(out.size(), rng() % 2 ? 300 : 0x100000);
            for (size_t i = 0; i < n; ++i) out.push_back(out[out.size() - distance]);
        } else if (kind == 3) {
            Bytes text = testsupport::makeText(n, rng());
            out.insert(out.end(), text.begin(), text.end());
        } else if (kind == 4) {
            for (size_t i = 0; i < n; ++i) out.push_back(uint8_t(rng() % 4));
        } else {
            Bytes pcm = testsupport::makePcmWave(n / 4 + 1, rng());
            out.insert(out.end(), pcm.begin() + 44, pcm.end());
        }
    }
    // The last chunk usually overshoots; truncating makes the result exactly size bytes, and size
    // 0 gives an empty buffer.
    out.resize(size);
    return out;
}

TEST(ArchiveRoundTripProperty, RandomContentsSplitsAndChunkings) {
    std::mt19937 rng(2024);
    const testsupport::TempFolder folder;
    for (int round = 0; round < 24; ++round) {
        SCOPED_TRACE(round);
        // Content of 0 to 599999 bytes; a zero size gives empty entries.
        Bytes content = randomContent(rng, rng() % 600000);
        size_t entryCount = 1 + rng() % 5;
        std::vector<size_t> cuts = {0, content.size()};
        // Random cuts, sorted, may repeat and so make empty entries. Size 1000 with cuts 400 and
        // 400 gives 0..400, an empty entry and 400..1000.
        for (size_t i = 1; i < entryCount; ++i) cuts.push_back(rng() % (content.size() + 1));
        std::sort(cuts.begin(), cuts.end());
        archive::ArchiveOptions options;
        options.solid = rng() % 2;
        // Half the rounds encrypt, with a password of "p" followed by a random number.
        options.password = rng() % 2 ? "p" + std::to_string(rng()) : "";
        options.level = 1 + int(rng() % 9);

        std::string path = folder.file("property.rar");
        std::FILE* out = std::fopen(path.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        archive::ArchiveWriter writer;
        std::string error;
        ASSERT_TRUE(writer.begin(out, options, error)) << error;
        std::vector<Entry> entries;
        for (size_t i = 0; i + 1 < cuts.size(); ++i) {
            Entry e{"part\\" + std::to_string(i), Bytes(content.begin() + cuts[i], content.begin() + cuts[i + 1]),
                    PackMethod(rng() % 4)};
            archive::EntryOptions entryOptions;
            entryOptions.method = e.method;
            // The channel count varies from 0 to 4.
            entryOptions.channels = rng() % 5;
            // No report is needed here, so nullptr is passed for it.
            ASSERT_TRUE(writer.addEntry(e.name, e.data.data(), e.data.size(), entryOptions, nullptr, error)) << error;
            entries.push_back(std::move(e));
        }
        ASSERT_TRUE(writer.finish(error)) << error;
        std::fclose(out);
        // As in the matrix, no password means nullptr for the fetch.
        const char* password = options.password.empty() ? nullptr : options.password.c_str();
        for (const Entry& e : entries) EXPECT_TRUE(fetchesEqual(path, e.name, password, e.data));
    }
}

// The packed bytes depend on the content only, not on how it is handed over.
TEST(ArchiveRoundTripProperty, PackedBytesDoNotDependOnInputPieces) {
    std::mt19937 rng(99);
    // Fixed content: seed 99 makes every round pack the same 700000 bytes.
    Bytes content = randomContent(rng, 700000);
    archive::PackOptions options;
    // Audio is allowed so that the mode switches inside the content are part of what must stay the
    // same.
    options.audio = true;
    std::vector<uint8_t> reference;
    for (int round = 0; round < 4; ++round) {
        archive::StreamPacker packer;
        packer.beginEntry(false, options);
        for (size_t done = 0; done < content.size();) {
            // Round 0 hands over the whole content in one call. Later rounds use random pieces of
            // 1 to 200000 bytes, and the last piece is clipped to what remains.
            size_t piece = round == 0 ? content.size() : std::min<size_t>(content.size() - done, 1 + rng() % 200000);
            packer.pack(content.data() + done, piece);
            done += piece;
        }
        std::vector<uint8_t> packed = packer.finishEntry(false, false);
        if (round == 0) {
            reference = packed;
        } else {
            // Every chunking must produce exactly the bytes that the single call produced.
            EXPECT_EQ(packed, reference) << "round " << round;
        }
    }
}

}  // namespace
