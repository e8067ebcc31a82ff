// The one JSON writer of bytes (json_text.h).
#include "core/json_text.h"

#include <cstdint>

namespace core {

// Each lead byte picks the length: below 0x80 takes one byte, and 0xC2..0xDF, 0xE0..0xEF and
// 0xF0..0xF4 start 2-, 3- and 4-byte sequences. Anything else fails, including stray continuation
// bytes, 0xC0, 0xC1 and 0xF5 and above.
bool isValidUtf8(const std::string& bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t n = bytes.size();
    for (size_t i = 0; i < n;) {
        unsigned char c = p[i];
        size_t length;
        uint32_t code;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            length = 2, code = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3, code = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4, code = c & 0x07;
        } else {
            return false;
        }
        if (i + length > n) return false;
        for (size_t k = 1; k < length; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
            code = code << 6 | (p[i + k] & 0x3F);
        }
        // This rejects overlong 3- and 4-byte forms, code points past 0x10FFFF and UTF-16
        // surrogates. The 0xC2 lower bound already excludes 2-byte overlongs. For example, ED A0
        // 80 decodes to 0xD800 and fails.
        if ((length == 3 && code < 0x800) || (length == 4 && code < 0x10000) || code > 0x10FFFF ||
            (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

namespace {

// The length of the valid UTF-8 sequence at the start of bytes, 0 when none.
size_t validSequenceAt(const std::string& bytes, size_t at) {
    unsigned char c = static_cast<unsigned char>(bytes[at]);
    // The length is guessed from the lead byte alone. A continuation byte guesses 2 and a byte of
    // 0xF5 or above guesses 4, and the substring check then returns 0 for both.
    size_t length = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    if (at + length > bytes.size()) return 0;
    return isValidUtf8(bytes.substr(at, length)) ? length : 0;
}

const char kHexDigits[] = "0123456789abcdef";

}  // namespace

void putBytes(Json& object, const std::string& key, const std::string& bytes) {
    bool valid = isValidUtf8(bytes);
    std::string hex;
    for (unsigned char c : bytes) hex += {kHexDigits[c >> 4], kHexDigits[c & 15]};
    if (valid) {
        object[key] = bytes;
    } else {
        std::string text;
        for (size_t i = 0; i < bytes.size();) {
            // In the invalid branch '%' is always escaped, so a literal percent cannot be read as
            // an escape. For example, the bytes a % FF become "a%25%FF".
            size_t length = bytes[i] == '%' ? 0 : validSequenceAt(bytes, i);
            if (length) {
                text.append(bytes, i, length);
                i += length;
                continue;
            }
            unsigned char c = static_cast<unsigned char>(bytes[i++]);
            text += {'%', "0123456789ABCDEF"[c >> 4], "0123456789ABCDEF"[c & 15]};
        }
        object[key] = text;
    }
    // Both companion keys are written in either branch, so readers can rely on key_escaped and
    // key_hex existing.
    object[key + "_escaped"] = !valid;
    object[key + "_hex"] = hex;
}

std::string jsonText(const Json& value, int indent) {
    return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

}  // namespace core
