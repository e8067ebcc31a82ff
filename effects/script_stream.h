// Word-by-word reading of a timeline script: whitespace-separated words, line
// structure meaningless. Shared by the parser and the effects' parseCommand.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace effects {

inline constexpr uint32_t kMaxScriptWord = 255;  // characters of one word the parser keeps

// Scripts are a few kilobytes of text; these bounds stop a file that is no
// script (/dev/zero, a binary, a runaway generator) from being read forever.
inline constexpr uint64_t kMaxScriptBytes = 16u << 20;
inline constexpr uint32_t kMaxScriptLineBytes = 65536;

enum class ScriptLimit { None, FileTooLarge, LineTooLong };

// A word as read, with where it starts (line and column from 1).
struct ScriptWord {
    std::string text;
    uint32_t line = 0;
    uint32_t column = 0;
};

struct ScriptStream {
    std::FILE* file = nullptr;
    bool endOfFile = false;      // set once a read found no further word
    uint32_t overlongWords = 0;  // words cut to their first characters
    // Line of the last word read (from 1), for messages; bytes read so far
    // and the length of the line being read, for the bounds.
    uint32_t line = 1;
    uint32_t wordLine = 0;
    uint32_t wordColumn = 0;
    uint64_t bytesRead = 0;
    uint32_t lineBytes = 0;
    // Set when a bound was passed: reading stops there as at the end of the file.
    ScriptLimit limit = ScriptLimit::None;
    // When set, every word read is also appended here (the script reader
    // learns what an effect's parseCommand consumed without knowing its shape).
    std::vector<ScriptWord>* consumed = nullptr;
};

// "file larger than 16 MiB" / "line 3 is longer than 65536 bytes", for a stream that passed a bound.
const char* scriptLimitText(ScriptLimit limit);

// Reads the next word into out (capacity bytes including the terminator).
// A longer word keeps its first capacity-1 characters and the rest is
// skipped, so one long word never becomes two. Returns false, with out
// empty, at the end of the file.
bool readScriptWord(ScriptStream& stream, char* out, uint32_t capacity);

// The standard atoi reading of a word (optional whitespace and sign, digits up
// to the first other character, 0 when there are none), wrapping modulo 2^32
// instead of overflowing.
int32_t scriptWordToInt(const char* word);

// The documented decimal reading of a word, as a single-precision float:
// optional leading whitespace and sign, digits, a decimal point and digits, an
// exponent, up to the first character that does not fit; 0 when the word does
// not start with a number. Nothing else: no hexadecimal ("0x10" is 0), no
// "inf" or "nan" (0), unlike strtod.
float scriptWordToFloat(const char* word);

// True when the whole word is such a number (for the script checker):
// PlainInteger is a sign and digits only, PlainDecimal also allows the point
// and the exponent.
bool scriptWordIsPlainInteger(const char* word);
bool scriptWordIsPlainDecimal(const char* word);

}  // namespace effects
