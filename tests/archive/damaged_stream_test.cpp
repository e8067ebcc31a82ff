// The wanted entry, and in a solid stream the entries before it, are decoded
// in place by a fast loop, which the test mode replaces by the 1 MB window
// the careful way. For damaged streams,
// where the two are most likely to part, both must deliver the same bytes and
// say the same about them: archives from the writer are damaged at many
// places and each is fetched both ways.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "archive/reader_internal.h"
#include "archive/writer_archive.h"
#include "tests/support/test_data.h"

namespace {

using testsupport::Bytes;

Bytes writeToMemory(const std::vector<std::pair<std::string, Bytes>>& entries, archive::PackMethod method,
                    bool solid) {
    char* buffer = nullptr;
    size_t size = 0;
    std::FILE* out = open_memstream(&buffer, &size);
    archive::ArchiveWriter writer;
    archive::ArchiveOptions options;
    options.solid = solid;
    archive::EntryOptions entryOptions;
    entryOptions.method = method;
    std::string error;
    bool ok = writer.begin(out, options, error);
    for (const auto& [name, data] : entries)
        ok = ok && writer.addEntry(name, data.data(), data.size(), entryOptions, nullptr, error);
    ok = ok && writer.finish(error);
    std::fclose(out);
    EXPECT_TRUE(ok) << error;
    Bytes bytes(buffer, buffer + size);
    std::free(buffer);
    return bytes;
}

struct Outcome {
    bool fetched = false;
    Bytes data;
    bool crcMatches = false;
    bool packedDataEnded = false;
    bool outputOverflow = false;
    std::string error;
};

Outcome fetch(archive::ArchiveReader& reader, const Bytes& archiveBytes, const char* name, bool throughWindow) {
    reader.state.decodeThroughWindow = throughWindow;
    archive::ArchiveInput input = archive::memoryArchive(archiveBytes.data(), archiveBytes.size());
    archive::EntryResult result;
    Outcome o;
    o.fetched = archive::fetchEntry(reader, input, name, nullptr, result);
    if (result.data) o.data.assign(result.data, result.data + result.sizeBytes);
    std::free(result.data);
    o.crcMatches = result.crcMatches;
    o.packedDataEnded = result.packedDataEnded;
    o.outputOverflow = result.outputOverflow;
    if (!o.fetched) o.error = reader.error;
    return o;
}

// Where two outcomes first differ, "" when they agree.
std::string difference(const Outcome& a, const Outcome& b) {
    if (a.fetched != b.fetched) return "fetched: " + std::to_string(a.fetched) + " / " + std::to_string(b.fetched);
    if (a.error != b.error) return "error: " + a.error + " / " + b.error;
    if (a.data.size() != b.data.size())
        return "size: " + std::to_string(a.data.size()) + " / " + std::to_string(b.data.size());
    for (size_t i = 0; i < a.data.size(); ++i)
        if (a.data[i] != b.data[i]) return "byte " + std::to_string(i);
    if (a.crcMatches != b.crcMatches) return "crcMatches";
    if (a.packedDataEnded != b.packedDataEnded) return "packedDataEnded";
    if (a.outputOverflow != b.outputOverflow) return "outputOverflow";
    return "";
}

TEST(DamagedStreams, InPlaceDecodingMatchesTheWindow) {
    // Text, binary with long-range repeats, and PCM (audio blocks, switches
    // between the modes): every kind of symbol the fast loops take.
    Bytes mixed = testsupport::makeText(96 * 1024, 21);
    Bytes binary = testsupport::makeBinary(160 * 1024, 22);
    mixed.insert(mixed.end(), binary.begin(), binary.end());
    Bytes pcm = testsupport::makePcmWave(48 * 1024, 23);
    mixed.insert(mixed.end(), pcm.begin() + 44, pcm.end());
    Bytes repeats = testsupport::makeLongRange(128 * 1024, 24);
    mixed.insert(mixed.end(), repeats.begin(), repeats.end());

    struct Case {
        const char* label;
        archive::PackMethod method;
        bool solid;
    };
    const Case cases[] = {
        {"lz", archive::PackMethod::Lz, false},
        {"audio", archive::PackMethod::Audio, false},
        {"solid audio", archive::PackMethod::Audio, true},
        {"solid lz", archive::PackMethod::Lz, true},
    };
    auto reader = std::make_unique<archive::ArchiveReader>();
    for (const Case& c : cases) {
        const std::vector<std::pair<std::string, Bytes>> entries = {
            {"data\\first.bin", Bytes(mixed.begin(), mixed.begin() + 100 * 1024)},
            {"data\\second.bin", mixed},
        };
        const Bytes original = writeToMemory(entries, c.method, c.solid);
        ASSERT_FALSE(original.empty());
        // Undamaged, both ways give the entry back.
        for (bool throughWindow : {false, true}) {
            Outcome o = fetch(*reader, original, "data\\second.bin", throughWindow);
            EXPECT_TRUE(o.fetched && o.crcMatches && o.data == mixed) << c.label << " " << throughWindow;
        }
        std::mt19937 rng(99);
        for (int round = 0; round < 60; ++round) {
            Bytes damaged = original;
            // One to four changed bytes past the headers, or the archive cut short.
            const size_t from = 40;
            for (int k = 1 + int(rng() % 4); k > 0; --k)
                damaged[from + rng() % (damaged.size() - from)] ^= uint8_t(1 + rng() % 255);
            if (round % 10 == 9) damaged.resize(from + rng() % (damaged.size() - from));
            for (const char* name : {"data\\first.bin", "data\\second.bin"}) {
                Outcome inPlace = fetch(*reader, damaged, name, false);
                Outcome reference = fetch(*reader, damaged, name, true);
                EXPECT_EQ(difference(inPlace, reference), "") << c.label << ", round " << round << ", " << name;
            }
        }
    }
    reader->state.decodeThroughWindow = false;
}

}  // namespace
