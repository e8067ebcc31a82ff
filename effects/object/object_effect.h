// The Object effect's six operations: a camera-driven mesh scene framed
// between background, mask and foreground picture layers.
#pragma once

#include <cstdint>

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

}  // namespace object
