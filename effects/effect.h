// Effect types, timeline entries and their timed command tables: the records
// the script parser fills, the player walks and every effect operates on.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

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

// How a type's draw covers the whole frame at a local time, for judging a
// composed frame without drawing it: Picture (something of its own, colour
// unknown), Nothing, Fill (every pixel set to level), Add (level added to
// every pixel, clamped) or Multiply (every pixel scaled by level, clamped).
struct FrameTone {
    enum class Kind { Picture, Nothing, Fill, Add, Multiply } kind = Kind::Picture;
    float level = 0.0f;
};
using FrameToneOp = FrameTone (*)(uint32_t localTimeMs);

// The range of values one command value can mean.
struct ValueRange {
    int index = 0;  // 0..2, into the slot's values
    float low = 0.0f, high = 0.0f;
    const char* what = "";  // the parameter, for messages
};

// What one command slot means, as its type reads it.
struct CommandFacts {
    std::string name;               // the command as written (named commands), or ""
    std::vector<ValueRange> ranges;  // values outside these mean nothing sensible
    int32_t mesh = -1;              // the mesh number it shows (needs an FXLOADOBJ), or -1
    // Archive entries the command needs (pictures it switches to).
    std::vector<std::string> assets;
    // When the command selects something the type never loads: what the frame shows then.
    std::string neverLoaded;
    // A change that plays over a span of show time (an animation): when it
    // plays. Outside the frames its entry is drawn, the command shows nothing.
    bool animates = false;
    int64_t playsFromMs = 0, playsToMs = 0;
};
// values: the slot's three numbers; startMs, endMs: its window; entryStartMs: its entry's start.
using CommandFactsOp = CommandFacts (*)(const float* values, uint32_t startMs, uint32_t endMs, uint32_t entryStartMs);

using LoadAssetsOp = std::vector<std::string> (*)();

// Whether an archive entry a load read has changed since (--watch).
using EntryChangedTest = std::function<bool(const std::string& entryName)>;
// Loads again only the parts of a loaded type's load that read an entry
// `changed` names, deleting the GL objects they replace; returns how many
// parts it read again.
using ReloadChangedOp = uint32_t (*)(const EntryChangedTest& changed);
using CommandNamesOp = std::vector<std::string> (*)();

// Where every applyCommands reports each slot that acts at timeMs (the
// checker listens while it runs the show; null otherwise).
using CommandActedHook = void (*)(const EffectCommandTable& commands, int slot, uint32_t timeMs);
inline CommandActedHook commandActedHook = nullptr;
inline void reportCommandActed(const EffectCommandTable& commands, int slot, uint32_t timeMs) {
    if (commandActedHook) commandActedHook(commands, slot, timeMs);
}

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
    // Facts the checker reads (null where the type has none).
    FrameToneOp tone = nullptr;
    CommandFactsOp commandFacts = nullptr;
    LoadAssetsOp loadAssets = nullptr;  // archive entries its load needs whatever the script does
    CommandNamesOp commandNames = nullptr;  // the names its commands are written with (named commands)
    // A changed entry reloads only the parts that read it; null: the whole type.
    ReloadChangedOp reloadChanged = nullptr;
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
