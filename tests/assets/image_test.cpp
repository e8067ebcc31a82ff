// Picture loading: generated JPEGs through the archive at the three texture
// qualities, failed fetches and decodes, and the layout conversions uploads use.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/counted_alloc.h"
#include "core/diagnostics.h"
#include "core/settings.h"
#include "assets/image.h"
#include "tests/support/asset_fixtures.h"
#include "tests/support/test_files.h"

namespace {

using testsupport::Bytes;

// Top half light, bottom half dark, so a flipped picture shows.
testsupport::PixelFunction topLightBottomDark(uint32_t height, int channels) {
    return [=](uint32_t, uint32_t y, uint8_t* out) {
        const bool top = y < height / 2;
        if (channels == 1) {
            out[0] = top ? 220 : 30;
        } else {
            out[0] = top ? 230 : 20;   // red above
            out[1] = top ? 40 : 60;
            out[2] = top ? 20 : 200;   // blue below
        }
    };
}

struct ImageCase {
    uint32_t width, height;
    int channels;
};

class LoadImage : public ::testing::TestWithParam<ImageCase> {
protected:
    void TearDown() override { core::resetAppSettings(); }
};

TEST_P(LoadImage, DimensionsChannelsAndRowOrderAtEachQuality) {
    const ImageCase c = GetParam();
    const auto picture = topLightBottomDark(c.height, c.channels);
    testsupport::ShowArchive archive({{"data\\pic.jpg", testsupport::makeJpeg(c.width, c.height, c.channels, picture)}});
    for (int quality = 0; quality <= 2; ++quality) {
        SCOPED_TRACE("quality " + std::to_string(quality));
        core::appSettings.textureQuality = quality;
        const int64_t liveBefore = core::countedLiveBytes();
        const int warningsBefore = core::warningCount();
        assets::ImageData image;
        assets::loadImage(image, "data\\pic.jpg");
        EXPECT_EQ(core::warningCount(), warningsBefore);
        EXPECT_EQ(image.width, std::max(c.width >> quality, 1u));
        EXPECT_EQ(image.height, std::max(c.height >> quality, 1u));
        EXPECT_EQ(image.bytesPerPixel, c.channels);
        ASSERT_NE(image.pixels, nullptr);
        EXPECT_EQ(core::countedLiveBytes() - liveBefore, int64_t(assets::imageSizeBytes(image)));

        if (image.height < 4) {  // too small to tell the top from the bottom
            assets::freeImage(image);
            continue;
        }
        const uint8_t* top = image.pixels + (image.width / 2) * c.channels;
        const uint8_t* bottom = image.pixels + ((image.height - 1) * image.width + image.width / 2) * c.channels;
        if (c.channels == 1) {
            EXPECT_NEAR(top[0], 220, 12);
            EXPECT_NEAR(bottom[0], 30, 12);
        } else {
            EXPECT_NEAR(top[0], 230, 20);
            EXPECT_NEAR(top[2], 20, 20);
            EXPECT_NEAR(bottom[0], 20, 20);
            EXPECT_NEAR(bottom[2], 200, 20);
        }
        assets::freeImage(image);
        EXPECT_EQ(core::countedLiveBytes(), liveBefore);
    }
}

INSTANTIATE_TEST_SUITE_P(Pictures, LoadImage,
                         ::testing::Values(ImageCase{64, 64, 1}, ImageCase{64, 32, 3}, ImageCase{801, 601, 3},
                                           ImageCase{37, 19, 1}, ImageCase{3, 5, 3}));

TEST(LoadImageFailures, MissingEntryAndUndecodableBytesGiveTheEmptyRecordAndOneWarning) {
    testsupport::ShowArchive archive({{"data\\junk.jpg", Bytes(300, 0x5A)},
                                     {"data\\good.dat", testsupport::solidJpeg(16, 8, 90, 90, 90, 1)}});
    const int64_t liveBefore = core::countedLiveBytes();
    for (const char* name : {"data\\missing.jpg", "data\\junk.jpg"}) {
        SCOPED_TRACE(name);
        assets::ImageData image{7, 7, 3, reinterpret_cast<uint8_t*>(&image)};  // overwritten, not released
        const int warningsBefore = core::warningCount();
        assets::loadImage(image, name);
        EXPECT_EQ(core::warningCount(), warningsBefore + 1);
        EXPECT_EQ(image.width, 0u);
        EXPECT_EQ(image.height, 0u);
        EXPECT_EQ(image.bytesPerPixel, 0);
        EXPECT_EQ(image.pixels, nullptr);
        EXPECT_EQ(core::countedLiveBytes(), liveBefore);
    }
    // A failed decode leaves nothing behind on DevIL's error stack; any name is decoded as JPEG.
    assets::ImageData image;
    const int warningsBefore = core::warningCount();
    assets::loadImage(image, "data\\good.dat");
    EXPECT_EQ(core::warningCount(), warningsBefore);
    EXPECT_EQ(image.width, 16u);
    EXPECT_EQ(image.bytesPerPixel, 1);
    ASSERT_NE(image.pixels, nullptr);
    EXPECT_NEAR(image.pixels[0], 90, 4);
    assets::freeImage(image);
}

TEST(LoadImageFailures, NoArchiveAtAllGivesTheEmptyRecord) {
    core::runOptions.dataDir = "/nonexistent-gw-folder";
    assets::ImageData image;
    const int warningsBefore = core::warningCount();
    assets::loadImage(image, "data\\load\\loading.jpg");
    EXPECT_EQ(core::warningCount(), warningsBefore + 1);
    EXPECT_EQ(image.pixels, nullptr);
    EXPECT_EQ(assets::imageSizeBytes(image), 0u);
    core::resetAppSettings();
}

// A picture is refused from its header when it claims more than a texture can
// hold: decoding first cost gigabytes and half a minute for a 44 KB file.
TEST(LoadImageFailures, APictureClaimingMoreThanATextureCanHoldIsRefusedFromItsHeader) {
    Bytes small = testsupport::solidJpeg(100, 8, 90, 90, 90, 3);
    uint32_t width = 0, height = 0;
    ASSERT_TRUE(assets::jpegClaimedSize(small.data(), uint32_t(small.size()), width, height));
    EXPECT_EQ(width, 100u);
    EXPECT_EQ(height, 8u);

    testsupport::ShowArchive archive(
        {{"data\\layers\\BG_layer_1.jpg", testsupport::readFileBytes(testsupport::badInputPath(
                                              "BG_layer_1-claims-30000x30000.jpg"))},
         {"data\\small.jpg", small},
         // Stray bytes before the frame header, which the decoder skips (found by fuzzing).
         {"data\\stray.jpg", testsupport::readFileBytes(std::string(GW_SOURCE_DIR) +
                                                         "/tests/data/fuzz-found/picture-stray-bytes-before-frame.jpg")},
         // No frame header before the scan: no picture, and nothing for the decoder to size.
         {"data\\noframe.jpg", Bytes{0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x02, 0xFF, 0xD9}}});
    struct Case {
        const char* name;
        uint32_t glMaxTextureSize;  // 0: not known
        const char* expected;       // empty: loads
    };
    for (const Case& c : {Case{"data\\layers\\BG_layer_1.jpg", 0, "claims 30000 x 30000 pixels, more than the 16384"},
                          Case{"data\\stray.jpg", 0, "claims 30000 x 30000 pixels, more than the 16384"},
                          Case{"data\\noframe.jpg", 0, "is not a readable JPEG"},
                          Case{"data\\small.jpg", 64, "claims 100 x 8 pixels, more than the 64"},
                          Case{"data\\small.jpg", 100, ""}, Case{"data\\small.jpg", 1u << 20, ""}}) {
        SCOPED_TRACE(c.name);
        assets::setGlMaxTextureSize(c.glMaxTextureSize);
        const int64_t liveBefore = core::countedLiveBytes();
        const int warningsBefore = core::warningCount();
        assets::ImageData image;
        testing::internal::CaptureStderr();
        assets::loadImage(image, c.name);
        const std::string said = testing::internal::GetCapturedStderr();
        if (c.expected[0]) {
            EXPECT_EQ(core::warningCount(), warningsBefore + 1);
            EXPECT_NE(said.find(c.expected), std::string::npos) << said;
            EXPECT_EQ(image.pixels, nullptr);
            EXPECT_EQ(core::countedLiveBytes(), liveBefore);
        } else {
            EXPECT_EQ(core::warningCount(), warningsBefore) << said;
            EXPECT_EQ(image.width, 100u);
            assets::freeImage(image);
        }
    }
    assets::setGlMaxTextureSize(0);
}

// Pictures that make the decoder read past their end: a marker whose length
// runs past it (found by fuzzing) and a picture cut at every length. The
// decoder once waited forever for more bytes; each must end with a picture or
// one warning.
TEST(LoadImageFailures, CutShortAndOverrunningPicturesEndPromptly) {
    std::vector<Bytes> inputs = {
        testsupport::readFileBytes(std::string(GW_SOURCE_DIR) + "/tests/data/fuzz-found/picture-marker-past-end.jpg")};
    const Bytes whole = testsupport::solidJpeg(24, 16, 200, 40, 90, 3);
    for (size_t cut = 1; cut < whole.size(); cut += 7) inputs.emplace_back(whole.begin(), whole.begin() + cut);
    for (const Bytes& input : inputs) {
        SCOPED_TRACE("size " + std::to_string(input.size()));
        const int warningsBefore = core::warningCount();
        assets::ImageData image;
        testing::internal::CaptureStderr();
        assets::decodeImage(image, input.data(), uint32_t(input.size()), "cut.jpg");
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(core::warningCount() - warningsBefore, image.pixels ? 0 : 1);
        assets::freeImage(image);
    }
}

// Full-size pictures are decoded with libjpeg directly, so that several can be
// decoded at once; DevIL decodes the rest. Both must give the same pixels, and
// fail on the same input: whole pictures, cut short at many lengths, and with a
// corrupted byte at many places.
TEST(DecodePicture, TheDirectDecoderGivesDevilsPixelsAndFailures) {
    std::vector<std::pair<std::string, Bytes>> inputs;
    const Bytes grey = testsupport::makeJpeg(61, 43, 1, topLightBottomDark(43, 1));
    const Bytes colour = testsupport::makeJpeg(80, 37, 3, [](uint32_t x, uint32_t y, uint8_t* out) {
        out[0] = uint8_t(x * 3);
        out[1] = uint8_t(y * 7);
        out[2] = uint8_t((x ^ y) * 5);
    });
    for (const auto& [label, whole] : {std::pair<std::string, Bytes>{"grey", grey}, {"colour", colour}}) {
        inputs.emplace_back(label + " whole", whole);
        for (size_t at = 2; at < whole.size(); at += whole.size() / 40 + 1) {
            inputs.emplace_back(label + " cut at " + std::to_string(at), Bytes(whole.begin(), whole.begin() + at));
            Bytes corrupted = whole;
            corrupted[at] ^= 0x5A;
            inputs.emplace_back(label + " corrupted at " + std::to_string(at), corrupted);
        }
    }
    inputs.emplace_back("marker past the end",
                        testsupport::readFileBytes(std::string(GW_SOURCE_DIR) +
                                                   "/tests/data/fuzz-found/picture-marker-past-end.jpg"));
    int decodedBoth = 0;
    for (const auto& [label, input] : inputs) {
        SCOPED_TRACE(label);
        uint32_t width = 0, height = 0;
        if (!assets::jpegClaimedSize(input.data(), uint32_t(input.size()), width, height)) continue;  // refused first
        assets::ImageData direct, devil;
        std::string directProblem, devilProblem;
        assets::decodePicture(direct, input.data(), uint32_t(input.size()), "p.jpg", directProblem);
        assets::decodeImageWithDevil(devil, input.data(), uint32_t(input.size()), "p.jpg", devilProblem);
        EXPECT_EQ(directProblem, devilProblem);
        ASSERT_EQ(direct.pixels != nullptr, devil.pixels != nullptr);
        EXPECT_EQ(direct.width, devil.width);
        EXPECT_EQ(direct.height, devil.height);
        EXPECT_EQ(direct.bytesPerPixel, devil.bytesPerPixel);
        if (direct.pixels && devil.pixels && assets::imageSizeBytes(direct) == assets::imageSizeBytes(devil)) {
            EXPECT_EQ(0, std::memcmp(direct.pixels, devil.pixels, assets::imageSizeBytes(direct)));
            ++decodedBoth;
        }
        // Asked for RGBA, a colour picture gives the same colours with alpha 255; a grey one is unchanged.
        assets::ImageData withAlpha;
        std::string alphaProblem;
        assets::decodePicture(withAlpha, input.data(), uint32_t(input.size()), "p.jpg", alphaProblem, true);
        EXPECT_EQ(alphaProblem, directProblem);
        ASSERT_EQ(withAlpha.pixels != nullptr, direct.pixels != nullptr);
        if (direct.pixels) {
            const bool colourPicture = direct.bytesPerPixel == 3;
            EXPECT_EQ(withAlpha.bytesPerPixel, colourPicture ? 4 : direct.bytesPerPixel);
            EXPECT_EQ(withAlpha.alphaOpaque, colourPicture);
            const size_t pixels = size_t(direct.width) * direct.height;
            size_t differing = 0;
            for (size_t i = 0; i < pixels; ++i) {
                for (int c = 0; c < direct.bytesPerPixel; ++c)
                    differing += withAlpha.pixels[i * withAlpha.bytesPerPixel + c] != direct.pixels[i * direct.bytesPerPixel + c];
                if (colourPicture) differing += withAlpha.pixels[i * 4 + 3] != 255;
            }
            EXPECT_EQ(differing, 0u);
        }
        assets::freeImage(withAlpha);
        assets::freeImage(direct);
        assets::freeImage(devil);
    }
    EXPECT_GT(decodedBoth, 20);  // the cut and corrupted pictures mostly still decode
}

TEST(ImagePixelsAs, ConvertsBetweenGreyColourAndAlphaLayouts) {
    uint8_t grey[2] = {10, 200};
    uint8_t rgb[6] = {255, 0, 0, 0, 0, 255};
    uint8_t rgba[8] = {1, 2, 3, 99, 4, 5, 6, 99};
    std::vector<uint8_t> out;
    const assets::ImageData greyImage{2, 1, 1, grey}, rgbImage{2, 1, 3, rgb}, rgbaImage{2, 1, 4, rgba};

    EXPECT_EQ(assets::imagePixelsAs(greyImage, 1, out), grey);  // already fits: no copy
    const uint8_t* p = assets::imagePixelsAs(greyImage, 3, out);
    EXPECT_EQ(std::vector<uint8_t>(p, p + 6), (std::vector<uint8_t>{10, 10, 10, 200, 200, 200}));
    p = assets::imagePixelsAs(rgbImage, 1, out);
    EXPECT_EQ(std::vector<uint8_t>(p, p + 2), (std::vector<uint8_t>{77, 29}));  // Rec. 601 luma of red, blue
    p = assets::imagePixelsAs(rgbaImage, 3, out);
    EXPECT_EQ(std::vector<uint8_t>(p, p + 6), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(assets::imagePixelsAs(assets::ImageData{}, 3, out), nullptr);
}

}  // namespace
