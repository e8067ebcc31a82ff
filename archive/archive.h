// The show's asset archive: one named entry of a RAR 2.x archive into memory.
#pragma once

#include <cstdint>

namespace archive {

// Finds fileName in the archive at archivePath and returns a new block
// (released with std::free) holding exactly the entry's bytes. Returns 1 on
// success (lastFetchDamage says whether the bytes passed their check); 0 on
// failure with *outData null and *outSize 0. A null password acts as an
// empty one.
int fetchArchiveFile(uint8_t** outData, uint32_t* outSize, const char* fileName, const char* archivePath,
                     const char* archivePassword);

// Why the last fetch failed, in one line (empty after a success).
const char* lastFetchError();

// After a successful fetch: why the delivered bytes failed the entry's CRC-32
// check, in one line, or empty when they passed. A damaged entry is still
// delivered; whoever asked decides what to tell the user.
const char* lastFetchDamage();

// After a fetch, success or failure: the first problem met in the archive's
// block structure (a block header whose CRC does not match, an archive that
// ends inside a block, a size pointing past its end), or empty. The fetch
// reads on past it as it always has; whoever asked may warn, once.
const char* lastFetchHeaderWarning();

}  // namespace archive
