// A run of the whole show on the fixed clock with the player's own stepping
// (no GL, nothing drawn): per frame, which entry is current and which are
// drawn over it, and per command slot, when it first acted. The checker
// judges a script by this run.
#pragma once

#include <cstdint>
#include <vector>

#include "timeline/registry.h"

namespace timeline {

struct SimulatedFrame {
    uint32_t timeMs = 0;
    int32_t current = -1;           // the entry current on this frame
    std::vector<int32_t> overlays;  // entries drawn over it, in drawing order
};

inline constexpr uint32_t kNeverActed = UINT32_MAX;

struct ShowRun {
    uint32_t fps = 0;
    std::vector<SimulatedFrame> frames;  // frame n at frameTimeMs(n, fps)
    // [entry][slot]: the show time the slot first acted at, or kNeverActed.
    std::vector<std::vector<uint32_t>> firstActed;
};

// Rewinds the show and steps every frame it draws at fps. Uses the player's
// state (the current entry, shared and effect state): a show that goes on
// playing afterwards is sought back to its time first.
ShowRun runShow(Timeline& timeline, uint32_t fps);

}  // namespace timeline
