// The flare image as FlareFX and TextWriter fetch it from the show's archive:
// the pixels land in both textures, and a missing archive leaves black
// textures with a single warning.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/diagnostics.h"
#include "core/settings.h"
#include "archive/writer_archive.h"
#include "effects/overlay/flare_fx.h"
#include "effects/overlay/flare_image.h"
#include "effects/overlay/text_writer.h"
#include "platform/gl.h"
#include "tests/effects/overlay/overlay_fixtures.h"
#include "tests/support/gl_test_context.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;
using namespace overlay;

namespace {

// Reads level 0 of the texture back as tightly packed RGB bytes. The buffer is pre-filled with
// 0x55, so a texture that reads back fewer bytes than kFlareImageBytes cannot pass as either the
// image or all black.
std::vector<uint8_t> textureRgb(uint32_t texture) {
    std::vector<uint8_t> texels(kFlareImageBytes, 0x55);
    glBindTexture(GL_TEXTURE_2D, texture);
    // Alignment 1 stops GL from padding each row, so the bytes compare one for one with the
    // archive entry.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, texels.data());
    return texels;
}

// Writes an archive holding one entry named kFlareImageName. Returns false at the first step that
// fails; the writer fills `error` for its own steps, while an unopenable file returns false with
// `error` untouched. The file is closed whatever happened.
bool writeArchive(const fs::path& path, const std::vector<uint8_t>& flare, std::string& error) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return false;
    archive::ArchiveWriter writer;
    archive::ArchiveOptions options;
    options.password = core::archivePassword();  // the show fetches with its password
    bool ok = writer.begin(out, options, error) &&
              writer.addEntry(kFlareImageName, flare.data(), flare.size(), {}, nullptr, error) &&
              writer.finish(error);
    std::fclose(out);
    return ok;
}

// Each test points core::runOptions.dataDir at its own folder, so the fixture saves the value and
// TearDown restores it. Without headless GL the test is skipped.
class FlareImageGl : public ::testing::Test {
protected:
    void SetUp() override {
        core::resetAppSettings();
        if (!testsupport::useHeadlessGl(640, 480)) GTEST_SKIP() << "no headless GL";
        overlaytest::resetGlState();
        savedDataDir = core::runOptions.dataDir;
        // Both loaders share one warning, so it is re-armed here; otherwise an earlier test could
        // already have used it up.
        resetFlareImageWarning();
    }
    void TearDown() override { core::runOptions.dataDir = savedDataDir; }
    std::string savedDataDir;
    testsupport::TempFolder temp;
    // Initialised after `temp` because it is declared after it; swapping the two declarations
    // would read the path of an unbuilt folder.
    const fs::path folder = temp.path();
};

}  // namespace

TEST_F(FlareImageGl, BothEffectsTextureTheImageFromTheArchive) {
    const std::vector<uint8_t> flare = overlaytest::syntheticFlareImage();
    std::string error;
    // The loaders look for the archive under this name inside the data folder set on the next
    // line.
    ASSERT_TRUE(writeArchive(folder / "data.dat", flare, error)) << error;
    core::runOptions.dataDir = folder.string();
    const int warningsBefore = core::warningCount();

    flareFxLoad();
    textWriterLoad();
    EXPECT_EQ(textureRgb(flareFxState().flareTexture), flare);
    EXPECT_EQ(textureRgb(textWriterState().textTexture), flare);
    // A successful fetch gives no warning.
    EXPECT_EQ(core::warningCount(), warningsBefore);
}

TEST_F(FlareImageGl, MissingArchiveGivesBlackTexturesAndOneWarning) {
    // A folder that does not exist, so neither loader finds an archive.
    core::runOptions.dataDir = (folder / "nowhere").string();
    const int warningsBefore = core::warningCount();
    flareFxLoad();
    textWriterLoad();
    // Two loads fail, yet only one warning is counted.
    EXPECT_EQ(core::warningCount(), warningsBefore + 1);
    const std::vector<uint8_t> black(kFlareImageBytes, 0);
    EXPECT_EQ(textureRgb(flareFxState().flareTexture), black);
    EXPECT_EQ(textureRgb(textWriterState().textTexture), black);
    // The words are there all the same.
    EXPECT_GT(textWriterState().words[0].count, 0u);
}
