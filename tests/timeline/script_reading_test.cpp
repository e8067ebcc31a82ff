// How script files are read: files that are no script stopped by the bounds
// on file size and line length, and a UTF-8 byte-order mark read past.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/settings.h"
#include "core/text.h"
#include "effects/script_stream.h"
#include "timeline/registry.h"
#include "timeline/script_parser.h"
#include "tests/support/test_files.h"

namespace {

class ScriptFiles : public ::testing::Test {
protected:
    void SetUp() override {
        core::resetAppSettings();
        core::runOptions.verbosity = 0;
        timeline_ = std::make_unique<timeline::Timeline>();
        timeline::objectFileLoader = nullptr;
    }
    void TearDown() override { core::resetAppSettings(); }
    std::unique_ptr<timeline::Timeline> timeline_;
    testsupport::TempFolder folder_;
};

TEST_F(ScriptFiles, ADeviceOrAHugeLineStopsReadingAtTheBound) {
    // /dev/zero is one endless word of NUL bytes: the line bound ends it.
    EXPECT_FALSE(timeline::parseTimelineScript(*timeline_, "/dev/zero"));
    EXPECT_TRUE(timeline::lastScriptDiagnostics().limitPassed);
    EXPECT_EQ(timeline_->entries[0].draw, nullptr);

    const std::string longLine = folder_.file("long.dat");
    testsupport::writeFileText(longLine, "INI_01\nFXTIME Null 0 100\n" + std::string(70000, 'x') + "\nEND_01\n");
    EXPECT_FALSE(timeline::parseTimelineScript(*timeline_, longLine.c_str()));
    EXPECT_TRUE(timeline::lastScriptDiagnostics().limitPassed);

    // Many short lines: the file bound.
    const std::string big = folder_.file("big.dat");
    std::string text = "INI_01\n";
    const std::string prose(1000, 'p');
    while (text.size() <= effects::kMaxScriptBytes) text += prose + "\n";
    testsupport::writeFileText(big, text + "END_01\n");
    EXPECT_FALSE(timeline::parseTimelineScript(*timeline_, big.c_str()));
    EXPECT_TRUE(timeline::lastScriptDiagnostics().limitPassed);
}

TEST_F(ScriptFiles, AByteOrderMarkIsReadPast) {
    const std::string path = testsupport::badInputPath("script-utf8-bom.dat");
    EXPECT_TRUE(timeline::parseTimelineScript(*timeline_, path.c_str()));
    EXPECT_FALSE(timeline::lastScriptDiagnostics().limitPassed);
    EXPECT_NE(timeline_->entries[0].draw, nullptr);
}

TEST_F(ScriptFiles, ProseBetweenItemsIsCountedNotListed) {
    const std::string path = folder_.file("prose.dat");
    testsupport::writeFileText(path, "INI_01\nThe intro fades in.\nFXTIME Null 0 100\nEND_01\n");
    EXPECT_TRUE(timeline::parseTimelineScript(*timeline_, path.c_str()));
    EXPECT_EQ(timeline::lastScriptDiagnostics().skippedWords, 4u);
}

}  // namespace
