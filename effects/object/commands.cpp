// The Object effect's timed commands. A script line
//   FXCOMMAND Object <start> <duration> <NAME> <a1> [<a2>]
// is coded into one command slot as three floats (code, a1, a2), the code being
// the row of NAME in objectCommandTable. Each frame, every slot whose window
// [start, end) holds the music position is applied once to objectSceneState.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "assets/display_lists.h"
#include "effects/object/layers.h"
#include "effects/object/object_effect.h"
#include "effects/object/scene_state.h"
#include "effects/shared_state.h"

namespace object {

namespace {

// Words longer than a command name are cut to 15 characters; no name has 15,
// so a cut word never matches.
constexpr uint32_t kCommandNameCapacity = sizeof(ObjectCommandRow::name);
// Numbers get the parser's own word limit.
constexpr uint32_t kNumberWordCapacity = effects::kMaxScriptWord + 1;

// An index argument: truncated toward zero and kept modulo 2^32, so -1 becomes
// 4294967295. Values with no 64-bit integer part (NaN, beyond +-2^63) give 0.
uint32_t truncatedIndex(float value) {
    if (!(std::fabs(value) < 9.2233720e18f)) return 0;
    return static_cast<uint32_t>(static_cast<int64_t>(value));
}

// Switches are on for exactly 1.0 and off for every other value.
bool switchValue(float value) { return value == 1.0f; }

// The code stored as a float, truncated toward zero; -1 for values outside
// the table's rows (the empty rows 11..15 pass through and do nothing).
int32_t commandCode(float value) {
    if (!(value > -1.0f && value < static_cast<float>(kObjectCommandRows))) return -1;
    return static_cast<int32_t>(value);
}

void applyCommand(int32_t code, float a1, float a2, uint32_t startMs, uint32_t endMs) {
    ObjectSceneState& s = objectSceneState;
    switch (code) {
        case kLayerChg:
            s.layerIndex = truncatedIndex(a1);
            break;
        case kObjectChg:
            // A new object starts from a fresh camera; switches, layers and
            // running animations are left as they are.
            s.objectIndex = truncatedIndex(a1);
            effects::sceneAngles = effects::SceneAngles{};
            s.positionX = 0.0f;
            s.positionY = 0.0f;
            s.fieldOfView = 45.0f;
            s.cameraZ = -20.0f;
            break;
        case kTransparent:
            s.transparent = switchValue(a1);
            break;
        case kLayerSwitch:
            s.layersOn = switchValue(a1);
            break;
        case kCamPosZ:
            s.cameraZ = a1;
            break;
        case kTremble:
            s.tremble = switchValue(a1);
            break;
        case kPosXy:
            s.positionX = a1;
            s.positionY = a2;
            break;
        case kDespXy:
            s.displacementX = a1;
            s.displacementY = a2;
            s.displacementStart = startMs - kAnimationStartBiasMs;
            s.displacementDuration = endMs - startMs;
            break;
        case kRotXy:
            s.rotationX = a1;
            s.rotationY = a2;
            s.rotationStart = startMs - kAnimationStartBiasMs;
            s.rotationDuration = endMs - startMs;
            break;
        case kFov:
            s.fieldOfView = a1;
            break;
        case kCreditMode:
            s.creditMode = switchValue(a1);
            break;
        default:
            break;
    }
}

}  // namespace

void objectParseCommand(float* values, effects::ScriptStream& stream) {
    char name[kCommandNameCapacity];
    effects::readScriptWord(stream, name, sizeof name);
    // An unknown name reads nothing more and stores nothing: the slot keeps
    // its zeros (LAYER_CHG 0) and the following words go back to the parser.
    for (int32_t row = 0; row < kObjectCommandRows; ++row) {
        const ObjectCommandRow& command = objectCommandTable[row];
        if (command.name[0] == '\0' || std::strcmp(command.name, name) != 0) continue;
        values[0] = static_cast<float>(row);
        char word[kNumberWordCapacity];
        for (int32_t i = 0; i < command.argumentCount && i < 2; ++i) {
            effects::readScriptWord(stream, word, sizeof word);
            values[1 + i] = effects::scriptWordToFloat(word);
        }
        return;
    }
}

effects::CommandFacts objectCommandFacts(const float* values, uint32_t startMs, uint32_t endMs,
                                         uint32_t entryStartMs) {
    effects::CommandFacts facts;
    const int32_t code = commandCode(values[0]);
    if (code < 0 || objectCommandTable[code].name[0] == '\0') return facts;
    facts.name = objectCommandTable[code].name;
    // Positions and the camera beyond the far plane show nothing of the scene.
    constexpr float kReach = 1000.0f;
    switch (code) {
        case kLayerChg: {
            facts.ranges.push_back({1, 0.0f, 23.0f, "layer set"});
            const uint32_t set = truncatedIndex(values[1]) % kLayerSetCount;
            if (layerSetIsLoaded(set)) {
                facts.assets = layerSetPictureNames(static_cast<int>(set));
            } else {
                facts.neverLoaded = "layer set " + std::to_string(set) +
                                    " is never loaded (1 to 8 and 10 to 15 are): the layers show white";
            }
            break;
        }
        case kObjectChg:
            facts.ranges.push_back({1, 0.0f, 23.0f, "object number"});
            // List slot k holds the mesh file numbered k + 1.
            facts.mesh = static_cast<int32_t>(truncatedIndex(values[1]) % assets::kObjectDisplayListCount) + 1;
            break;
        case kCamPosZ:
            facts.ranges.push_back({1, -kReach, kReach, "camera distance"});
            break;
        case kPosXy:
        case kDespXy:
            facts.ranges.push_back({1, -kReach, kReach, "x"});
            facts.ranges.push_back({2, -kReach, kReach, "y"});
            break;
        case kFov:
            facts.ranges.push_back({1, 1.0f, 179.0f, "field of view in degrees"});
            break;
        default:
            break;
    }
    if (code == kDespXy || code == kRotXy) {
        // The draw runs the animation on its entry's local clock from the
        // command's start less the bias: in show time, from there on.
        facts.animates = true;
        facts.playsFromMs = int64_t{entryStartMs} + startMs - int64_t{kAnimationStartBiasMs};
        facts.playsToMs = facts.playsFromMs + (endMs - startMs);
    }
    return facts;
}

std::vector<std::string> objectCommandNames() {
    std::vector<std::string> names;
    for (const ObjectCommandRow& row : objectCommandTable) {
        if (row.name[0]) names.push_back(row.name);
    }
    return names;
}

std::vector<std::string> objectLoadAssets() {
    return layerSetPictureNames(static_cast<int>(ObjectSceneState{}.layerIndex % kLayerSetCount));
}

void objectApplyCommands(uint32_t timeMs, effects::EffectCommandTable& commands) {
    for (int i = 0; i < effects::kCommandSlots; ++i) {
        const uint32_t startMs = commands.start[i];
        const uint32_t endMs = commands.end[i];
        if (startMs <= timeMs && timeMs < endMs && !commands.applied[i]) {
            const float* v = commands.values[i];
            applyCommand(commandCode(v[0]), v[1], v[2], startMs, endMs);
            commands.applied[i] = 1;
            effects::reportCommandActed(commands, i, timeMs);
        }
        if (!commands.used[i]) break;
    }
}

}  // namespace object
