// The one asset fetch: the show's archive and password from the run settings,
// damaged entries delivered with one warning, failures with a reason.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "assets/fetch.h"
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

}  // namespace
