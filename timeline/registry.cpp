/*
 * Fills a Timeline from effect-type rows and walks its entries to load or unload each type once.
 * addEffectInstance copies a row's operations into the next free slot. The load and unload walks
 * stop at the first slot whose draw is null, which the zeroed Timeline and its never-used last
 * slot provide.
 */
#include "timeline/registry.h"

#include <cstring>

#include "core/progress.h"
#include "timeline/effect_table.h"

namespace timeline {

Timeline globalTimeline;

AddResult addEffectInstance(Timeline& timeline, const char* typeName, uint32_t start, uint32_t end) {
    const effects::EffectType* type = findEffectType(typeName);
    if (!type) return AddResult::UnknownType;
    // A negative count is treated as full too; at 255 entries the last slot stays zeroed as the
    // terminator.
    if (timeline.instanceCount < 0 || timeline.instanceCount >= kMaxTimelineEntries) return AddResult::TimelineFull;
    effects::EffectInstance& entry = timeline.entries[timeline.instanceCount];
    entry.draw = type->draw;
    entry.prepare = type->prepare;
    entry.load = type->load;
    entry.unload = type->unload;
    entry.applyCommands = type->applyCommands;
    entry.parseCommand = type->parseCommand;
    std::memcpy(entry.name, type->name, sizeof entry.name);
    // A slot may hold a former entry's commands, so they are zeroed before use.
    std::memset(&entry.commands, 0, sizeof entry.commands);
    entry.start = start;
    entry.end = end;
    entry.type = type;
    ++timeline.instanceCount;
    return AddResult::Added;
}

// True when an entry before index has the same draw: its type was seen already.
static bool typeSeenBefore(const Timeline& timeline, int index) {
    // Compares against every earlier entry, so the walks cost grows with the square of the entry
    // count, bounded by 255 entries.
    for (int earlier = 0; earlier < index; ++earlier) {
        if (timeline.entries[earlier].draw == timeline.entries[index].draw) return true;
    }
    return false;
}

void loadAllEffects(Timeline& timeline) {
    for (int i = 0; i < kTimelineSlots && timeline.entries[i].draw; ++i) {
        if (typeSeenBefore(timeline, i)) continue;
        timeline.entries[i].load();
        core::loadProgress += 0.05f;
        core::pumpOneMessage();
    }
}

void unloadAllEffects(Timeline& timeline) {
    for (int i = 0; i < kTimelineSlots && timeline.entries[i].draw; ++i) {
        if (typeSeenBefore(timeline, i)) continue;
        timeline.entries[i].unload();
    }
}

void resetTimeline(Timeline& timeline) { std::memset(&timeline, 0, sizeof timeline); }

}  // namespace timeline
