// The Object effect's scene state, command names and tremble random source.
#include "effects/object/scene_state.h"

namespace object {

const ObjectCommandRow objectCommandTable[kObjectCommandRows] = {
    {"LAYER_CHG", 1}, {"OBJECT_CHG", 1}, {"TRANSPARENT", 1}, {"LAYER_SWITCH", 1},
    {"CAM_POS_Z", 1}, {"TREMBLE", 1},    {"POS_XY", 2},      {"DESP_XY", 2},
    {"ROT_XY", 2},    {"FOV", 1},        {"CREDIT_MODE", 1}, {"", 0},
    {"", 0},          {"", 0},           {"", 0},            {"", 0},
};

ObjectSceneState objectSceneState;

void resetObjectSceneState() { objectSceneState = ObjectSceneState{}; }

// The portable linear congruential generator of the C standard's example
// rand(): 32-bit state, 15 bits out per call.
static uint32_t trembleSeed = 1;

uint32_t nextTrembleRandom() {
    trembleSeed = trembleSeed * 1103515245u + 12345u;
    return (trembleSeed >> 16) & 0x7FFFu;
}

void resetTrembleRandom() { trembleSeed = 1; }

}  // namespace object
