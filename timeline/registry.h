// The Timeline the show plays and the operations over its entries: adding an
// entry by type name, and loading / unloading every type the Timeline uses.
#pragma once

#include <cstdint>

#include "effects/effect.h"

namespace timeline {

inline constexpr int kTimelineSlots = 256;  // the last one always stays empty

// The entries a script lays out, in script order.
struct Timeline {
    effects::EffectInstance entries[kTimelineSlots];
    int32_t instanceCount;
};

// The one Timeline of the show, filled by the script parser. Statically
// zero; the slot after the last used entry always stays empty.
extern Timeline globalTimeline;

// Entries that can be used; the last slot is kept empty as the terminator.
inline constexpr int kMaxTimelineEntries = kTimelineSlots - 1;

enum class AddResult { Added, UnknownType, TimelineFull };

// Appends an entry of the named type (exact, case-sensitive match) with the
// given span and an empty command table. An unknown name adds nothing; a full
// Timeline adds nothing and keeps its terminating empty entry.
AddResult addEffectInstance(Timeline& timeline, const char* typeName, uint32_t start, uint32_t end);

// Calls load (unload) once per distinct type, in the order of the type's first
// entry. Types are told apart by their draw operation, which no two rows
// share. Each load moves the loading bar by 0.05 and pumps one message.
void loadAllEffects(Timeline& timeline);
void unloadAllEffects(Timeline& timeline);

// Empties the Timeline (tests, and the start of a run).
void resetTimeline(Timeline& timeline);

}  // namespace timeline
