// Null, Flash and the four fades (placeholder until implemented).
#include "effects/overlay/fades.h"

namespace overlay {

void noOperation() {}
void noOperation(uint32_t) {}
void noOperation(uint32_t, timeline::EffectCommandTable&) {}
void noOperation(float*, timeline::ScriptStream&) {}

void flashDraw(uint32_t) {}
void fadeFromWhiteDraw(uint32_t) {}
void fadeToWhiteDraw(uint32_t) {}
void fadeFromBlackDraw(uint32_t) {}
void fadeToBlackDraw(uint32_t) {}
void drawFullScreenQuad(float, uint32_t, uint32_t) {}
float fadeFraction(uint32_t) { return 0.0f; }

}  // namespace overlay
