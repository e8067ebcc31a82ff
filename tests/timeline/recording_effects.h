// Effect types that only record their calls, for driving the registry and
// the player without GL: type K's operations log (K, operation, argument).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "effects/effect.h"
#include "effects/shared_state.h"

namespace recording {

struct Call {
    int type;
    std::string operation;
    uint32_t argument;
    bool operator==(const Call&) const = default;
};

inline std::vector<Call> calls;
// sceneAngles as each prepare saw them (the player zeroes them on an advance).
inline std::vector<float> anglesAtPrepare;

template <int K>
void draw(uint32_t localTimeMs) {
    calls.push_back({K, "draw", localTimeMs});
}
template <int K>
void prepare() {
    calls.push_back({K, "prepare", 0});
    anglesAtPrepare.push_back(effects::sceneAngles.x + effects::sceneAngles.y + effects::sceneAngles.z);
}
template <int K>
void load() {
    calls.push_back({K, "load", 0});
}
template <int K>
void unload() {
    calls.push_back({K, "unload", 0});
}
template <int K>
void applyCommands(uint32_t timeMs, effects::EffectCommandTable&) {
    calls.push_back({K, "apply", timeMs});
}
template <int K>
void parseCommand(float*, effects::ScriptStream&) {}

// Fills a Timeline slot with type K's operations and the given span.
template <int K>
void setEntry(effects::EffectInstance& entry, uint32_t start, uint32_t end) {
    entry.draw = draw<K>;
    entry.prepare = prepare<K>;
    entry.load = load<K>;
    entry.unload = unload<K>;
    entry.applyCommands = applyCommands<K>;
    entry.parseCommand = parseCommand<K>;
    std::snprintf(entry.name, sizeof entry.name, "Type%d", K);
    entry.start = start;
    entry.end = end;
}

inline void clear() {
    calls.clear();
    anglesAtPrepare.clear();
}

}  // namespace recording
