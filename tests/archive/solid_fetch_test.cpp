// Fetching a solid archive's entries one by one with one reader: a later entry
// continues from where the last fetch stopped decoding, an earlier one starts
// over, and a changed archive or another password never continues a stream
// decoded from other bytes or with other keys.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "archive/crc32.h"
#include "archive/format.h"
#include "archive/reader_internal.h"
#include "archive/writer_archive.h"
#include "tests/support/rar_manifest.h"
#include "tests/support/test_files.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes readFile(const std::string& path) {
    Bytes bytes;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return bytes;
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(f);
    return bytes;
}

// Every entry as one walk decodes it, by name.
std::map<std::string, Bytes> walkContents(const Bytes& archiveBytes, const char* password) {
    std::map<std::string, Bytes> contents;
    auto reader = std::make_unique<archive::ArchiveReader>();
    archive::ArchiveInput input = archive::memoryArchive(archiveBytes.data(), archiveBytes.size());
    archive::WalkVisitor visitor;
    visitor.context = &contents;
    visitor.visit = [](void* context, const archive::WalkEntry& entry, archive::EntryResult& result, const char*) {
        if (result.data && result.crcMatches)
            (*static_cast<std::map<std::string, Bytes>*>(context))[entry.name] =
                Bytes(result.data, result.data + result.sizeBytes);
        std::free(result.data);
    };
    EXPECT_TRUE(archive::walkArchive(*reader, input, password, visitor)) << reader->error;
    return contents;
}

struct Fetched {
    bool ok = false;
    bool crcMatches = false;
    bool resumed = false;
    Bytes data;
};

Fetched fetchWith(archive::ArchiveReader& reader, archive::ArchiveInput& input, const std::string& name,
                  const char* password) {
    Fetched f;
    archive::EntryResult result;
    f.ok = archive::fetchEntry(reader, input, name.c_str(), password, result);
    f.crcMatches = result.crcMatches;
    f.resumed = reader.state.resumedSolidStream;
    if (result.data) f.data.assign(result.data, result.data + result.sizeBytes);
    std::free(result.data);
    return f;
}

Fetched fetchFromMemory(archive::ArchiveReader& reader, const Bytes& bytes, const std::string& name,
                        const char* password) {
    archive::ArchiveInput input = archive::memoryArchive(bytes.data(), bytes.size());
    return fetchWith(reader, input, name, password);
}

Fetched fetchFromFile(archive::ArchiveReader& reader, const std::string& path, const std::string& name,
                      const char* password) {
    archive::ArchiveInput input;
    std::string error;
    if (!archive::openArchiveFile(input, path.c_str(), error)) {
        ADD_FAILURE() << error;
        return {};
    }
    Fetched f = fetchWith(reader, input, name, password);
    archive::closeArchive(input);
    return f;
}

// The real solid archives, every entry fetched in order and in reverse, from
// a file and from memory: each delivers what the walk delivers; in order every
// fetch after the first goes on from the one before, in reverse none can.
TEST(SolidFetch, EveryEntryInOrderAndInReverseMatchesTheWalk) {
    std::vector<testsupport::ManifestArchive> manifest = testsupport::loadManifest();
    ASSERT_FALSE(manifest.empty()) << "no test archives at " << testsupport::testArchiveDir();
    int solidArchives = 0;
    for (const testsupport::ManifestArchive& a : manifest) {
        if (!(a.mainFlags & archive::kMainSolid) || a.entries.size() < 2) continue;
        ++solidArchives;
        std::string path = testsupport::testArchiveDir() + "/" + a.file;
        Bytes bytes = readFile(path);
        std::map<std::string, Bytes> walked = walkContents(bytes, a.password.c_str());
        ASSERT_EQ(walked.size(), a.entries.size()) << a.file;
        for (bool fromFile : {false, true}) {
            for (bool reverse : {false, true}) {
                SCOPED_TRACE(a.file + (fromFile ? " from its file" : " from memory") +
                             (reverse ? ", in reverse" : ", in order"));
                auto reader = std::make_unique<archive::ArchiveReader>();
                for (size_t k = 0; k < a.entries.size(); ++k) {
                    const testsupport::ManifestEntry& e = a.entries[reverse ? a.entries.size() - 1 - k : k];
                    SCOPED_TRACE(e.name);
                    Fetched f = fromFile ? fetchFromFile(*reader, path, e.name, a.password.c_str())
                                         : fetchFromMemory(*reader, bytes, e.name, a.password.c_str());
                    ASSERT_TRUE(f.ok) << reader->error;
                    EXPECT_TRUE(f.crcMatches);
                    EXPECT_EQ(archive::crc32Of(f.data.data(), f.data.size()), e.crc32);
                    EXPECT_TRUE(f.data == walked[e.name]);
                    EXPECT_EQ(f.resumed, !reverse && k > 0);
                }
            }
        }
    }
    EXPECT_GE(solidArchives, 4);
}

