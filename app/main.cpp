// glimmerwake: the show.
#include <malloc.h>

#include "app/entry.h"

int main(int argc, char** argv) {
    // The software renderer allocates and frees its working memory for every
    // frame. By default the C library hands the freed top of the heap back to
    // the kernel once 128 KiB of it is free, so each frame faults the same
    // pages in again, zeroed: with FlareFX's 2500 sprites that was half the
    // GL thread's time. The heap now keeps up to this much free.
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    // Setting that threshold stops the C library from raising its mmap
    // threshold as large blocks are freed, so every block of 128 KiB or more
    // (a decoded 1024 x 1024 picture, a frame read back) would be mapped
    // afresh and faulted in page by page each time. Blocks up to 32 MiB
    // come from the heap and are used again.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    const int status = app::runProgram(argc, argv);
    // No window or GL context comes back as -1 (tests tell it apart): the
    // process reports it as any failure to start, 1, not as 255.
    return status < 0 ? 1 : status;
}
