// The reader against real RAR 2.x archives written by other programs: every
// entry, fetched by name through the show's entry point and decoded in one pass.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "archive/archive.h"
#include "archive/crc32.h"
#include "archive/reader.h"
#include "tests/support/rar_manifest.h"

namespace {

using testsupport::loadManifest;
using testsupport::ManifestArchive;
using testsupport::ManifestEntry;

// Entries this reader must deliver exactly (the 1.5 method is not implemented).
bool decodable(const ManifestEntry& e) { return e.unpackVersion == 20 || e.method == 0x30; }

// The fixture loads the manifest once per test, so each test sees the full list of archives and
// their expected entries.
class RealArchives : public ::testing::Test {
protected:
    void SetUp() override {
        manifest = loadManifest();
        // A fatal failure in SetUp stops gtest from running the test body, so no test can pass
        // vacuously over an empty manifest.
        ASSERT_FALSE(manifest.empty()) << "no test archives at " << testsupport::testArchiveDir()
                                       << ": tests/data/rar is part of the project; restore it from git";
    }
    // Manifest file names are relative to the test archive folder; this joins them with a forward
    // slash.
    std::string pathOf(const ManifestArchive& a) { return testsupport::testArchiveDir() + "/" + a.file; }
    std::vector<ManifestArchive> manifest;
};

TEST_F(RealArchives, EveryEntryFetchedByNameMatchesItsSizeAndCrc) {
    int fetched = 0;
    for (const ManifestArchive& a : manifest) {
        for (const ManifestEntry& e : a.entries) {
            SCOPED_TRACE(a.file + ": " + e.name);
            uint8_t* data = nullptr;
            // The size starts at a non-zero value, so the later check that it is 0 on a refused
            // entry shows that the fetch itself cleared it.
            uint32_t size = 12345;
            int ok = archive::fetchArchiveFile(&data, &size, e.name.c_str(), pathOf(a).c_str(), a.password.c_str());
            // Entries that are neither unpack version 20 nor method 0x30 must be refused outright,
            // with no buffer and no size, rather than decoded wrongly.
            if (!decodable(e)) {
                EXPECT_EQ(ok, 0);
                EXPECT_EQ(data, nullptr);
                EXPECT_EQ(size, 0u);
                // The refusal is recognised by its message, which must contain "older method"; the
                // full message is printed if it does not.
                EXPECT_NE(std::string(archive::lastFetchError()).find("older method"), std::string::npos)
                    << archive::lastFetchError();
                continue;
            }
            ASSERT_EQ(ok, 1) << archive::lastFetchError();
            ASSERT_NE(data, nullptr);
            EXPECT_EQ(size, e.unpackedSize);
            EXPECT_EQ(archive::crc32Of(data, size), e.crc32);
            // The delivered buffer belongs to the caller and is released with std::free.
            std::free(data);
            ++fetched;
        }
    }
    // Across all archives at least 30 entries must actually decode, so a shrunken manifest or a
    // reader that refuses too much cannot pass.
    EXPECT_GE(fetched, 30);
}

// Walk results keyed by entry name: a delivered entry goes to results and a failed one to
// failures, with its message.
struct WalkRecord {
    std::map<std::string, archive::EntryResult> results;
    std::map<std::string, std::string> failures;
};

TEST_F(RealArchives, OnePassWalkDecodesEveryEntry) {
    auto reader = std::make_unique<archive::ArchiveReader>();
    for (const ManifestArchive& a : manifest) {
        SCOPED_TRACE(a.file);
        archive::ArchiveInput input;
        ASSERT_TRUE(archive::openArchiveFile(input, pathOf(a).c_str()));
        WalkRecord record;
        archive::WalkVisitor visitor;
        visitor.context = &record;
        // A non-null failure means the entry was not delivered. Otherwise the result is copied
        // into the map, data pointer included, and that buffer is freed once the checks are done.
        visitor.visit = [](void* context, const archive::WalkEntry& entry, archive::EntryResult& result,
                           const char* failure) {
            auto* r = static_cast<WalkRecord*>(context);
            if (failure) r->failures[entry.name] = failure;
            else r->results[entry.name] = result;
        };
        // The walk must succeed as a whole even when some entries fail; undecodable entries are
        // reported through the visitor, not by the return value.
        EXPECT_TRUE(archive::walkArchive(*reader, input, a.password.c_str(), visitor)) << reader->error;
        archive::closeArchive(input);
        for (const ManifestEntry& e : a.entries) {
            SCOPED_TRACE(e.name);
            if (!decodable(e)) {
                // Each undecodable entry must be reported as a failure exactly once.
                EXPECT_EQ(record.failures.count(e.name), 1u);
                continue;
            }
            // If a decodable entry is missing, the message the walk recorded for it is printed.
            ASSERT_EQ(record.results.count(e.name), 1u) << record.failures[e.name];
            const archive::EntryResult& r = record.results[e.name];
            EXPECT_TRUE(r.crcMatches);
            EXPECT_EQ(r.sizeBytes, e.unpackedSize);
            EXPECT_EQ(archive::crc32Of(r.data, r.sizeBytes), e.crc32);
        }
        // Only delivered results own a buffer; failed entries left nothing in the record to free.
        for (auto& [name, r] : record.results) std::free(r.data);
    }
}

// With decoding turned off the walk only lists headers. Entries are compared by position, so the
// manifest must list them in archive order.
TEST_F(RealArchives, HeaderFieldsAsTheManifestRecords) {
    auto reader = std::make_unique<archive::ArchiveReader>();
    for (const ManifestArchive& a : manifest) {
        SCOPED_TRACE(a.file);
        archive::ArchiveInput input;
        ASSERT_TRUE(archive::openArchiveFile(input, pathOf(a).c_str()));
        std::vector<archive::WalkEntry> seen;
        archive::WalkVisitor visitor;
        visitor.decode = false;
        visitor.context = &seen;
        visitor.visit = [](void* context, const archive::WalkEntry& entry, archive::EntryResult&, const char*) {
            static_cast<std::vector<archive::WalkEntry>*>(context)->push_back(entry);
        };
        // No password is given, so the header fields checked here must be readable without one.
        EXPECT_TRUE(archive::walkArchive(*reader, input, nullptr, visitor));
        archive::closeArchive(input);
        // Every header the walk reports must correspond to exactly one manifest entry.
        ASSERT_EQ(seen.size(), a.entries.size());
        for (size_t i = 0; i < seen.size(); ++i) {
            const ManifestEntry& e = a.entries[i];
            const archive::BlockHeader& h = seen[i].header;
            EXPECT_EQ(seen[i].name, e.name);
            EXPECT_EQ(h.unpackVersion, e.unpackVersion);
            EXPECT_EQ(h.method, e.method);
            EXPECT_EQ(h.packedSize, e.packedSize);
            EXPECT_EQ(h.unpackedSize, e.unpackedSize);
            EXPECT_EQ(h.flags, e.fileFlags);
            EXPECT_EQ(h.dataCrc, e.crc32);
        }
    }
}

// Without the password an encrypted entry is delivered as stored (the
// documented result), and its check fails.
TEST_F(RealArchives, EncryptedEntryWithoutPasswordIsDeliveredUndecryptedAndFlagged) {
    auto reader = std::make_unique<archive::ArchiveReader>();
    archive::ArchiveInput input;
    ASSERT_TRUE(archive::openArchiveFile(input, (testsupport::testArchiveDir() + "/rar20-password-stored.rar").c_str()));
    archive::EntryResult result;
    // With no password the fetch still succeeds; the failure shows up in the result flags, not in
    // the return value.
    ASSERT_TRUE(archive::fetchEntry(*reader, input, "secret.txt", nullptr, result)) << reader->error;
    archive::closeArchive(input);
    // The 87 bytes are the entry's stored bytes, delivered still encrypted.
    EXPECT_EQ(result.sizeBytes, 87u);
    EXPECT_FALSE(result.crcMatches);
    EXPECT_TRUE(result.encryptedWithoutPassword);
    // Even an entry that fails its check hands over a buffer, which the caller must free.
    std::free(result.data);
}

}  // namespace
