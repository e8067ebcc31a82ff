// JSON for programs reading the tools' output: the one writer of bytes as
// JSON text, shared by the archive tool's --json and glimmerwake --check
// --format json. Text that is not valid UTF-8 is given as KEY (with '%' as
// "%25" and every byte that is not part of valid UTF-8 as "%HH"), KEY_escaped
// (whether KEY is escaped) and KEY_hex (the bytes in hex, always).
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace core {

using Json = nlohmann::ordered_json;

// Whether the bytes are well-formed UTF-8 (no overlong forms, no surrogates,
// nothing past U+10FFFF).
bool isValidUtf8(const std::string& bytes);

// Sets object[key], object[key + "_escaped"] and object[key + "_hex"].
void putBytes(Json& object, const std::string& key, const std::string& bytes);

// The value as text (indent < 0: one line); text that is not valid UTF-8 is
// replaced rather than failing.
std::string jsonText(const Json& value, int indent = -1);

}  // namespace core
