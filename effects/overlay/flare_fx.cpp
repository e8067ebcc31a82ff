// FlareFX (placeholder until implemented).
#include "effects/overlay/flare_fx.h"

namespace overlay {

void flareFxDraw(uint32_t) {}
void flareFxPrepare() {}
void flareFxLoad() {}
void flareFxApplyCommands(uint32_t, timeline::EffectCommandTable&) {}
void parseThreeFloats(float*, timeline::ScriptStream&) {}
void drawBillboard(float, float, float, float) {}

}  // namespace overlay
