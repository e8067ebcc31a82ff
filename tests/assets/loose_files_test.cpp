// Loose files standing for archive entries (--assets): a file replaces the
// entry whose lookup key its path has and the rest still comes from the
// archive; nothing outside the folder is ever read, whatever the entry name or
// the links in the folder; two files for one entry are refused naming both.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "archive/crc32.h"
#include "assets/fetch.h"
#include "assets/loose_files.h"
#include "core/settings.h"
#include "tests/support/archive_fixture.h"
#include "tests/support/test_files.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

class LooseFiles : public ::testing::Test {
protected:
    void SetUp() override {
        core::resetAppSettings();
        core::runOptions.dataDir = top.path();
        core::runOptions.archivePassword = "";
        ArchiveSpec spec;
        spec.blocks.push_back(storedEntry("data\\layers\\BG_layer_1.jpg", toBytes("archive picture")));
        spec.blocks.push_back(storedEntry("data\\music\\song.mp3", toBytes("archive music")));
        writeFileBytes(top.file("data.dat"), buildArchive(spec));
        fs::create_directories(loose + "/data/Layers");
        writeFileText(top.file("secret.bin"), "outside the folder");
        core::runOptions.assetsDir = loose;
        assets::setLooseFolder({});
    }
    void TearDown() override {
        assets::setLooseFolder({});
        core::resetAppSettings();
    }

    // The fetch's answer for name: its bytes, or "!" and the reason.
    static std::string fetched(const char* name) {
        uint32_t size = 0;
        std::string why;
        uint8_t* data = assets::fetchAsset(name, size, why);
        if (!data) return "!" + why;
        std::string text = toString(data, size);
        std::free(data);
        return text;
    }
    bool scan(std::string& error) { return assets::useLooseFolder(error); }

    TempFolder top;
    const std::string loose = top.file("loose");
};

TEST_F(LooseFiles, AFileReplacesItsEntryWhateverItsLetterCaseAndTheRestComesFromTheArchive) {
    writeFileText(loose + "/data/Layers/bg_LAYER_1.JPG", "loose picture");
    std::string error;
    ASSERT_TRUE(scan(error)) << error;

    const uint64_t archiveReads = assets::assetFetchCount(), looseReads = assets::looseReadCount();
    assets::FetchRecorder reading;
    EXPECT_EQ(fetched("data\\layers\\BG_layer_1.jpg"), "loose picture");
    EXPECT_EQ(fetched("data/layers/bg_layer_1.jpg"), "loose picture");
    EXPECT_EQ(assets::assetFetchCount(), archiveReads);
    EXPECT_EQ(assets::looseReadCount(), looseReads + 2);
    EXPECT_EQ(fetched("data\\music\\song.mp3"), "archive music");
    EXPECT_EQ(reading.names().size(), 3u) << "a reload must know what a load read from the folder too";

    // The entry's stamp is the file's: what a reload compares.
    const assets::EntryStamps stamps = assets::readEntryStamps();
    const auto picture = stamps.find(archive::entryLookupKey("data\\layers\\BG_layer_1.jpg"));
    ASSERT_NE(picture, stamps.end());
    EXPECT_EQ(picture->second.sizeBytes, 13u);
    EXPECT_EQ(picture->second.crc, archive::crc32Of("loose picture", 13));

    // A file that goes after the listing fails with its name, not silently
    // with the archive's older bytes.
    fs::remove(loose + "/data/Layers/bg_LAYER_1.JPG");
    const std::string gone = fetched("data\\layers\\BG_layer_1.jpg");
    EXPECT_EQ(gone.rfind("!", 0), 0u) << gone;
    EXPECT_NE(gone.find("bg_LAYER_1.JPG"), std::string::npos) << gone;
}

