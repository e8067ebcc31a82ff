// glimmerwake-sample: generates every file of the sample show from code into
// a staging folder (data/layers, data/load, data/objects, data/flare,
// data/music, data/menu_final.jpg), ready to be packed into data.dat.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>
#include <vector>
#include <string>

#include "tools/sample/icon.h"
#include "tools/sample/jpeg_writer.h"
#include "tools/sample/meshes.h"
#include "tools/sample/music.h"
#include "tools/sample/pictures.h"

namespace fs = std::filesystem;

// Truncates any existing file; a failed open also leaves the stream failed, so the one check after
// the write covers both cases.
static bool writeBytes(const fs::path& path, const void* data, size_t size, std::string& error) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) {
        error = "cannot write " + path.string();
        return false;
    }
    return true;
}

// Prints the reason after the program's name and returns 1 for main to use as its exit status.
static int fail(const std::string& error) {
    std::fprintf(stderr, "glimmerwake-sample: %s\n", error.c_str());
    return 1;
}

// The icon: OUT/glimmerwake.png (256 x 256) for the desktop, and
// OUT/window_icon.inc (64 x 64) compiled into the program for its window.
static int writeIcon(const fs::path& out) {
    std::error_code ec;
    fs::create_directories(out, ec);
    if (ec) return fail("cannot create " + out.string() + ": " + ec.message());
    std::string error;
    const std::vector<uint8_t> big = sample::drawIcon(256);
    if (!sample::writePngRgba(big.data(), 256, 256, (out / "glimmerwake.png").string(), error)) return fail(error);
    const std::string source = sample::iconSource(64);
    if (!writeBytes(out / "window_icon.inc", source.data(), source.size(), error)) return fail(error);
    return 0;
}

int main(int argc, char** argv) {
    // This is tested before the usage check because that check rejects every argument count other
    // than two.
    if (argc == 3 && std::string(argv[1]) == "--icon") return writeIcon(argv[2]);
    // Asking for help prints to stdout and exits 0, while a wrong argument count prints to stderr
    // and exits 2; a staging folder named -h or --help cannot be given.
    if (argc != 2 || std::string(argv[1]) == "-h" || std::string(argv[1]) == "--help") {
        std::fprintf(argc == 2 ? stdout : stderr,
                     "usage: glimmerwake-sample STAGING_DIR\n"
                     "       glimmerwake-sample --icon OUT_DIR\n"
                     "Generates the sample show's assets under STAGING_DIR/data, or the program's icon\n"
                     "(glimmerwake.png and the window's window_icon.inc) in OUT_DIR.\n");
        return argc == 2 ? 0 : 2;
    }
    const auto began = std::chrono::steady_clock::now();
    const fs::path stage = argv[1];
    const fs::path data = stage / "data";
    std::error_code ec;
    // Creating these folders also creates data itself, which is where menu_final.jpg is written.
    for (const char* sub : {"layers", "load", "objects", "flare", "music"}) {
        fs::create_directories(data / sub, ec);
        if (ec) return fail("cannot create " + (data / sub).string() + ": " + ec.message());
    }
    std::string error;

    // Every picture is drawn on the worker threads; DevIL writes them one at a time.
    struct PictureJob {
        fs::path path;
        std::function<sample::Canvas()> draw;
    };
    std::vector<PictureJob> jobs;
    // Fourteen sets with three pictures each, plus the loading picture, the menu picture and three
    // textures, make 47 jobs.
    for (int set = 1; set <= 15; ++set) {
        if (set == 9) continue;  // the show never loads set 9
        const std::string n = std::to_string(set);
        jobs.push_back({data / "layers" / ("BG_layer_" + n + ".jpg"), [set] { return sample::makeLayerBackground(set); }});
        jobs.push_back({data / "layers" / ("FG_layer_" + n + ".jpg"), [set] { return sample::makeLayerForeground(set); }});
        jobs.push_back({data / "layers" / ("MSK_layer_" + n + ".jpg"), [set] { return sample::makeLayerMask(set); }});
    }
    jobs.push_back({data / "load" / "loading.jpg", sample::makeLoadingPicture});
    jobs.push_back({data / "menu_final.jpg", sample::makeMenuPicture});
    for (int kind = 0; kind < 3; ++kind)
        jobs.push_back({data / "objects" / sample::meshTextureName(kind), [kind] { return sample::makeMeshTexture(kind); }});

    std::atomic<size_t> nextJob{0};
    // One slot per job, filled by whichever worker takes that index.
    std::vector<std::optional<sample::Canvas>> drawn(jobs.size());
    auto worker = [&] {
        // The atomic post-increment hands each index to exactly one worker, so each slot of drawn
        // is written by one thread only and no lock is needed.
        for (size_t i; (i = nextJob++) < jobs.size();) drawn[i] = jobs[i].draw();
    };
    // hardware_concurrency may return 0 when unknown, and the result is clamped to 1..4; for
    // example, 0 gives 1 and 16 gives 4.
    const unsigned threads = std::max(1u, std::min(4u, std::thread::hardware_concurrency()));
    std::vector<std::thread> pool;
    for (unsigned i = 0; i < threads; ++i) pool.emplace_back(worker);
    // Every worker must finish before drawn is read below.
    for (auto& thread : pool) thread.join();
    for (size_t i = 0; i < jobs.size(); ++i) {
        // Pictures are written in job order on this thread; the first failure stops the run and
        // leaves the files already written in place.
        if (!sample::writeJpeg(*drawn[i], jobs[i].path.string(), error)) return fail(error);
    }
    const auto flare = sample::makeFlareImage();
    if (!writeBytes(data / "flare" / "FLARE5.raw", flare.data(), flare.size(), error)) return fail(error);

    // The meshes and the music are built after the pictures and run on this thread only.
    if (!sample::writeMeshes((data / "objects").string(), error)) return fail(error);

    std::vector<uint8_t> mp3;
    if (!sample::encodeMp3(sample::synthesizeMusic(), mp3, error)) return fail(error);
    if (!writeBytes(data / "music" / "glimmer.mp3", mp3.data(), mp3.size(), error)) return fail(error);

    // Measures the wall time of the whole generation on the steady clock, so changes to the system
    // clock cannot skew it.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    std::printf("glimmerwake-sample: assets written to %s in %.1f s\n", data.string().c_str(), seconds);
    return 0;
}
