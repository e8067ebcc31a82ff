// JSON output of the archive tool (json_output.h).
#include "tools/archive/json_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "archive/entry_fields.h"
#include "tools/archive/output.h"

namespace archivetool {

Json isoDate(uint32_t dos) {
    if (!archive::isValidDosTime(dos)) return nullptr;
    archive::DosTime t = archive::splitDosTime(dos);
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    return text;
}

Json newDocument(const char* command) {
    Json document;
    document["command"] = command;
    document["layout_version"] = kJsonLayoutVersion;
    document["archives"] = Json::array();
    return document;
}

int printDocument(const Json& document, int status) {
    // Every string put in is valid UTF-8 (putBytes escapes the rest); any
    // other text that is not is replaced rather than failing the output.
    std::string text = core::jsonText(document, 2);
    text += '\n';
    if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0) return status;
    printError("cannot write to standard output: %s", std::strerror(errno));
    return 1;
}

}  // namespace archivetool
