#include "effects/shared_state.h"

namespace effects {

SceneAngles sceneAngles;
DrawOp rttSourceDraw = nullptr;
uint32_t rttSourceTime = 0;
StepOp rttSourceStep = nullptr;

// Returns the scene angles and the RTT source draw, time and step to their defaults.
void resetSharedState() {
    sceneAngles = SceneAngles{};
    rttSourceDraw = nullptr;
    rttSourceTime = 0;
    rttSourceStep = nullptr;
}

}  // namespace effects
