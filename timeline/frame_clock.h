// The fixed clock's frame times and the player's rule for leaving an entry:
// everything that turns frame numbers into show times, or the reverse, reads
// them from here.
#pragma once

#include <cstdint>

namespace timeline {

// Frame n is drawn at n * 1000 / fps ms (integer division): frame 1 at 30 fps is at 33 ms, frame 3 at 100 ms.
inline uint64_t frameTimeMs(uint64_t frame, uint32_t fps) { return frame * 1000u / fps; }

// The first frame drawn at or after timeMs: the smallest n with n * 1000 / fps >= timeMs.
inline uint64_t firstFrameAtOrAfter(uint64_t timeMs, uint32_t fps) { return (timeMs * fps + 999u) / 1000u; }

// The player leaves the current entry on the first frame whose time reaches
// the entry's end, and moves on by one entry per frame at most.
inline bool entryOverAt(uint32_t entryEndMs, uint32_t timeMs) { return timeMs >= entryEndMs; }

}  // namespace timeline