// Entry names are never paths: '..' and absolute names find only files inside
// the folder that carry such a key, never the file they would point at.
// Links are taken only to regular files inside the folder; one leading out is
// refused naming it, also when it is put there after the listing.
TEST_F(LooseFiles, NothingOutsideTheFolderIsRead) {
    const std::string secret = top.file("secret.bin");
    writeFileText(loose + "/inside.bin", "inside");
    ASSERT_EQ(::symlink("../inside.bin", (loose + "/data/alias.bin").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere", (loose + "/.#lock").c_str()), 0);  // an editor's lock: passed over
    ASSERT_EQ(::symlink("data", (loose + "/again").c_str()), 0);  // a folder link: not descended
    std::string error;
    ASSERT_TRUE(scan(error)) << error;
    EXPECT_EQ(fetched("data\\alias.bin"), "inside");
    for (const std::string& name : {std::string("..\\secret.bin"), std::string("../secret.bin"), secret,
                                    std::string("again\\alias.bin"), std::string("data\\..\\..\\secret.bin")}) {
        SCOPED_TRACE(name);
        const std::string got = fetched(name.c_str());
        EXPECT_EQ(got.find("outside"), std::string::npos);
        EXPECT_EQ(got.rfind("!", 0), 0u) << "the archive has no such entry either";
    }

    // Swapped for a link leading out after the listing: the open refuses it.
    fs::remove(loose + "/inside.bin");
    ASSERT_EQ(::symlink(secret.c_str(), (loose + "/inside.bin").c_str()), 0);
    const std::string swapped = fetched("inside.bin");
    EXPECT_EQ(swapped.find("outside"), std::string::npos) << swapped;
    EXPECT_NE(swapped.find("inside.bin"), std::string::npos) << swapped;

    // Listed again, the link leading out is an error naming it and its target.
    assets::LooseFolder before = assets::looseFolder();
    EXPECT_FALSE(scan(error));
    EXPECT_NE(error.find("'" + loose + "/inside.bin' is a link leading out of the folder"), std::string::npos)
        << error;
    EXPECT_NE(error.find(secret), std::string::npos) << error;
    EXPECT_TRUE(assets::sameLooseFiles(assets::looseFolder(), before)) << "a failed listing keeps the one in use";
}

TEST_F(LooseFiles, TwoFilesForOneEntryAreRefusedNamingBoth) {
    const struct {
        const char* first;
        const char* second;
    } cases[] = {
        {"data/Layers/BG_layer_1.jpg", "data/Layers/bg_layer_1.JPG"},  // letter case
        {"data/Layers/BG_layer_1.jpg", "data/Layers\\BG_layer_1.jpg"},  // '\' in a file's name
        {"data/Layers/BG_layer_1.jpg", "data_layers_BG_layer_1.jpg"},   // '_' for a separator
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.second);
        fs::remove_all(loose);
        fs::create_directories(loose + "/data/Layers");
        writeFileText(loose + "/" + c.first, "one");
        writeFileText(loose + "/" + c.second, "two");
        std::string error;
        EXPECT_FALSE(scan(error));
        EXPECT_NE(error.find(loose + "/" + c.first), std::string::npos) << error;
        EXPECT_NE(error.find(loose + "/" + c.second), std::string::npos) << error;
    }
}

// A FIFO or a device node is passed over at once with a warning: listing the
// folder or fetching its name never waits on it.
TEST_F(LooseFiles, AFifoIsPassedOverWithoutBlocking) {
    fs::create_directories(loose + "/data/music");
    ASSERT_EQ(::mkfifo((loose + "/data/music/song.mp3").c_str(), 0600), 0);
    std::string error;
    testing::internal::CaptureStderr();
    const bool listed = scan(error);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(listed) << error;
    EXPECT_NE(err.find("song.mp3: a FIFO (named pipe), not a file"), std::string::npos) << err;
    EXPECT_EQ(fetched("data\\music\\song.mp3"), "archive music");
}

// The show's identity covers the loose files: their names and bytes.
TEST_F(LooseFiles, TheChecksumFollowsNamesAndContents) {
    writeFileText(loose + "/data/a.bin", "one");
    std::string error;
    ASSERT_TRUE(scan(error)) << error;
    uint32_t first = 0, again = 0, changed = 0, renamed = 0;
    ASSERT_TRUE(assets::looseFilesChecksum(first, error)) << error;
    ASSERT_TRUE(scan(error)) << error;
    ASSERT_TRUE(assets::looseFilesChecksum(again, error)) << error;
    EXPECT_EQ(first, again);
    writeFileText(loose + "/data/a.bin", "two");
    fs::last_write_time(loose + "/data/a.bin", fs::last_write_time(loose + "/data/a.bin") + std::chrono::seconds(1));
    ASSERT_TRUE(scan(error)) << error;
    ASSERT_TRUE(assets::looseFilesChecksum(changed, error)) << error;
    EXPECT_NE(changed, first);
    fs::rename(loose + "/data/a.bin", loose + "/data/b.bin");
    ASSERT_TRUE(scan(error)) << error;
    ASSERT_TRUE(assets::looseFilesChecksum(renamed, error)) << error;
    EXPECT_NE(renamed, changed);
}

}  // namespace
