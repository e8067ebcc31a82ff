#include "effects/script_stream.h"

#include <cctype>
#include <cstdlib>

namespace effects {

bool readScriptWord(ScriptStream& stream, char* out, uint32_t capacity) {
    if (capacity == 0) return false;
    out[0] = '\0';
    if (!stream.file) {
        stream.endOfFile = true;
        return false;
    }
    int c;
    do {
        c = std::fgetc(stream.file);
    } while (c != EOF && std::isspace(c));
    if (c == EOF) {
        stream.endOfFile = true;
        return false;
    }
    uint32_t length = 0;
    bool cut = false;
    while (c != EOF && !std::isspace(c)) {
        if (length + 1 < capacity) {
            out[length++] = static_cast<char>(c);
        } else {
            cut = true;
        }
        c = std::fgetc(stream.file);
    }
    out[length] = '\0';
    if (cut) ++stream.overlongWords;
    return true;
}

int32_t scriptWordToInt(const char* word) {
    const char* p = word;
    while (*p && std::isspace(static_cast<unsigned char>(*p))) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = (*p++ == '-');
    uint32_t value = 0;
    while (*p >= '0' && *p <= '9') value = value * 10u + static_cast<uint32_t>(*p++ - '0');
    if (negative) value = 0u - value;
    return static_cast<int32_t>(value);
}

float scriptWordToFloat(const char* word) { return static_cast<float>(std::strtod(word, nullptr)); }

}  // namespace effects
