// FlareFX: helices of pulsing additive flare sprites that drift and turn with the scene.
#pragma once

#include <cstdint>

#include "timeline/effect.h"

namespace overlay {

void flareFxDraw(uint32_t localTimeMs);
void flareFxPrepare();
void flareFxLoad();
void flareFxApplyCommands(uint32_t timeMs, timeline::EffectCommandTable& commands);
// The parseCommand of FlareFX and RTT: three numbers.
void parseThreeFloats(float* values, timeline::ScriptStream& stream);
void drawBillboard(float x, float y, float z, float scale);

}  // namespace overlay
