/*
 * Escapes outside text for printing, and formats printf-style text into a string sized exactly to
 * fit.
 */
#include "core/text.h"

#include <cstdio>

namespace core {

std::string printableText(const std::string& text, size_t maxChars) {
    std::string out;
    size_t i = 0;
    for (; i < text.size() && i < maxChars; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    // This is reached only when maxChars cut the text short; for example, 50 bytes with maxChars
    // 40 give 40 characters, then "...".
    if (i < text.size()) out += "...";
    return out;
}

std::string formatTextList(const char* format, va_list args) {
    va_list measure;
    // vsnprintf uses up its va_list, so the measuring pass works on a copy.
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    std::string text(length > 0 ? static_cast<size_t>(length) : 0u, '\0');
    // Passing the size plus one lets the terminator land in the string's own null slot; a failed
    // measure leaves the string empty.
    if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
    return text;
}

std::string formatText(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = formatTextList(format, args);
    va_end(args);
    return text;
}

}  // namespace core
