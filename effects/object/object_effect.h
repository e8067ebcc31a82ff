// The Object effect's six operations: a camera-driven mesh scene framed
// between background, mask and foreground picture layers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "effects/effect.h"

namespace object {

void objectDraw(uint32_t localTimeMs);
// What a draw changes in the scene state, without drawing (stepping the show).
void objectStep(uint32_t localTimeMs);
void objectPrepare();
void objectLoad();
// The scene state and tremble sequence back to where the show starts, GL
// objects kept (re-simulating the show from 0).
void objectRewind();
void objectUnload();
void objectApplyCommands(uint32_t timeMs, effects::EffectCommandTable& commands);
void objectParseCommand(float* values, effects::ScriptStream& stream);
// What one command slot means (the checker's facts).
effects::CommandFacts objectCommandFacts(const float* values, uint32_t startMs, uint32_t endMs, uint32_t entryStartMs);
// The names the commands are written with.
std::vector<std::string> objectCommandNames();
// The archive entries the show needs whatever the script does: the layer set it starts with.
std::vector<std::string> objectLoadAssets();

}  // namespace object
