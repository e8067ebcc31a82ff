// RTT (placeholder until implemented).
#include "effects/overlay/rtt.h"

namespace overlay {

void rttDraw(uint32_t) {}
void rttLoad() {}
void rttUnload() {}
void rttApplyCommands(uint32_t, timeline::EffectCommandTable&) {}
void copyFrameToTexture() {}

}  // namespace overlay
