/*
 * Every byte reaches readScriptWord through one counting reader that enforces the total and
 * per-line bounds. That reader skips whitespace, records where the word starts and keeps at most
 * capacity - 1 characters. Once a bound trips, the limit sticks and every later read fails. The
 * numeric readers and checkers share decimalPrefix, so the parser and the checker agree on what a
 * number is.
 */
#include "effects/script_stream.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace effects {

bool readScriptWord(ScriptStream& stream, char* out, uint32_t capacity) {
    if (capacity == 0) return false;
    out[0] = '\0';
    if (!stream.file) {
        stream.endOfFile = true;
        return false;
    }
    // A tripped bound ends the stream for good, before any byte is read.
    if (stream.limit != ScriptLimit::None) {
        stream.endOfFile = true;
        return false;
    }
    // Each byte counts towards the bounds; a newline starts a new line.
    auto next = [&stream]() -> int {
        const int c = std::fgetc(stream.file);
        if (c == EOF) return EOF;
        if (++stream.bytesRead > kMaxScriptBytes) {
            stream.limit = ScriptLimit::FileTooLarge;
            return EOF;
        }
        if (c == '\n') {
            ++stream.line;
            stream.lineBytes = 0;
        } else if (++stream.lineBytes > kMaxScriptLineBytes) {
            stream.limit = ScriptLimit::LineTooLong;
            return EOF;
        }
        return c;
    };
    int c;
    do {
        c = next();
    } while (c != EOF && std::isspace(c));
    if (c == EOF || stream.limit != ScriptLimit::None) {
        stream.endOfFile = true;
        return false;
    }
    stream.wordLine = stream.line;
    // This is taken after the word's first byte is counted, so a word at the very start of a line
    // gets column 1.
    stream.wordColumn = stream.lineBytes;
    uint32_t length = 0;
    bool cut = false;
    while (c != EOF && !std::isspace(c)) {
        // With capacity 4, "abcdef" keeps "abc" and sets cut, and "def" is still read and dropped.
        if (length + 1 < capacity) {
            out[length++] = static_cast<char>(c);
        } else {
            cut = true;
        }
        c = next();
    }
    out[length] = '\0';
    // A bound passed in the middle of a word throws the partial word away.
    if (stream.limit != ScriptLimit::None) {
        out[0] = '\0';
        stream.endOfFile = true;
        return false;
    }
    if (cut) ++stream.overlongWords;
    if (stream.consumed) stream.consumed->push_back({out, stream.wordLine, stream.wordColumn});
    return true;
}

int32_t scriptWordToInt(const char* word) {
    const char* p = word;
    while (*p && std::isspace(static_cast<unsigned char>(*p))) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = (*p++ == '-');
    uint32_t value = 0;
    while (*p >= '0' && *p <= '9') value = value * 10u + static_cast<uint32_t>(*p++ - '0');
    // The unsigned negation wraps: "-5" becomes 2^32 - 5, which the cast turns back into -5.
    if (negative) value = 0u - value;
    return static_cast<int32_t>(value);
}

namespace {

// Length of the leading decimal number of p (sign, digits, point, exponent), 0 when none.
size_t decimalPrefix(const char* p, bool& integerOnly) {
    size_t i = 0;
    integerOnly = true;
    if (p[i] == '+' || p[i] == '-') ++i;
    size_t digits = 0;
    while (p[i] >= '0' && p[i] <= '9') ++i, ++digits;
    if (p[i] == '.') {
        size_t j = i + 1, fraction = 0;
        while (p[j] >= '0' && p[j] <= '9') ++j, ++fraction;
        // A lone "." is not a number, while "5." and ".5" are both decimals.
        if (digits + fraction > 0) {
            i = j;
            digits += fraction;
            integerOnly = false;
        }
    }
    if (digits == 0) return 0;
    if (p[i] == 'e' || p[i] == 'E') {
        size_t j = i + 1;
        if (p[j] == '+' || p[j] == '-') ++j;
        size_t exponentDigits = 0;
        while (p[j] >= '0' && p[j] <= '9') ++j, ++exponentDigits;
        // An exponent counts only with digits: "1e" and "1e+" stop after the "1" and stay integer.
        if (exponentDigits > 0) {
            i = j;
            integerOnly = false;
        }
    }
    return i;
}

}  // namespace

float scriptWordToFloat(const char* word) {
    const char* p = word;
    while (*p && std::isspace(static_cast<unsigned char>(*p))) ++p;
    bool integerOnly = false;
    const size_t length = decimalPrefix(p, integerOnly);
    if (length == 0) return 0.0f;
    // The prefix is a plain decimal number, so strtod reads exactly it.
    const std::string number(p, length);
    return static_cast<float>(std::strtod(number.c_str(), nullptr));
}

bool scriptWordIsPlainInteger(const char* word) {
    bool integerOnly = false;
    const size_t length = decimalPrefix(word, integerOnly);
    // "12" passes, while "12.0", "1e3" and " 12" fail, because the checkers skip no whitespace.
    return length > 0 && word[length] == '\0' && integerOnly;
}

bool scriptWordIsPlainDecimal(const char* word) {
    bool integerOnly = false;
    const size_t length = decimalPrefix(word, integerOnly);
    return length > 0 && word[length] == '\0';
}

const char* scriptLimitText(ScriptLimit limit) {
    switch (limit) {
        case ScriptLimit::FileTooLarge:
            return "the file is larger than 16 MiB, far more than any timeline script";
        case ScriptLimit::LineTooLong:
            return "a line is longer than 65536 bytes: this is no timeline script";
        case ScriptLimit::None:
            break;
    }
    return "";
}

}  // namespace effects
