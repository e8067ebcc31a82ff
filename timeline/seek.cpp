// Seeking by re-simulation. Stepping costs a few microseconds a frame (no GL
// calls), so a seek anywhere in the show costs one re-simulation from 0 and a
// single drawn frame.
#include "timeline/seek.h"

#include <cstring>

#include "effects/shared_state.h"
#include "timeline/effect_table.h"
#include "timeline/frame_clock.h"
#include "timeline/player.h"

namespace timeline {

void rewindShow(Timeline& timeline) {
    for (effects::EffectInstance& entry : timeline.entries) {
        if (!entry.draw) break;
        std::memset(entry.commands.applied, 0, sizeof entry.commands.applied);
    }
    resetPlayer();
    currentEntry = &timeline.entries[0];
    effects::resetSharedState();
    for (const effects::EffectType& type : effectTypeRows()) type.rewind();
}

uint64_t seekShow(Timeline& timeline, uint32_t targetMs, uint32_t fps) {
    if (fps == 0) fps = 1;
    rewindShow(timeline);
    const uint64_t frames = firstFrameAtOrAfter(targetMs, fps);
    for (uint64_t k = 0; k + 1 < frames; ++k) {
        if (!stepTimelineFrame(static_cast<uint32_t>(frameTimeMs(k, fps)))) return frames;
    }
    if (frames > 0) {
        // The frame before the target is drawn, unshown: a drawn frame leaves
        // GL state (blending, culling, matrices) that the next one inherits.
        currentNeedsPrepare = 1;
        drawTimelineFrameUnshown(static_cast<uint32_t>(frameTimeMs(frames - 1, fps)));
    }
    return frames;
}

}  // namespace timeline
