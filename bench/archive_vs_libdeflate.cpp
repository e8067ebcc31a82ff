// Our archives against deflate on the same content, in the same run: decode
// MB/s of fetching an entry (the show's lookup, from an archive in memory)
// beside libdeflate inflating the same bytes, and packed sizes beside zlib
// level 6. Three contents of about 12 MB: text (the system's C headers),
// binary (the system's programs) and a raw RGB picture made here.
//
// A fetch hands out a new block per call, so the main baseline is libdeflate
// inflating into a new block per call too; libdeflate into one reused buffer
// is measured as well. A third benchmark decodes ours and libdeflate (new
// block) turn about, the steadiest ratio on a shared machine. At the end a
// table gives the ratios ours/libdeflate.
//
//   build-*/bench/bench_archive_vs_libdeflate [--benchmark_repetitions=5]
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "archive/reader.h"
#include "archive/writer_archive.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr size_t kContentBytes = 12u << 20;

// Regular files below dir whose names pass `keep`, in name order, joined up to kContentBytes.
Bytes gatherFiles(const char* dir, bool (*keep)(const fs::path&)) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code e;
        if (!it->is_symlink(e) && it->is_regular_file(e) && keep(it->path())) files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    Bytes out;
    for (const fs::path& f : files) {
        std::ifstream in(f, std::ios::binary);
        Bytes b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        out.insert(out.end(), b.begin(), b.end());
        if (out.size() >= kContentBytes) break;
    }
    if (out.size() > kContentBytes) out.resize(kContentBytes);
    return out;
}

// A 2048 x 2048 RGB picture: smooth gradients and value noise at a few scales,
// hard-edged shapes and a little grain, like a photograph's raw pixels.
Bytes makePicture() {
    const int size = 2048;
    std::mt19937 rng(7);
    auto lattice = [&](int cells) {
        std::vector<float> v((cells + 1) * (cells + 1));
        for (float& x : v) x = float(rng() % 1000) / 1000.0f;
        return v;
    };
    std::vector<float> coarse = lattice(8), fine = lattice(64);
    auto noise = [](const std::vector<float>& l, int cells, float x, float y) {
        float fx = x * cells, fy = y * cells;
        int ix = std::min(int(fx), cells - 1), iy = std::min(int(fy), cells - 1);
        float tx = fx - ix, ty = fy - iy;
        tx = tx * tx * (3 - 2 * tx);
        ty = ty * ty * (3 - 2 * ty);
        auto at = [&](int a, int b) { return l[b * (cells + 1) + a]; };
        float top = at(ix, iy) + (at(ix + 1, iy) - at(ix, iy)) * tx;
        float bottom = at(ix, iy + 1) + (at(ix + 1, iy + 1) - at(ix, iy + 1)) * tx;
        return top + (bottom - top) * ty;
    };
    std::normal_distribution<float> grain(0, 2.0f);
    Bytes out(size_t(size) * size * 3);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            float u = float(x) / size, v = float(y) / size;
            float n = 0.7f * noise(coarse, 8, u, v) + 0.3f * noise(fine, 64, u, v);
            float r = 255 * (0.6f * n + 0.4f * u), g = 255 * (0.5f * n + 0.3f * v), b = 255 * (0.8f * n * (1 - u));
            float dx = u - 0.6f, dy = v - 0.4f;
            if (dx * dx + dy * dy < 0.04f) r = 230, g = 40 + 60 * n, b = 30;  // a disc
            if (std::fabs(u - v) < 0.01f) r = g = b = 250;                     // a line
            uint8_t* p = &out[(size_t(y) * size + x) * 3];
            p[0] = uint8_t(std::clamp(r + grain(rng), 0.0f, 255.0f));
            p[1] = uint8_t(std::clamp(g + grain(rng), 0.0f, 255.0f));
            p[2] = uint8_t(std::clamp(b + grain(rng), 0.0f, 255.0f));
        }
    }
    return out;
}

struct Content {
    const char* name = "";
    archive::PackMethod method = archive::PackMethod::Lz;
    Bytes bytes;
    Bytes archive;        // one entry, "data\content"
    Bytes deflated;       // libdeflate level 6
    size_t zlibSize = 0;  // zlib level 6
};

