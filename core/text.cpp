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
    if (i < text.size()) out += "...";
    return out;
}

}  // namespace core
