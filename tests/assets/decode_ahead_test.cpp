// Pictures decoded on a second thread ahead of their loader: each take gives
// what loading the picture there and then would give, the fetches keep the
// loader's order, problems are said when the picture is taken, and pictures
// never taken are released.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "assets/decode_ahead.h"
#include "assets/fetch.h"
#include "core/counted_alloc.h"
#include "core/diagnostics.h"
#include "core/settings.h"
#include "tests/support/asset_fixtures.h"

namespace {

using testsupport::Bytes;

Bytes greyPicture(uint8_t level) { return testsupport::solidJpeg(32, 16, level, level, level, 1); }

class DecodeAheadTest : public ::testing::Test {
protected:
    void TearDown() override { core::resetAppSettings(); }
};

TEST_F(DecodeAheadTest, TakesGiveWhatLoadingAtOnceGivesInTheLoadersOrder) {
    std::vector<std::pair<std::string, Bytes>> entries;
    std::vector<std::string> names;
    for (int i = 0; i < 9; ++i) {
        names.push_back("data\\p" + std::to_string(i) + ".jpg");
        entries.emplace_back(names.back(), greyPicture(uint8_t(20 * i + 10)));
    }
    entries.emplace_back("data\\junk.jpg", Bytes(300, 0x5A));
    names.insert(names.begin() + 3, "data\\missing.jpg");
    names.insert(names.begin() + 6, "data\\junk.jpg");
    testsupport::ShowArchive archive(entries);
    const int64_t liveBefore = core::countedLiveBytes();

    // What loading each picture at once gives, and what it says.
    struct Loaded {
        bool fetched;
        std::string error;
        uint32_t width;
        int firstPixel;
        int warnings;
    };
    auto load = [](auto&& loadOne, const std::string& name) {
        assets::ImageData image;
        std::string error;
        const int warningsBefore = core::warningCount();
        testing::internal::CaptureStderr();
        const bool fetched = loadOne(name, image, error);
        testing::internal::GetCapturedStderr();
        Loaded loaded{fetched, error, image.width, image.pixels ? image.pixels[0] : -1,
                      core::warningCount() - warningsBefore};
        assets::freeImage(image);
        return loaded;
    };
    std::vector<Loaded> atOnce;
    for (const std::string& name : names) {
        atOnce.push_back(load(
            [](const std::string& n, assets::ImageData& image, std::string& error) {
                return assets::loadImageOrSayWhy(image, n.c_str(), error);
            },
            name));
    }

    assets::FetchRecorder fetches;
    {
        assets::DecodeAhead ahead(names, 2, 2);  // two workers: pictures may finish out of order
        for (size_t i = 0; i < names.size(); ++i) {
            SCOPED_TRACE(names[i]);
            const Loaded taken = load(
                [&ahead](const std::string& n, assets::ImageData& image, std::string& error) {
                    assets::TexelSummary summary;
                    const bool fetched = ahead.take(n.c_str(), image, error, &summary);
                    // The worker's summary is the picture's own.
                    const assets::TexelSummary own =
                        assets::summarizeTexels(image.pixels, image.width, image.height, image.bytesPerPixel);
                    EXPECT_EQ(summary.width, own.width);
                    EXPECT_EQ(summary.lowest, own.lowest);
                    EXPECT_EQ(summary.highest, own.highest);
                    return fetched;
                },
                names[i]);
            EXPECT_EQ(taken.fetched, atOnce[i].fetched);
            EXPECT_EQ(taken.error, atOnce[i].error);
            EXPECT_EQ(taken.width, atOnce[i].width);
            EXPECT_EQ(taken.firstPixel, atOnce[i].firstPixel);
            EXPECT_EQ(taken.warnings, atOnce[i].warnings);  // the junk picture's one line, at its take
            // Fetched in the loader's order, at most two ahead of the one taken.
            const size_t fetchedSoFar = fetches.names().size();
            EXPECT_LE(fetchedSoFar, std::min(names.size(), i + 3));
            EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + long(fetchedSoFar)), fetches.names());
        }
    }
    EXPECT_EQ(atOnce[3].error, "no such entry");
    EXPECT_EQ(atOnce[6].warnings, 1);
    EXPECT_EQ(core::countedLiveBytes(), liveBefore);
}

TEST_F(DecodeAheadTest, ANameOutOfTurnLoadsAtOnceAndPicturesNeverTakenAreReleased) {
    testsupport::ShowArchive archive({{"data\\a.jpg", greyPicture(40)},
                                     {"data\\b.jpg", greyPicture(90)},
                                     {"data\\c.jpg", greyPicture(140)}});
    const int64_t liveBefore = core::countedLiveBytes();
    {
        assets::DecodeAhead ahead({"data\\a.jpg", "data\\b.jpg", "data\\c.jpg"});
        assets::ImageData image;
        std::string error;
        // Not the next of the list: loaded there and then; the list stays where it was.
        EXPECT_TRUE(ahead.take("data\\c.jpg", image, error));
        ASSERT_NE(image.pixels, nullptr);
        EXPECT_NEAR(image.pixels[0], 140, 4);
        assets::freeImage(image);
        EXPECT_TRUE(ahead.take("data\\a.jpg", image, error));
        ASSERT_NE(image.pixels, nullptr);
        EXPECT_NEAR(image.pixels[0], 40, 4);
        assets::freeImage(image);
        // b and c were fetched ahead and decoded, and are never taken.
    }
    EXPECT_EQ(core::countedLiveBytes(), liveBefore);
    {
        assets::DecodeAhead nothingTaken({"data\\a.jpg"});
    }
}

}  // namespace
