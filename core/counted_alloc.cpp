#include "core/counted_alloc.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace core {

// Pictures are decoded on more than one thread.
static std::atomic<int64_t> liveBytes{0};

void* countedAlloc(uint32_t sizeBytes) {
    // calloc(0) may return null; callers expect a usable pointer.
    void* block = std::calloc(sizeBytes ? sizeBytes : 1, 1);
    if (!block) {
        std::fprintf(stderr, "glimmerwake: out of memory (%u bytes)\n", sizeBytes);
        std::abort();
    }
    liveBytes += sizeBytes;
    return block;
}

void countedFree(void* block, uint32_t sizeBytes) {
    if (!block) return;
    liveBytes -= sizeBytes;
    std::free(block);
}

int64_t countedLiveBytes() { return liveBytes; }

}  // namespace core
