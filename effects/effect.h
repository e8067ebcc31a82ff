// Effect types, timeline entries and their timed command tables: the records
// the script parser fills, the player walks and every effect operates on.
#pragma once

#include <cstdint>

#include "effects/script_stream.h"

namespace effects {

inline constexpr int kCommandSlots = 1024;
inline constexpr int kEffectTypeCount = 10;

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

// A name and six operations, in slot order.
struct EffectType {
    char name[32];
    DrawOp draw;
    PrepareOp prepare;
    LoadOp load;
    UnloadOp unload;
    ApplyCommandsOp applyCommands;
    ParseCommandOp parseCommand;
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
};

}  // namespace effects
