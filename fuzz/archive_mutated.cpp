// libFuzzer target: archives made by our writer, then damaged, fed to the
// reader. Raw bytes rarely get past the table headers of a packed stream;
// valid streams with a few changed bytes reach every decoding path (tables,
// matches at every distance, audio blocks, table switches, solid streams,
// cipher padding) with damage at any point.
//
// Input: byte 0 options (bit 0 solid, bit 1 password, bits 2-3 method store /
// lz / audio / auto, bits 4-6 audio channels 1 to 4, 0 meaning chosen per
// chunk and 5 to 7 meaning 1 to 3); byte 1 level (low nibble) and entry count
// (high nibble); bytes 2-5 the content seed; bytes 6-7 the content size
// (below); then changes of 4 bytes each: a 24-bit position (taken modulo the
// archive size) and a value XORed into the byte there, or, when the value is
// 0, the point where the archive is cut.
//
// With no changes the archive must read back exactly (a round trip); with
// changes the reader must stay inside its buffers, and the entry decoded in
// place must equal the same entry streamed through the window (inputs whose
// damage would decode far more than was written are passed over: see below).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "archive/reader.h"
#include "archive/writer_archive.h"
#include "fuzz/support/mutated_content.h"
#include "tests/support/test_data.h"

namespace {

using testsupport::Bytes;

// Built once: both hold large tables.
archive::ArchiveReader& fuzzReader() {
    static archive::ArchiveReader* reader = new archive::ArchiveReader();
    return *reader;
}
archive::ArchiveWriter& fuzzWriter() {
    static archive::ArchiveWriter* writer = new archive::ArchiveWriter();
    return *writer;
}

struct Entry {
    std::string name;
    Bytes data;
};

struct RoundTrip {
    const std::vector<Entry>* entries;
    size_t visited = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t inputSize) {
    if (inputSize < 8) return 0;
    const uint8_t options = input[0];
    archive::ArchiveOptions archiveOptions;
    archiveOptions.solid = options & 1;
    archiveOptions.password = (options & 2) ? "fuzz-Pw1" : "";
    archiveOptions.level = 1 + (input[1] & 15) % 9;
    archive::EntryOptions entryOptions;
    entryOptions.method = archive::PackMethod((options >> 2) & 3);
    // Choosing the channels per chunk packs each chunk once for every count,
    // through the traced predictor (one such input took 4 s alone), and a
    // quarter of all inputs asked for it. So only 0 chooses; 5 to 7 stand
    // for 1 to 3.
    entryOptions.channels = (options >> 4) & 7;
    if (entryOptions.channels > 4) entryOptions.channels -= 4;
    const size_t entryCount = 1 + (input[1] >> 4) % 4;
    uint32_t seed;
    std::memcpy(&seed, input + 2, 4);
    // Up to 32 KB, or 100 to 164 KB: two of the writer's 96 KB chunks, with
    // the switch of blocks and modes between them. (The bound was 256 KB, a
    // third chunk, which made every such input half as slow again.)
    size_t contentSize = size_t(input[6]) | size_t(input[7] & 0x7F) << 8;
    if (input[7] & 0x80) contentSize = 100 * 1024 + contentSize * 2;

    // The entries: the content cut into pieces.
    Bytes content = fuzzsupport::makeMixedContent(seed, contentSize);
    std::vector<Entry> entries;
    std::mt19937 rng(seed ^ 0x5A5A5A5Au);
    size_t done = 0;
    for (size_t i = 0; i < entryCount; ++i) {
        size_t n = i + 1 == entryCount ? content.size() - done : rng() % (content.size() - done + 1);
        entries.push_back({"data\\part" + std::to_string(i), Bytes(content.begin() + done, content.begin() + done + n)});
        done += n;
    }

    char* buffer = nullptr;
    size_t size = 0;
    std::FILE* out = open_memstream(&buffer, &size);
    archive::ArchiveWriter& writer = fuzzWriter();
    std::string error;
    bool written = writer.begin(out, archiveOptions, error);
    for (const Entry& e : entries)
        written = written && writer.addEntry(e.name, e.data.data(), e.data.size(), entryOptions, nullptr, error);
    written = written && writer.finish(error);
    std::fclose(out);
    if (!written) __builtin_trap();  // nothing here can fail
    Bytes archiveBytes(buffer, buffer + size);
    std::free(buffer);

    // The damage.
    const size_t changes = (inputSize - 8) / 4;
    for (size_t k = 0; k < changes && !archiveBytes.empty(); ++k) {
        const uint8_t* c = input + 8 + 4 * k;
        size_t position = (size_t(c[0]) | size_t(c[1]) << 8 | size_t(c[2]) << 16) % archiveBytes.size();
        if (c[3] == 0) archiveBytes.resize(position);
        else archiveBytes[position] ^= c[3];
    }

    const char* password = archiveOptions.password.empty() ? nullptr : archiveOptions.password.c_str();
    archive::ArchiveReader& reader = fuzzReader();

    // The show's lookup of the last entry (in a solid archive it decodes them all).
    archive::ArchiveInput source = archive::memoryArchive(archiveBytes.data(), archiveBytes.size());
    archive::EntryResult result;
    const std::string& wanted = entries.back().name;

    // Damage may claim a far larger entry than was written (a changed size in
    // a header the lookup reads on past), and a damaged table can produce
    // bytes without consuming bits: decoding all of it took up to 18 s for
    // one input. So the entry is first decoded through the window into a
    // stream that stops past a bound (the round trip needs the content size);
    // an input that would decode more is not worth the time. That stream is
    // the reference the entry decoded in place must match, byte for byte and
    // in what is reported about it.
    struct Collected {
        Bytes bytes;
        size_t limit;
    } collected{{}, content.size() + 64 * 1024};
    archive::EntryResult reference;
    bool referenceFetched = true;
    if (changes != 0) {
        archive::EntryStream stream;
        stream.context = &collected;
        stream.consume = [](void* context, const uint8_t* bytes, uint32_t count) {
            auto* c = static_cast<Collected*>(context);
            if (c->bytes.size() + count > c->limit) return false;
            c->bytes.insert(c->bytes.end(), bytes, bytes + count);
            return true;
        };
        referenceFetched = archive::fetchEntry(reader, source, wanted.c_str(), password, reference, &stream);
        // An empty entry is not streamed (nothing is above the bound of 0): it comes as a block.
        if (reference.streamFailed) return 0;
        source = archive::memoryArchive(archiveBytes.data(), archiveBytes.size());
    }
    bool fetched = archive::fetchEntry(reader, source, wanted.c_str(), password, result);
    if (changes == 0 && (!fetched || !result.crcMatches || result.sizeBytes != entries.back().data.size() ||
                         (result.sizeBytes != 0 &&
                          std::memcmp(result.data, entries.back().data.data(), result.sizeBytes) != 0)))
        __builtin_trap();
    if (changes != 0 &&
        (referenceFetched != fetched || reference.sizeBytes != result.sizeBytes ||
         (fetched && collected.bytes.size() != result.sizeBytes) || reference.crcMatches != result.crcMatches ||
         reference.packedDataEnded != result.packedDataEnded || reference.outputOverflow != result.outputOverflow ||
         (result.sizeBytes != 0 && std::memcmp(collected.bytes.data(), result.data, result.sizeBytes) != 0)))
        __builtin_trap();
    std::free(result.data);
    std::free(reference.data);

    // Every entry in one pass, as the tool tests an archive.
    RoundTrip check{&entries};
    archive::WalkVisitor all;
    all.context = &check;
    all.visit = [](void* context, const archive::WalkEntry&, archive::EntryResult& r, const char*) {
        auto* c = static_cast<RoundTrip*>(context);
        volatile uint8_t sink = 0;
        for (uint32_t i = 0; i < r.sizeBytes; ++i) sink = sink ^ r.data[i];
        (void)sink;
        if (c->entries) {
            const Bytes& expected = (*c->entries)[c->visited].data;
            if (!r.crcMatches || r.sizeBytes != expected.size() ||
                (r.sizeBytes != 0 && std::memcmp(r.data, expected.data(), r.sizeBytes) != 0))
                __builtin_trap();
        }
        c->visited += 1;
        std::free(r.data);
    };
    if (changes != 0) check.entries = nullptr;
    source = archive::memoryArchive(archiveBytes.data(), archiveBytes.size());
    bool walked = archive::walkArchive(reader, source, password, all);
    if (changes == 0 && (!walked || check.visited != entries.size())) __builtin_trap();
    return 0;
}
