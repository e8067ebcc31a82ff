// Reaching any time of the show by re-simulation: the state at time T is the
// state a run from 0 reaches by T, so the frames before T are stepped (state
// changes only, no drawing) on the clock the run will go on with.
#pragma once

#include <cstdint>

#include "timeline/registry.h"

namespace timeline {

// The show back to its first frame: command slots unapplied, entry 0 current
// and to be prepared, shared and effect state at their start values.
void rewindShow(Timeline& timeline);

// Rewinds, then steps every frame k = 0, 1, ... with k * 1000 / fps < targetMs;
// the last of them is drawn without being shown instead of stepped, so the GL
// state the next drawn frame inherits is the one drawing them all would leave.
// Returns the number of frames passed (the number of the next frame on that
// clock). Needs the effects loaded.
uint64_t seekShow(Timeline& timeline, uint32_t targetMs, uint32_t fps);

}  // namespace timeline
