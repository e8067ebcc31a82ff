// The one asset fetch: the show's archive and password from the run settings,
// damaged entries delivered with one warning, failures with a reason, and a
// wrong password said once, with what it spoils counted instead of listed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "assets/fetch.h"
#include "assets/warn_once.h"
#include "core/diagnostics.h"
#include "core/settings.h"
#include "tests/support/archive_fixture.h"
#include "tests/support/test_files.h"

using namespace testsupport;

namespace {

class AssetFetch : public ::testing::Test {
protected:
    void SetUp() override {
        core::resetAppSettings();
        core::runOptions.dataDir = folder.path();
    }
    void TearDown() override { core::resetAppSettings(); }
    void writeArchive(const ArchiveSpec& spec) { testsupport::writeFileBytes(folder.file("data.dat"), buildArchive(spec)); }
    testsupport::TempFolder folder;
};

TEST_F(AssetFetch, ReadsWithTheSettingsPasswordAndWarnsOnceForADamagedEntry) {
    ArchiveSpec spec;
    spec.blocks.push_back(storedEntry("data\\good.bin", toBytes("good"), core::kDefaultArchivePassword));
    BlockSpec damaged = storedEntry("data\\bad.bin", toBytes("as stored"));
    damaged.dataCrc ^= 1;
    spec.blocks.push_back(damaged);
    writeArchive(spec);

    uint32_t size = 0;
    std::string why;
    const int warningsBefore = core::warningCount();
    testing::internal::CaptureStderr();
    uint8_t* data = assets::fetchAsset("data\\good.bin", size, why);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_NE(data, nullptr) << why;
    EXPECT_EQ(toString(data, size), "good");
    std::free(data);

    testing::internal::CaptureStderr();
    data = assets::fetchAsset("data\\bad.bin", size, why);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_NE(data, nullptr) << why;
    EXPECT_EQ(toString(data, size), "as stored");
    std::free(data);
    EXPECT_EQ(core::warningCount(), warningsBefore + 1);
    EXPECT_NE(err.find("'data\\bad.bin' is damaged"), std::string::npos) << err;
    EXPECT_NE(err.find("CRC"), std::string::npos) << err;

    // Fetched again (a kept mesh is): the same entry is the same problem, said
    // once, and not more evidence against the password.
    testing::internal::CaptureStderr();
    data = assets::fetchAsset("data\\bad.bin", size, why);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_NE(data, nullptr) << why;
    std::free(data);
    EXPECT_EQ(core::warningCount(), warningsBefore + 1);
}

TEST_F(AssetFetch, FailureGivesNullAndAReasonWithoutAWarning) {
    ArchiveSpec spec;
    spec.blocks.push_back(storedEntry("data\\one.bin", toBytes("one")));
    writeArchive(spec);
    const int warningsBefore = core::warningCount();
    struct Case {
        const char* name;
        const char* dataDir;  // null: the fixture's folder
    } cases[] = {{"data\\missing.bin", nullptr}, {nullptr, nullptr}, {"data\\one.bin", "/nonexistent-folder"}};
    for (const Case& c : cases) {
        if (c.dataDir) core::runOptions.dataDir = c.dataDir;
        uint32_t size = 7;
        std::string why;
        EXPECT_EQ(assets::fetchAsset(c.name, size, why), nullptr);
        EXPECT_EQ(size, 0u);
        EXPECT_FALSE(why.empty()) << (c.name ? c.name : "(null)");
    }
    EXPECT_EQ(core::warningCount(), warningsBefore);
}

// Two damaged entries and none clean bring the verdict. After it a played
// show reads on (bytes as they are), while a capture or the check reads
// nothing more and says the verdict itself; either way the entries it spoiled
// warn only with --verbose, and one line counts those no warning named.
TEST_F(AssetFetch, AWrongPasswordIsSaidOnceAndWhatItSpoilsIsCounted) {
    ArchiveSpec spec;
    const char* names[] = {"data\\a.bin", "data\\b.bin", "data\\c.bin", "data\\d.bin"};
    for (const char* name : names) spec.blocks.push_back(storedEntry(name, toBytes(name), "the-right-one"));
    writeArchive(spec);
    core::runOptions.archivePassword = "not-the-right-one";

    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stopping at the verdict" : "reading on");
        assets::restartAssetFetching(stop);
        uint32_t size = 0;
        std::string why;
        int warnings = core::warningCount();
        testing::internal::CaptureStderr();
        uint8_t* data = assets::fetchAsset(names[0], size, why);
        std::free(data);
        EXPECT_NE(data, nullptr) << why;
        EXPECT_FALSE(assets::archivePasswordLooksWrong()) << "one damaged entry is more likely damage";
        data = assets::fetchAsset(names[1], size, why);
        std::free(data);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(data, nullptr) << why;
        EXPECT_TRUE(assets::archivePasswordLooksWrong());
        EXPECT_EQ(core::warningCount(), warnings + (stop ? 2 : 3)) << err;
        EXPECT_EQ(err.find("password is probably wrong") != std::string::npos, !stop) << err;
        EXPECT_EQ(err.find("not-the-right-one"), std::string::npos) << "the password is never printed";
        EXPECT_TRUE(assets::lostToWrongPassword(names[0]) && assets::lostToWrongPassword(names[1]));

        warnings = core::warningCount();
        testing::internal::CaptureStderr();
        for (const char* name : {names[2], names[3]}) {
            data = assets::fetchAsset(name, size, why);
            EXPECT_EQ(data != nullptr, !stop) << name;
            if (stop) {
                EXPECT_NE(why.find("password is probably wrong"), std::string::npos) << why;
            }
            std::free(data);
            assets::warnEntry(name, "%s: something read from it is wrong", name);
        }
        EXPECT_TRUE(assets::lostToWrongPassword(names[2]));
        EXPECT_FALSE(assets::lostToWrongPassword("data\\never-fetched.bin"));
        assets::warnEntry("data\\never-fetched.bin", "a warning about another entry");
        assets::sayEntriesLostToWrongPassword();
        assets::sayEntriesLostToWrongPassword();
        err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(core::warningCount(), warnings + 2) << err;
        EXPECT_NE(err.find("another entry"), std::string::npos) << err;
        EXPECT_NE(err.find(": 2 more entries fail their check"), std::string::npos) << err;
    }
    assets::restartAssetFetching(false);
    EXPECT_FALSE(assets::archivePasswordLooksWrong());
}

}  // namespace
