// How script words are read: numbers as the documented decimals only (no
// hexadecimal, inf or nan), and words printed with control bytes escaped.
#include <gtest/gtest.h>

#include <cmath>

#include "core/text.h"
#include "effects/script_stream.h"

namespace {

TEST(ScriptNumbers, OnlyDocumentedDecimalsAreRead) {
    const struct {
        const char* word;
        // For a rejected word this is the value of its leading decimal part, as "1e+" gives 1 and
        // "12,5" gives 12, or 0 when it has none, as with "inf".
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
        // Even words such as "nan" must never produce NaN.
        EXPECT_FALSE(std::isnan(value));
        EXPECT_FLOAT_EQ(value, c.value);
        EXPECT_EQ(effects::scriptWordIsPlainDecimal(c.word), c.plainDecimal);
    }
    EXPECT_TRUE(effects::scriptWordIsPlainInteger("-23000"));
    // A fractional part or a trailing unit means the word is not a plain integer, even when its
    // value is whole.
    EXPECT_FALSE(effects::scriptWordIsPlainInteger("23000.0"));
    EXPECT_FALSE(effects::scriptWordIsPlainInteger("1000ms"));
}

TEST(ScriptWords, ControlBytesArePrintedEscaped) {
    // Each control byte, here 0x1b and 0x07, comes out as a backslash, x and two lowercase hex
    // digits.
    EXPECT_EQ(core::printableText("\x1b]0;pwned\x07"), "\\x1b]0;pwned\\x07");
    EXPECT_EQ(core::printableText("a\x7f"), "a\\x7f");
    // The second argument keeps three characters and marks the cut with three dots.
    EXPECT_EQ(core::printableText("abcdef", 3), "abc...");
}

}  // namespace
