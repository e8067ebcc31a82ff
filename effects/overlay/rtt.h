// RTT: the current entry drawn again into a texture and shown through a waving grid.
#pragma once

#include <cstdint>

#include "timeline/effect.h"

namespace overlay {

void rttDraw(uint32_t localTimeMs);
void rttLoad();
void rttUnload();
void rttApplyCommands(uint32_t timeMs, timeline::EffectCommandTable& commands);
void copyFrameToTexture();

}  // namespace overlay
