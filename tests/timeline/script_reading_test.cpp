// How script words are read: numbers as the documented decimals only (no
// hexadecimal, inf or nan), words printed with control bytes escaped, files
// that are no script stopped by the bounds on file size and line length, and
// a UTF-8 byte-order mark read past.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "core/settings.h"
#include "core/text.h"
#include "effects/script_stream.h"
#include "timeline/registry.h"
#include "timeline/script_parser.h"
#include "tests/support/test_files.h"

namespace {

TEST(ScriptNumbers, OnlyDocumentedDecimalsAreRead) {
    const struct {
        const char* word;
        float value;
        bool plainDecimal;
    } cases[] = {
        {"45", 45.0f, true},      {"-2.5", -2.5f, true},  {"+.5", 0.5f, true},   {"5.", 5.0f, true},
        {"1e3", 1000.0f, true},   {"1.5E-2", 0.015f, true}, {"0x10", 0.0f, false}, {"0X1p4", 0.0f, false},
        {"inf", 0.0f, false},     {"-INF", 0.0f, false},  {"nan", 0.0f, false},  {"infinity", 0.0f, false},
        {"1e", 1.0f, false},      {"3x", 3.0f, false},    {"e5", 0.0f, false},   {"-", 0.0f, false},
        {".", 0.0f, false},       {"", 0.0f, false},      {"12,5", 12.0f, false}, {"1e+", 1.0f, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        const float value = effects::scriptWordToFloat(c.word);
        EXPECT_FALSE(std::isnan(value));
        EXPECT_FLOAT_EQ(value, c.value);
        EXPECT_EQ(effects::scriptWordIsPlainDecimal(c.word), c.plainDecimal);
    }
    EXPECT_TRUE(effects::scriptWordIsPlainInteger("-23000"));
    EXPECT_FALSE(effects::scriptWordIsPlainInteger("23000.0"));
    EXPECT_FALSE(effects::scriptWordIsPlainInteger("1000ms"));
}

TEST(ScriptWords, ControlBytesArePrintedEscaped) {
    EXPECT_EQ(core::printableText("\x1b]0;pwned\x07"), "\\x1b]0;pwned\\x07");
    EXPECT_EQ(core::printableText("a\x7f"), "a\\x7f");
    EXPECT_EQ(core::printableText("abcdef", 3), "abc...");
}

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
