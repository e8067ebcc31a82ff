// Text from outside (script words, file names) as it may be printed on a
// terminal: it cannot move the cursor, retitle the window or ring the bell.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

namespace core {

// Control bytes and DEL as \xNN, at most maxChars characters of the text (then "...").
std::string printableText(const std::string& text, size_t maxChars = 40);

// printf's formatting into a string, whatever its length.
std::string formatText(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string formatTextList(const char* format, va_list args);

}  // namespace core
