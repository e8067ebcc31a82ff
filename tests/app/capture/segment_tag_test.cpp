// The tag every video carries must read back as written, and nothing else
// (another program's metadata, a tag cut short) may pass for one; the show it
// names covers every file the show reads.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "app/capture/segment_tag.h"
#include "assets/loose_files.h"
#include "core/settings.h"
#include "tests/support/test_files.h"

TEST(SegmentTag, ReadsBackAsWrittenAndRefusesAnythingElse) {
    app::SegmentTag tag;
    tag.show = "0123abcd-89ef4567";
    tag.firstFrame = 600;
    tag.endFrame = 1234567890123ull;
    tag.fps = 1000;
    tag.width = 16384;
    tag.height = 1;
    tag.format = "matroska/ffv1";
    const std::string text = app::formatSegmentTag(tag);
    app::SegmentTag back;
    ASSERT_TRUE(app::parseSegmentTag(text, back)) << text;
    EXPECT_EQ(app::formatSegmentTag(back), text);
    EXPECT_EQ(app::describeSegmentFormat(back), "16384x1 ffv1 in matroska at 1000 fps");

    const std::vector<std::string> bad = {"", "Lavf60.16.100", text.substr(0, text.find(" size=")), text + " extra",
                                          "show=x frames=10-10 fps=5 size=1x1 format=mp4/h264",   // no frames
                                          "show=x frames=10-20 fps=0 size=1x1 format=mp4/h264"};  // no rate
    for (const std::string& b : bad) {
        app::SegmentTag untouched;
        EXPECT_FALSE(app::parseSegmentTag(b, untouched)) << b;
        EXPECT_TRUE(untouched.show.empty()) << b;
    }
}

// With --assets the identity covers the loose files: a part recorded with
// other loose pictures is of another show.
TEST(SegmentTag, TheShowsIdentityCoversTheLooseFiles) {
    testsupport::TempFolder folder;
    core::resetAppSettings();
    core::runOptions.dataDir = folder.path();
    testsupport::writeFileText(folder.file("data.dat"), "the archive");
    testsupport::writeFileText(folder.file("original.dat"), "INI_01\nEND_01\n");
    const std::string packed = app::showIdentity();
    ASSERT_EQ(packed.size(), 17u) << packed;

    const std::string picture = folder.file("loose/data/a.jpg");
    std::filesystem::create_directories(folder.file("loose/data"));
    testsupport::writeFileText(picture, "one");
    core::runOptions.assetsDir = folder.file("loose");
    const std::string loose = app::showIdentity();
    EXPECT_EQ(loose.size(), 26u) << loose;
    EXPECT_EQ(loose.substr(0, 17), packed);
    testsupport::writeFileText(picture, "two");
    std::filesystem::last_write_time(picture, std::filesystem::last_write_time(picture) + std::chrono::seconds(1));
    std::string error;
    ASSERT_TRUE(assets::useLooseFolder(error)) << error;
    EXPECT_NE(app::showIdentity(), loose);
    assets::setLooseFolder({});
    core::resetAppSettings();
}
