// The tag every video carries must read back as written, and nothing else
// (another program's metadata, a tag cut short) may pass for one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/capture/segment_tag.h"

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
