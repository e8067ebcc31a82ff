// State shared between effects and the player: the scene angles (Object and
// FlareFX turn with them; the player zeroes them on every advance) and the
// draw the RTT effect repeats into its texture.
#pragma once

#include <cstdint>

#include "effects/effect.h"

namespace effects {

struct SceneAngles {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

extern SceneAngles sceneAngles;

// The current entry's draw and the local time it got this frame.
extern DrawOp rttSourceDraw;
extern uint32_t rttSourceTime;
// The step of that draw, for frames that are stepped instead of drawn.
extern StepOp rttSourceStep;

void resetSharedState();

}  // namespace effects