std::vector<Content>& contents() {
    static std::vector<Content> all = [] {
        std::vector<Content> c;
        Bytes text = gatherFiles("/usr/include", [](const fs::path& p) { return p.extension() == ".h"; });
        Bytes binary = gatherFiles("/usr/bin", [](const fs::path&) { return true; });
        Bytes picture = makePicture();
        auto add = [&](const char* name, archive::PackMethod method, const Bytes& bytes) {
            Content k;
            k.name = name;
            k.method = method;
            k.bytes = bytes;
            c.push_back(std::move(k));
        };
        add("text", archive::PackMethod::Lz, text);
        add("binary", archive::PackMethod::Lz, binary);
        add("image", archive::PackMethod::Lz, picture);
        add("image-audio", archive::PackMethod::Audio, picture);
        for (Content& k : c) {
            if (k.bytes.empty()) continue;
            char* buffer = nullptr;
            size_t size = 0;
            std::FILE* out = open_memstream(&buffer, &size);
            archive::ArchiveWriter writer;
            archive::EntryOptions entry;
            entry.method = k.method;
            std::string error;
            bool ok = writer.begin(out, {}, error) &&
                      writer.addEntry("data\\content", k.bytes.data(), k.bytes.size(), entry, nullptr, error) &&
                      writer.finish(error);
            std::fclose(out);
            if (ok) k.archive.assign(buffer, buffer + size);
            std::free(buffer);

            libdeflate_compressor* compressor = libdeflate_alloc_compressor(6);
            k.deflated.resize(libdeflate_deflate_compress_bound(compressor, k.bytes.size()));
            k.deflated.resize(libdeflate_deflate_compress(compressor, k.bytes.data(), k.bytes.size(),
                                                          k.deflated.data(), k.deflated.size()));
            libdeflate_free_compressor(compressor);

            uLongf zlibSize = compressBound(uLong(k.bytes.size()));
            Bytes z(zlibSize);
            compress2(z.data(), &zlibSize, k.bytes.data(), uLong(k.bytes.size()), 6);
            k.zlibSize = zlibSize;
        }
        return c;
    }();
    return all;
}

// One fetch of the content's entry, as the show makes it; the block is released.
void fetchOnce(archive::ArchiveReader& reader, const Content& c, benchmark::State& state) {
    archive::ArchiveInput input = archive::memoryArchive(c.archive.data(), c.archive.size());
    archive::EntryResult result;
    if (!archive::fetchEntry(reader, input, "data\\content", nullptr, result) || !result.crcMatches)
        state.SkipWithError("fetch failed");
    benchmark::DoNotOptimize(result.data);
    std::free(result.data);
}

// libdeflate inflating the content into a new block, released again.
void inflateIntoNewBlock(libdeflate_decompressor* d, const Content& c, benchmark::State& state) {
    uint8_t* out = static_cast<uint8_t*>(std::malloc(c.bytes.size()));
    size_t n = 0;
    if (libdeflate_deflate_decompress(d, c.deflated.data(), c.deflated.size(), out, c.bytes.size(), &n) !=
        LIBDEFLATE_SUCCESS)
        state.SkipWithError("inflate failed");
    benchmark::DoNotOptimize(out);
    std::free(out);
}

