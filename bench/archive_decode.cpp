// Archive reader speed: decoding the largest real test archives (MB/s of
// unpacked output, the archive read from memory) beside libdeflate inflating
// the same bytes in the same run, a solid archive fetched entry by entry
// beside a walk of it, and the RAR 2.0 cipher beside CRC-32 over the same
// buffer. Figures are ratios against those baselines: the machine is shared.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#if __has_include(<libdeflate.h>)
#include <libdeflate.h>
#define GW_HAVE_LIBDEFLATE 1
#endif

#include "archive/cipher.h"
#include "archive/crc32.h"
#include "archive/format.h"
#include "archive/reader.h"

namespace {

struct Sample {
    const char* file;
    const char* entry;  // in a solid archive the whole stream up to it is decoded
};

// The largest entries of the test archives: long LZ streams, the audio mode,
// and a solid stream.
constexpr Sample samples[] = {
    {"zx-voyager-640k.rar", "VOYAGER1.TRD"},
    {"rar250-biglz.rar", "BIGLZ.BIN"},
    {"boat-lz.rar", "BoatModernEnglish.wav"},
    {"boat-audio-mode.rar", "BoatModernEnglish.wav"},
    {"zx-st-pro-solid-comment.rar", "YO-MOYO.$F"},
};

std::vector<uint8_t> readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string s = ss.str();
    return std::vector<uint8_t>(s.begin(), s.end());
}

struct Loaded {
    std::vector<uint8_t> archive;
    // What one fetch decodes: the entry, or in a solid archive every entry up
    // to it. The baseline inflates these same bytes.
    std::vector<uint8_t> content;
    bool found = false;
};

Loaded& loaded(int index) {
    static Loaded cache[std::size(samples)];
    Loaded& l = cache[index];
    if (l.archive.empty()) {
        l.archive = readWhole(std::string(GW_SOURCE_DIR) + "/tests/data/rar/" + samples[index].file);
        auto reader = std::make_unique<archive::ArchiveReader>();
        // Every entry up to the wanted one counts in a solid stream.
        archive::ArchiveInput input = archive::memoryArchive(l.archive.data(), l.archive.size());
        struct Context {
            Loaded* l;
            const char* entry;
            bool done = false;
        } context{&l, samples[index].entry};
        archive::WalkVisitor visitor;
        visitor.context = &context;
        visitor.visit = [](void* c, const archive::WalkEntry& e, archive::EntryResult& r, const char*) {
            auto* ctx = static_cast<Context*>(c);
            bool wanted = archive::compareEntryNames(e.name, ctx->entry) == 0;
            bool solid = (e.header.flags & archive::kFileSolid) != 0;
            if (!ctx->done) {
                // A new stream starts over: only a solid stream makes a fetch
                // decode the entries before the wanted one.
                if (!solid) ctx->l->content.clear();
                if (r.data) ctx->l->content.insert(ctx->l->content.end(), r.data, r.data + r.sizeBytes);
                if (wanted) ctx->done = ctx->l->found = true;
            }
            std::free(r.data);
        };
        archive::walkArchive(*reader, input, nullptr, visitor);
    }
    return l;
}

void BM_FetchEntry(benchmark::State& state) {
    Loaded& l = loaded(int(state.range(0)));
    if (!l.found) {
        state.SkipWithError("test archive missing");
        return;
    }
    auto reader = std::make_unique<archive::ArchiveReader>();
    for (auto _ : state) {
        archive::ArchiveInput input = archive::memoryArchive(l.archive.data(), l.archive.size());
        archive::EntryResult result;
        bool ok = archive::fetchEntry(*reader, input, samples[state.range(0)].entry, nullptr, result);
        if (!ok || !result.crcMatches) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(result.data);
        std::free(result.data);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(l.content.size()));
    state.SetLabel(samples[state.range(0)].file);
}
BENCHMARK(BM_FetchEntry)->DenseRange(0, int(std::size(samples)) - 1)->Unit(benchmark::kMillisecond);

// A solid archive fetched entry by entry through the show's lookup, one
// reader, in archive order: each fetch goes on from where the one before
// stopped. Beside it (range 1) the same with the kept state released before
// every fetch, so that each decodes the stream from its start (what every
// fetch did before), and the walk that decodes every entry in one pass. Bytes
// are those of the whole stream, once.
constexpr const char* kSolidArchives[] = {"zx-zxutil-solid-1mdict.rar", "zx-st-pro-solid-comment.rar"};

struct SolidLoaded {
    std::vector<uint8_t> archive;
    std::vector<std::string> names;
    uint64_t streamBytes = 0;
};

SolidLoaded& solidLoaded(int index) {
    static SolidLoaded cache[std::size(kSolidArchives)];
    SolidLoaded& l = cache[index];
    if (l.archive.empty()) {
        l.archive = readWhole(std::string(GW_SOURCE_DIR) + "/tests/data/rar/" + kSolidArchives[index]);
        auto reader = std::make_unique<archive::ArchiveReader>();
        archive::ArchiveInput input = archive::memoryArchive(l.archive.data(), l.archive.size());
        archive::WalkVisitor visitor;
        visitor.decode = false;
        visitor.context = &l;
        visitor.visit = [](void* c, const archive::WalkEntry& e, archive::EntryResult&, const char*) {
            auto* s = static_cast<SolidLoaded*>(c);
            s->names.push_back(e.name);
            s->streamBytes += e.header.unpackedSize;
        };
        archive::walkArchive(*reader, input, nullptr, visitor);
    }
    return l;
}

