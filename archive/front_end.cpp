// Archive front end (placeholder until implemented).
#include "archive/archive.h"

namespace archive {

static const char* fetchError = "";

int fetchArchiveFile(uint8_t** outData, uint32_t* outSize, const char*, const char*, const char*) {
    *outData = nullptr;
    *outSize = 0;
    fetchError = "archive reader not built yet";
    return 0;
}

const char* lastFetchError() { return fetchError; }

}  // namespace archive
