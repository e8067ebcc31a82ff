/*
 * Steps the show frame by frame without drawing, recording for each frame the current entry and
 * the entries over it, and for each entry and command slot the first show time it acted. runShow
 * points the file-scope runTimeline and runRecord at the timeline and the result and installs
 * noteActed as the command hook, so each command that acts during stepping reaches noteActed. The
 * hook and both pointers are restored before runShow returns.
 */
#include "timeline/show_simulation.h"

#include "effects/effect.h"
#include "timeline/frame_clock.h"
#include "timeline/player.h"
#include "timeline/seek.h"

namespace timeline {

namespace {

Timeline* runTimeline = nullptr;
ShowRun* runRecord = nullptr;

// Every applyCommands reports here while the show runs.
void noteActed(const effects::EffectCommandTable& commands, int slot, uint32_t timeMs) {
    if (!runTimeline || !runRecord) return;
    for (size_t i = 0; i < runRecord->firstActed.size(); ++i) {
        // Entries are matched by the address of their command table, so a table outside this
        // timeline is ignored; only the first report for a slot is kept.
        if (&runTimeline->entries[i].commands != &commands) continue;
        uint32_t& first = runRecord->firstActed[i][static_cast<size_t>(slot)];
        if (first == kNeverActed) first = timeMs;
        return;
    }
}

}  // namespace

ShowRun runShow(Timeline& timeline, uint32_t fps) {
    ShowRun run;
    // A rate of 0 becomes 1 so that frame times and the end frame are computed at a nonzero rate.
    run.fps = fps ? fps : 1;
    size_t entries = 0;
    while (entries < static_cast<size_t>(kTimelineSlots) && timeline.entries[entries].draw) ++entries;
    run.firstActed.assign(entries, std::vector<uint32_t>(effects::kCommandSlots, kNeverActed));
    if (entries == 0) return run;

    runTimeline = &timeline;
    runRecord = &run;
    const effects::CommandActedHook hookBefore = effects::commandActedHook;
    effects::commandActedHook = noteActed;
    rewindShow(timeline);
    const uint64_t end = showEndFrame(timeline, run.fps);
    run.frames.reserve(end);
    for (uint64_t k = 0; k < end; ++k) {
        const uint32_t t = static_cast<uint32_t>(frameTimeMs(k, run.fps));
        // A false step ends the run early; the frames already recorded are kept and the hook is
        // still restored.
        if (!stepTimelineFrame(t)) break;
        SimulatedFrame frame;
        frame.timeMs = t;
        frame.current = static_cast<int32_t>(currentEntry - timeline.entries);
        // The player's own rule for the entries drawn over the current one.
        for (const effects::EffectInstance* entry = currentEntry + 1; entry->draw; ++entry) {
            if (entry->start < t && t <= entry->end) frame.overlays.push_back(static_cast<int32_t>(entry - timeline.entries));
        }
        run.frames.push_back(std::move(frame));
    }
    effects::commandActedHook = hookBefore;
    runTimeline = nullptr;
    runRecord = nullptr;
    return run;
}

}  // namespace timeline