void BM_FetchFromOurArchive(benchmark::State& state) {
    Content& c = contents()[size_t(state.range(0))];
    state.SetLabel(c.name);
    if (c.archive.empty()) return state.SkipWithError("no content");
    auto reader = std::make_unique<archive::ArchiveReader>();
    for (auto _ : state) fetchOnce(*reader, c, state);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.bytes.size()));
    state.counters["packed"] = double(c.archive.size());
}
BENCHMARK(BM_FetchFromOurArchive)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// Into a new block each time, as a fetch delivers.
void BM_LibdeflateNewBlock(benchmark::State& state) {
    Content& c = contents()[size_t(state.range(0))];
    state.SetLabel(c.name);
    if (c.deflated.empty()) return state.SkipWithError("no content");
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    for (auto _ : state) inflateIntoNewBlock(d, c, state);
    libdeflate_free_decompressor(d);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.bytes.size()));
    state.counters["packed"] = double(c.deflated.size());
}
BENCHMARK(BM_LibdeflateNewBlock)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void BM_LibdeflateReusedBuffer(benchmark::State& state) {
    Content& c = contents()[size_t(state.range(0))];
    state.SetLabel(c.name);
    if (c.deflated.empty()) return state.SkipWithError("no content");
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    Bytes out(c.bytes.size());
    for (auto _ : state) {
        size_t n = 0;
        libdeflate_deflate_decompress(d, c.deflated.data(), c.deflated.size(), out.data(), out.size(), &n);
        benchmark::DoNotOptimize(out.data());
    }
    libdeflate_free_decompressor(d);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.bytes.size()));
}
BENCHMARK(BM_LibdeflateReusedBuffer)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// Ours and libdeflate (new block) taken turn about, one decode each per
// iteration: a shared machine's speed drifts over seconds, which skews the
// ratio of two benchmarks run one after the other but not of decodes done side
// by side. Reports the median of the per-iteration time ratios.
void BM_AlternatingRatio(benchmark::State& state) {
    Content& c = contents()[size_t(state.range(0))];
    state.SetLabel(c.name);
    if (c.archive.empty() || c.deflated.empty()) return state.SkipWithError("no content");
    auto reader = std::make_unique<archive::ArchiveReader>();
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    std::vector<double> ratios;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        Clock::time_point t0 = Clock::now();
        fetchOnce(*reader, c, state);
        Clock::time_point t1 = Clock::now();
        inflateIntoNewBlock(d, c, state);
        Clock::time_point t2 = Clock::now();
        using Seconds = std::chrono::duration<double>;
        ratios.push_back(Seconds(t2 - t1).count() / Seconds(t1 - t0).count());
    }
    libdeflate_free_decompressor(d);
    std::sort(ratios.begin(), ratios.end());
    state.counters["ratio"] = ratios.empty() ? 0.0 : ratios[ratios.size() / 2];
}
BENCHMARK(BM_AlternatingRatio)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// Collects MB/s per benchmark and content to print the ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.error_occurred || r.aggregate_name == "stddev" || r.aggregate_name == "cv") continue;
            if (r.run_type == Run::RT_Iteration && r.repetitions > 1) continue;  // use the aggregates
            if (!r.aggregate_name.empty() && r.aggregate_name != "median") continue;
            auto ratio = r.counters.find("ratio");
            if (ratio != r.counters.end()) alternating_[r.report_label] = ratio->second.value;
            auto it = r.counters.find("bytes_per_second");
            if (it == r.counters.end()) continue;
            std::string name = r.run_name.function_name;
            speeds_[name][r.report_label] = it->second.value / 1e6;
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-12s %10s %10s %10s %7s | %9s %9s %7s %9s %7s | %11s\n", "content", "bytes", "ours",
                    "zlib -6", "ratio", "ours MB/s", "libdeflate", "ratio", "reused", "ratio", "alternating");
        for (const Content& c : contents()) {
            if (c.bytes.empty() || c.archive.empty()) continue;
            const char* base = std::strcmp(c.name, "image-audio") == 0 ? "image" : c.name;
            double ours = speeds_["BM_FetchFromOurArchive"][c.name];
            double fresh = speeds_["BM_LibdeflateNewBlock"][base];
            double reused = speeds_["BM_LibdeflateReusedBuffer"][base];
            auto alternating = alternating_.find(c.name);
            char turnAbout[16] = "-";
            if (alternating != alternating_.end())
                std::snprintf(turnAbout, sizeof turnAbout, "%.2f", alternating->second);
            std::printf("%-12s %10zu %10zu %10zu %7.3f | %9.1f %9.1f %7.2f %9.1f %7.2f | %11s\n", c.name,
                        c.bytes.size(), c.archive.size(), c.zlibSize, double(c.archive.size()) / double(c.zlibSize),
                        ours, fresh, fresh > 0 ? ours / fresh : 0.0, reused, reused > 0 ? ours / reused : 0.0,
                        turnAbout);
        }
        std::printf("ours: archive size (headers included) and fetch MB/s; ratio = ours / baseline; "
                    "libdeflate sizes: level 6;\nalternating: median speed ratio ours / libdeflate (new block) with "
                    "the two decoding turn about.\n");
    }

private:
    std::map<std::string, std::map<std::string, double>> speeds_;
    std::map<std::string, double> alternating_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
