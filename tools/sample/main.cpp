// glimmerwake-sample: generates every file of the sample show from code into
// a staging folder (data/layers, data/load, data/objects, data/flare,
// data/music, data/menu_final.jpg), ready to be packed into data.dat.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tools/sample/jpeg_writer.h"
#include "tools/sample/meshes.h"
#include "tools/sample/music.h"
#include "tools/sample/pictures.h"

namespace fs = std::filesystem;

static bool writeBytes(const fs::path& path, const void* data, size_t size, std::string& error) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) {
        error = "cannot write " + path.string();
        return false;
    }
    return true;
}

static int fail(const std::string& error) {
    std::fprintf(stderr, "glimmerwake-sample: %s\n", error.c_str());
    return 1;
}

int main(int argc, char** argv) {
    if (argc != 2 || std::string(argv[1]) == "-h" || std::string(argv[1]) == "--help") {
        std::fprintf(argc == 2 ? stdout : stderr,
                     "usage: glimmerwake-sample STAGING_DIR\n"
                     "Generates the sample show's assets under STAGING_DIR/data.\n");
        return argc == 2 ? 0 : 2;
    }
    const auto began = std::chrono::steady_clock::now();
    const fs::path stage = argv[1];
    const fs::path data = stage / "data";
    std::error_code ec;
    for (const char* sub : {"layers", "load", "objects", "flare", "music"}) {
        fs::create_directories(data / sub, ec);
        if (ec) return fail("cannot create " + (data / sub).string() + ": " + ec.message());
    }
    std::string error;

    // Layer sets 1..8 and 10..15.
    for (int set = 1; set <= 15; ++set) {
        if (set == 9) continue;
        const std::string n = std::to_string(set);
        if (!sample::writeJpeg(sample::makeLayerBackground(set), (data / "layers" / ("BG_layer_" + n + ".jpg")).string(), error) ||
            !sample::writeJpeg(sample::makeLayerForeground(set), (data / "layers" / ("FG_layer_" + n + ".jpg")).string(), error) ||
            !sample::writeJpeg(sample::makeLayerMask(set), (data / "layers" / ("MSK_layer_" + n + ".jpg")).string(), error))
            return fail(error);
    }
    if (!sample::writeJpeg(sample::makeLoadingPicture(), (data / "load" / "loading.jpg").string(), error) ||
        !sample::writeJpeg(sample::makeMenuPicture(), (data / "menu_final.jpg").string(), error))
        return fail(error);
    for (int kind = 0; kind < 3; ++kind) {
        if (!sample::writeJpeg(sample::makeMeshTexture(kind), (data / "objects" / sample::meshTextureName(kind)).string(), error))
            return fail(error);
    }
    const auto flare = sample::makeFlareImage();
    if (!writeBytes(data / "flare" / "FLARE5.raw", flare.data(), flare.size(), error)) return fail(error);

    if (!sample::writeMeshes((data / "objects").string(), error)) return fail(error);

    std::vector<uint8_t> mp3;
    if (!sample::encodeMp3(sample::synthesizeMusic(), mp3, error)) return fail(error);
    if (!writeBytes(data / "music" / "glimmer.mp3", mp3.data(), mp3.size(), error)) return fail(error);

    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    std::printf("glimmerwake-sample: assets written to %s in %.1f s\n", data.string().c_str(), seconds);
    return 0;
}
