// The trivial screen-wide effects: Flash and the four fades (Null is
// effects::noOperation in every slot).
#pragma once

#include <cstdint>

#include "effects/effect.h"

namespace overlay {

void flashDraw(uint32_t localTimeMs);
void fadeFromWhiteDraw(uint32_t localTimeMs);
void fadeToWhiteDraw(uint32_t localTimeMs);
void fadeFromBlackDraw(uint32_t localTimeMs);
void fadeToBlackDraw(uint32_t localTimeMs);

// A screen-sized quad of grey `level` blended with the given GL factors.
void drawFullScreenQuad(float level, uint32_t sourceFactor, uint32_t destinationFactor);
// 1 - t/1000 in unsigned 32-bit arithmetic, as a single-precision float.
float fadeFraction(uint32_t localTimeMs);

// How each covers the whole frame at a local time (the checker's composed frame).
effects::FrameTone nullTone(uint32_t localTimeMs);
effects::FrameTone flashTone(uint32_t localTimeMs);
effects::FrameTone fadeFromWhiteTone(uint32_t localTimeMs);
effects::FrameTone fadeToWhiteTone(uint32_t localTimeMs);
effects::FrameTone fadeFromBlackTone(uint32_t localTimeMs);
effects::FrameTone fadeToBlackTone(uint32_t localTimeMs);

}  // namespace overlay