void BM_SolidEntryByEntry(benchmark::State& state) {
    SolidLoaded& l = solidLoaded(int(state.range(0)));
    const bool startOver = state.range(1) != 0;
    if (l.names.empty()) {
        state.SkipWithError("test archive missing");
        return;
    }
    auto reader = std::make_unique<archive::ArchiveReader>();
    for (auto _ : state) {
        for (const std::string& name : l.names) {
            if (startOver) archive::releaseSolidResume(*reader);
            archive::ArchiveInput input = archive::memoryArchive(l.archive.data(), l.archive.size());
            archive::EntryResult result;
            bool ok = archive::fetchEntry(*reader, input, name.c_str(), nullptr, result);
            if (!ok || !result.crcMatches) state.SkipWithError("decode failed");
            benchmark::DoNotOptimize(result.data);
            std::free(result.data);
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(l.streamBytes));
    state.SetLabel(std::string(kSolidArchives[state.range(0)]) + (startOver ? " each from the start" : ""));
}
BENCHMARK(BM_SolidEntryByEntry)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);

void BM_SolidWalk(benchmark::State& state) {
    SolidLoaded& l = solidLoaded(int(state.range(0)));
    if (l.names.empty()) {
        state.SkipWithError("test archive missing");
        return;
    }
    auto reader = std::make_unique<archive::ArchiveReader>();
    for (auto _ : state) {
        archive::ArchiveInput input = archive::memoryArchive(l.archive.data(), l.archive.size());
        archive::WalkVisitor visitor;
        visitor.visit = [](void*, const archive::WalkEntry&, archive::EntryResult& r, const char*) {
            benchmark::DoNotOptimize(r.data);
            std::free(r.data);
        };
        if (!archive::walkArchive(*reader, input, nullptr, visitor)) state.SkipWithError("walk failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(l.streamBytes));
    state.SetLabel(kSolidArchives[state.range(0)]);
}
BENCHMARK(BM_SolidWalk)->DenseRange(0, int(std::size(kSolidArchives)) - 1)->Unit(benchmark::kMillisecond);

#ifdef GW_HAVE_LIBDEFLATE
// Baseline: libdeflate inflating the same content, compressed at level 6, as
// a gzip member, so that it checks a CRC-32 and the size as our fetch checks
// the entry's. Both sides read their input from memory and write into a new
// block each time (ours: the block a fetch hands to its caller; here one
// malloc'd and released per run, as the caller of ours releases its block).
void BM_LibdeflateInflate(benchmark::State& state) {
    Loaded& l = loaded(int(state.range(0)));
    if (!l.found) {
        state.SkipWithError("test archive missing");
        return;
    }
    libdeflate_compressor* c = libdeflate_alloc_compressor(6);
    std::vector<uint8_t> packed(libdeflate_gzip_compress_bound(c, l.content.size()));
    packed.resize(libdeflate_gzip_compress(c, l.content.data(), l.content.size(), packed.data(), packed.size()));
    libdeflate_free_compressor(c);
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    for (auto _ : state) {
        size_t n = 0;
        auto* out = static_cast<uint8_t*>(std::malloc(l.content.size()));
        if (libdeflate_gzip_decompress(d, packed.data(), packed.size(), out, l.content.size(), &n) !=
                LIBDEFLATE_SUCCESS ||
            n != l.content.size())
            state.SkipWithError("inflate failed");
        benchmark::DoNotOptimize(out);
        std::free(out);
    }
    libdeflate_free_decompressor(d);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(l.content.size()));
    state.SetLabel(samples[state.range(0)].file);
}
BENCHMARK(BM_LibdeflateInflate)->DenseRange(0, int(std::size(samples)) - 1)->Unit(benchmark::kMillisecond);
#endif

// The cipher over 1 MB, and its per-entry key set-up.
void BM_CipherDecrypt(benchmark::State& state) {
    std::vector<uint8_t> buffer(1 << 20);
    for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = uint8_t(i * 131);
    archive::CipherState cipher{};
    archive::initCipherKeys(cipher, "rakoTwilnex");
    for (auto _ : state) {
        archive::decryptCipherBlocks(cipher, buffer.data(), buffer.size());
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(buffer.size()));
}
BENCHMARK(BM_CipherDecrypt)->Unit(benchmark::kMillisecond);

void BM_CipherEncrypt(benchmark::State& state) {
    std::vector<uint8_t> buffer(1 << 20);
    archive::CipherState cipher{};
    archive::initCipherKeys(cipher, "rakoTwilnex");
    for (auto _ : state) {
        archive::encryptCipherBlocks(cipher, buffer.data(), buffer.size());
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(buffer.size()));
}
BENCHMARK(BM_CipherEncrypt)->Unit(benchmark::kMillisecond);

// Baseline for the cipher: CRC-32 over the same megabyte.
void BM_Crc32(benchmark::State& state) {
    std::vector<uint8_t> buffer(1 << 20);
    for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = uint8_t(i * 131);
    for (auto _ : state) benchmark::DoNotOptimize(archive::crc32Of(buffer.data(), buffer.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(buffer.size()));
}
BENCHMARK(BM_Crc32)->Unit(benchmark::kMillisecond);

void BM_CipherKeySetUp(benchmark::State& state) {
    archive::CipherState cipher{};
    for (auto _ : state) {
        archive::initCipherKeys(cipher, "rakoTwilnex");
        benchmark::DoNotOptimize(cipher.keys[0]);
    }
}
BENCHMARK(BM_CipherKeySetUp)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
