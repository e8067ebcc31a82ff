// The Object effect's scene state: the one record its timed commands change and
// its drawing reads (layers, mesh, camera, animations, switches), the table of
// command names, and the tremble's pseudo-random source.
#pragma once

#include <cstdint>

namespace object {

// Command codes are the row indices of objectCommandTable.
inline constexpr int32_t kLayerChg = 0;
inline constexpr int32_t kObjectChg = 1;
inline constexpr int32_t kTransparent = 2;
inline constexpr int32_t kLayerSwitch = 3;
inline constexpr int32_t kCamPosZ = 4;
inline constexpr int32_t kTremble = 5;
inline constexpr int32_t kPosXy = 6;
inline constexpr int32_t kDespXy = 7;
inline constexpr int32_t kRotXy = 8;
inline constexpr int32_t kFov = 9;
inline constexpr int32_t kCreditMode = 10;

// A command name as written after FXCOMMAND Object <start> <duration>, and how
// many numbers follow it. Rows 11..15 are empty and never match.
struct ObjectCommandRow {
    char name[16];
    int32_t argumentCount;
};

inline constexpr int kObjectCommandRows = 16;
extern const ObjectCommandRow objectCommandTable[kObjectCommandRows];

// DESP_XY and ROT_XY store their start this much before the command's music
// position; the draw compares it with the entry's local clock, so scripts
// written for an entry starting at 23000 ms animate inside the command window.
inline constexpr uint32_t kAnimationStartBiasMs = 23000;

// One record for the whole run, shared by every Object entry and carried over
// from one entry to the next. Times are milliseconds of an entry's local clock.
struct ObjectSceneState {
    uint32_t layerIndex = 1;   // layer set = layerIndex mod 24
    uint32_t objectIndex = 0;  // display list = objectIndex mod 24; 5, 6, 9 are special
    bool transparent = false;
    bool layersOn = true;
    float cameraZ = -20.0f;
    bool tremble = false;  // read by the layer composite
    float positionX = 0.0f;
    float positionY = 0.0f;
    float displacementX = 0.0f;
    float displacementY = 0.0f;
    uint32_t displacementStart = 0;
    uint32_t displacementDuration = 0;
    float rotationX = 0.0f;  // degrees
    float rotationY = 0.0f;
    uint32_t rotationStart = 0;
    uint32_t rotationDuration = 0;
    bool rotationRunning = false;
    float fieldOfView = 45.0f;  // degrees
    bool creditMode = false;
};

extern ObjectSceneState objectSceneState;

// Back to the defaults (the effect's load and tests).
void resetObjectSceneState();

// The tremble's jitter: uniform integers 0..32767 from a fixed seed, so that
// fixed-clock runs (--frames, --record) give the same pictures every time.
uint32_t nextTrembleRandom();
void resetTrembleRandom();

}  // namespace object
