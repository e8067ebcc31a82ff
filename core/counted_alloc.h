// Zero-filled allocation with a running count of live bytes, so tests can see
// a block that was never released (or released with the wrong size).
#pragma once

#include <cstdint>

namespace core {

void* countedAlloc(uint32_t sizeBytes);
void countedFree(void* block, uint32_t sizeBytes);

// Bytes obtained from countedAlloc and not yet given back.
int64_t countedLiveBytes();

}  // namespace core
