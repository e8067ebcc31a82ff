// Effect types, timeline entries and their timed command tables: the records
// the script parser fills, the player walks and every effect operates on.
#pragma once

#include <cstdint>

#include "effects/script_stream.h"

namespace effects {

inline constexpr int kCommandSlots = 1024;

// 1024 command slots as five parallel arrays; used slots are a prefix.
struct EffectCommandTable {
    uint8_t used[kCommandSlots];
    uint8_t applied[kCommandSlots];
    uint32_t start[kCommandSlots];
    uint32_t end[kCommandSlots];
    float values[kCommandSlots][3];
};

using DrawOp = void (*)(uint32_t localTimeMs);
using PrepareOp = void (*)();
using LoadOp = void (*)();
using UnloadOp = void (*)();
using ApplyCommandsOp = void (*)(uint32_t timeMs, EffectCommandTable& commands);
using ParseCommandOp = void (*)(float* values, ScriptStream& stream);
// The state changes of a draw without its GL calls: stepping a frame with it
// leaves every effect where drawing the frame would have left it.
using StepOp = void (*)(uint32_t localTimeMs);
// The type's show state back to where the show starts, GL objects kept
// (seeking re-simulates the show from 0).
using RewindOp = void (*)();

// What fills every slot a type has nothing for: accepts the slot's arguments
// and does nothing. One function per slot shape.
inline void noOperation() {}
inline void noOperation(uint32_t) {}
inline void noOperation(uint32_t, EffectCommandTable&) {}
inline void noOperation(float*, ScriptStream&) {}

// One effect type: a name and six operations, in slot order, then what the
// player needs to step and seek without GL. Every slot holds an operation
// (noOperation where the type has nothing to do). Facts about a type that
// other parts of the program need later go after these.
struct EffectType {
    char name[32];
    DrawOp draw;
    PrepareOp prepare;
    LoadOp load;
    UnloadOp unload;
    ApplyCommandsOp applyCommands;
    ParseCommandOp parseCommand;
    StepOp step;
    RewindOp rewind;
};

// One Timeline entry: a copy of a type's operations with its own span and commands.
struct EffectInstance {
    DrawOp draw;
    PrepareOp prepare;
    LoadOp load;
    UnloadOp unload;
    ApplyCommandsOp applyCommands;
    ParseCommandOp parseCommand;
    char name[32];
    EffectCommandTable commands;
    uint32_t start;
    uint32_t end;
    // The row the entry was made from (set by addEffectInstance); null for an
    // entry filled in by hand.
    const EffectType* type;
};

// The entry's step; noOperation for an entry made without a row.
inline StepOp stepOf(const EffectInstance& entry) {
    return entry.type ? entry.type->step : StepOp{noOperation};
}

}  // namespace effects
