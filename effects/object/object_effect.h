// The Object effect's six operations: a camera-driven mesh scene framed
// between background, mask and foreground picture layers.
#pragma once

#include <cstdint>

#include "effects/effect.h"

namespace object {

void objectDraw(uint32_t localTimeMs);
void objectPrepare();
void objectLoad();
void objectUnload();
void objectApplyCommands(uint32_t timeMs, effects::EffectCommandTable& commands);
void objectParseCommand(float* values, effects::ScriptStream& stream);

}  // namespace object