// The same memory block, changed before the point the last fetch reached:
// the next fetch decodes from the start, as a fresh reader would.
TEST(SolidFetch, ChangedBytesBeforeTheStopAreNotContinued) {
    const std::string path = testsupport::testArchiveDir() + "/zx-st-pro-solid-comment.rar";
    Bytes bytes = readFile(path);
    ASSERT_FALSE(bytes.empty()) << path;
    auto reader = std::make_unique<archive::ArchiveReader>();
    ASSERT_TRUE(fetchFromMemory(*reader, bytes, "STP-EDIT.$B", nullptr).crcMatches) << reader->error;

    // A byte in the middle of the first entry's packed data.
    auto lister = std::make_unique<archive::ArchiveReader>();
    archive::ArchiveInput input = archive::memoryArchive(bytes.data(), bytes.size());
    struct First {
        int64_t dataStart = -1;
        uint32_t packed = 0;
    } first;
    archive::WalkVisitor list;
    list.decode = false;
    list.context = &first;
    list.visit = [](void* context, const archive::WalkEntry& entry, archive::EntryResult&, const char*) {
        auto* f = static_cast<First*>(context);
        if (f->dataStart >= 0) return;
        f->dataStart = entry.blockStart + entry.header.headerSize;
        f->packed = entry.header.packedSize;
    };
    ASSERT_TRUE(archive::walkArchive(*lister, input, nullptr, list));
    ASSERT_GT(first.packed, 16u);
    bytes[size_t(first.dataStart + first.packed / 2)] ^= 0x5A;

    auto fresh = std::make_unique<archive::ArchiveReader>();
    Fetched expected = fetchFromMemory(*fresh, bytes, "STP-HELP.$B", nullptr);
    Fetched again = fetchFromMemory(*reader, bytes, "STP-HELP.$B", nullptr);
    EXPECT_FALSE(again.resumed);
    EXPECT_EQ(again.ok, expected.ok);
    EXPECT_EQ(again.crcMatches, expected.crcMatches);
    EXPECT_TRUE(again.data == expected.data);

    // Damaged as it now is, the stream continued from a fetch of an entry
    // before delivers what decoding it from the start delivers.
    for (const char* name : {"AMMY_RMX.$F", "FORGIVE.$F", "YO-MOYO.$F"}) {
        SCOPED_TRACE(name);
        archive::releaseSolidResume(fresh->state);
        Fetched whole = fetchFromMemory(*fresh, bytes, name, nullptr);
        EXPECT_FALSE(whole.resumed);
        Fetched continued = fetchFromMemory(*reader, bytes, name, nullptr);
        EXPECT_TRUE(continued.resumed);
        EXPECT_EQ(continued.ok, whole.ok);
        EXPECT_EQ(continued.crcMatches, whole.crcMatches);
        EXPECT_TRUE(continued.data == whole.data);
    }
}

// An encrypted solid stream continues only with the password it was decoded
// with; with another (or none) the fetch decodes from the start, delivering
// what a fresh reader delivers.
TEST(SolidFetch, AnotherPasswordStartsOver) {
    testsupport::TempFolder folder;
    const std::string path = folder.file("locked.rar");
    std::vector<Bytes> contents;
    for (int i = 0; i < 3; ++i) {
        Bytes b;
        for (int j = 0; j < 20000; ++j) b.push_back(uint8_t("solid stream, entry "[j % 20] + (j / 997 + i) % 7));
        contents.push_back(b);
    }
    {
        std::FILE* out = std::fopen(path.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        archive::ArchiveWriter writer;
        archive::ArchiveOptions options;
        options.solid = true;
        options.password = "right";
        std::string error;
        ASSERT_TRUE(writer.begin(out, options, error)) << error;
        for (int i = 0; i < 3; ++i) {
            archive::EntryOptions entryOptions;
            entryOptions.method = archive::PackMethod::Lz;
            ASSERT_TRUE(writer.addEntry("e" + std::to_string(i), contents[i].data(), contents[i].size(), entryOptions,
                                        nullptr, error))
                << error;
        }
        ASSERT_TRUE(writer.finish(error)) << error;
        std::fclose(out);
    }

    struct Step {
        int entry;
        const char* password;
        bool resumed;
    };
    const Step steps[] = {
        {0, "right", false}, {1, "right", true}, {2, "wrong", false}, {0, "right", false},
        {1, nullptr, false}, {2, "", true},      {0, "right", false}, {2, "right", true},
    };
    auto reader = std::make_unique<archive::ArchiveReader>();
    for (const Step& s : steps) {
        std::string name = "e" + std::to_string(s.entry);
        SCOPED_TRACE(name + " with " + (s.password ? "\"" + std::string(s.password) + "\"" : "no password"));
        auto fresh = std::make_unique<archive::ArchiveReader>();
        Fetched expected = fetchFromFile(*fresh, path, name, s.password);
        Fetched f = fetchFromFile(*reader, path, name, s.password);
        ASSERT_TRUE(f.ok) << reader->error;
        EXPECT_EQ(f.resumed, s.resumed);
        EXPECT_EQ(f.crcMatches, expected.crcMatches);
        EXPECT_TRUE(f.data == expected.data);
        if (s.password && std::string(s.password) == "right") {
            EXPECT_TRUE(f.data == contents[size_t(s.entry)]);
        }
    }
}

}  // namespace
