// Word-by-word reading of a timeline script: whitespace-separated words, line
// structure meaningless. Shared by the parser and the effects' parseCommand.
#pragma once

#include <cstdint>
#include <cstdio>

namespace effects {

inline constexpr uint32_t kMaxScriptWord = 255;  // characters of one word the parser keeps

struct ScriptStream {
    std::FILE* file = nullptr;
    bool endOfFile = false;      // set once a read found no further word
    uint32_t overlongWords = 0;  // words cut to their first characters
};

// Reads the next word into out (capacity bytes including the terminator).
// A longer word keeps its first capacity-1 characters and the rest is
// skipped, so one long word never becomes two. Returns false, with out
// empty, at the end of the file.
bool readScriptWord(ScriptStream& stream, char* out, uint32_t capacity);

// The standard atoi reading of a word (optional whitespace and sign, digits up
// to the first other character, 0 when there are none), wrapping modulo 2^32
// instead of overflowing.
int32_t scriptWordToInt(const char* word);

// The standard atof reading of a word, as a single-precision float; 0 when the
// word holds no number.
float scriptWordToFloat(const char* word);

}  // namespace effects
