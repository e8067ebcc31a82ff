// The trivial screen-wide effects (Null, Flash and the four fades) and
// noOperation, which fills every slot of the effect table a type leaves empty.
#pragma once

#include <cstdint>

#include "effects/effect.h"

namespace overlay {

// noOperation in each slot's shape; accepts the slot's arguments and does nothing.
void noOperation();
void noOperation(uint32_t timeMs);
void noOperation(uint32_t timeMs, effects::EffectCommandTable& commands);
void noOperation(float* values, effects::ScriptStream& stream);

void flashDraw(uint32_t localTimeMs);
void fadeFromWhiteDraw(uint32_t localTimeMs);
void fadeToWhiteDraw(uint32_t localTimeMs);
void fadeFromBlackDraw(uint32_t localTimeMs);
void fadeToBlackDraw(uint32_t localTimeMs);

// A screen-sized quad of grey `level` blended with the given GL factors.
void drawFullScreenQuad(float level, uint32_t sourceFactor, uint32_t destinationFactor);
// 1 - t/1000 in unsigned 32-bit arithmetic, as a single-precision float.
float fadeFraction(uint32_t localTimeMs);

}  // namespace overlay
