// The archive tool's output for programs (--json): the one place that turns
// archive bytes into JSON. Entry names, comments and paths are bytes: each is
// given as KEY (UTF-8 text where the bytes are valid UTF-8; otherwise with
// '%' as "%25" and every byte that is not part of valid UTF-8 as "%HH"),
// KEY_escaped (whether KEY is escaped) and KEY_hex (the bytes in hex, always).
// Dates are ISO 8601 local time, or null when the stored date is not one.
// The layout of each command's document is in docs/user-guide.md.
#pragma once

#include <cstdint>
#include <string>

#include "core/json_text.h"

namespace archivetool {

using core::Json;
using core::isValidUtf8;
using core::putBytes;

// Version of the documents' layout: raised when a field changes meaning or
// goes; new fields may be added without raising it.
inline constexpr int kJsonLayoutVersion = 1;

// "2010-11-03T00:27:14", or null for an invalid DOS date.
Json isoDate(uint32_t dos);

// A document with the command's name and the layout version, ready for
// "archives".
Json newDocument(const char* command);

// Writes the document to standard output, then a newline, and returns the
// command's exit status: `status`, or 1 after saying so when it cannot be
// written.
int printDocument(const Json& document, int status);

}  // namespace archivetool
