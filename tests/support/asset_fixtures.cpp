// Fixtures for the asset tests.
#include "tests/support/asset_fixtures.h"

#include <IL/il.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "core/progress.h"
#include "core/settings.h"
#include "archive/writer_archive.h"

namespace testsupport {

Bytes makeJpeg(uint32_t width, uint32_t height, int channels, const PixelFunction& pixel) {
    // One buffer of width × height × channels bytes, filled row by row from the top; each pixel()
    // call writes its channels bytes starting at its own offset.
    std::vector<uint8_t> pixels(size_t(width) * height * channels);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) pixel(x, y, &pixels[(size_t(y) * width + x) * channels]);
    }
    // Called on every use, so no separate DevIL set-up is needed beforehand.
    ilInit();
    ILuint image = 0;
    ilGenImages(1, &image);
    ilBindImage(image);
    // A channel count of 1 is stored as grey; any other count is stored as RGB.
    ilTexImage(width, height, 1, ILubyte(channels), channels == 1 ? IL_LUMINANCE : IL_RGB, IL_UNSIGNED_BYTE,
               pixels.data());
    // The rows above are top first.
    ilRegisterOrigin(IL_ORIGIN_UPPER_LEFT);
    ilSetInteger(IL_JPG_QUALITY, 95);
    ilEnable(IL_FILE_OVERWRITE);
    // The folder outlives the read below, because the return value is built before the folder's
    // destructor runs.
    const testsupport::TempFolder folder;
    const std::string path = folder.file("fixture.jpg");
    EXPECT_TRUE(ilSave(IL_JPG, path.c_str())) << "DevIL could not write a JPEG";
    ilDeleteImages(1, &image);
    // Clears out any pending DevIL errors so that they do not carry over into a later check.
    while (ilGetError() != IL_NO_ERROR) {
    }
    return testsupport::readFileBytes(path);
}

Bytes solidJpeg(uint32_t width, uint32_t height, uint8_t red, uint8_t green, uint8_t blue, int channels) {
    return makeJpeg(width, height, channels, [&](uint32_t, uint32_t, uint8_t* out) {
        // A grey picture uses only red as its level.
        if (channels == 1) {
            out[0] = red;
        } else {
            out[0] = red;
            out[1] = green;
            out[2] = blue;
        }
    });
}

ShowArchive::ShowArchive(const std::vector<std::pair<std::string, Bytes>>& entries) {
    std::string path = folder_.file("data.dat");
    std::FILE* out = std::fopen(path.c_str(), "wb");
    EXPECT_NE(out, nullptr);
    // If the file cannot be opened, the run options are left untouched.
    if (!out) return;
    archive::ArchiveWriter writer;
    archive::ArchiveOptions options;
    options.password = core::kDefaultArchivePassword;
    std::string error;
    EXPECT_TRUE(writer.begin(out, options, error)) << error;
    for (const auto& [name, bytes] : entries) {
        archive::EntryOptions entryOptions;
        // Entries are stored without compression; the whole archive is encrypted with the default
        // password.
        entryOptions.method = archive::PackMethod::Store;
        EXPECT_TRUE(writer.addEntry(name, bytes.data(), bytes.size(), entryOptions, nullptr, error)) << error;
    }
    EXPECT_TRUE(writer.finish(error)) << error;
    std::fclose(out);
    core::runOptions.dataDir = folder_.path();
    core::runOptions.archivePassword = core::kDefaultArchivePassword;
}

// Only the data folder is cleared here; the archive password stays set.
ShowArchive::~ShowArchive() { core::runOptions.dataDir.clear(); }

// Shared by every PumpCounter: creating a new one resets it to zero.
static int pumpCount = 0;

PumpCounter::PumpCounter() {
    pumpCount = 0;
    core::setPumpHandler([] { ++pumpCount; });
}

// Removes the handler, so pumps after this point are not counted anywhere.
PumpCounter::~PumpCounter() { core::setPumpHandler(nullptr); }

int PumpCounter::count() const { return pumpCount; }

}  // namespace testsupport
