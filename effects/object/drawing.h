// The arithmetic of an Object frame, kept apart from the GL calls so that it
// can be checked on its own: the sweep's speed and brightness, the position
// and displacement animation, the rotation with its hand-over into the scene
// angles, and credit mode's camera dolly and spin.
#pragma once

#include <cstdint>

#include "assets/model3ds.h"

namespace object {

inline constexpr uint32_t kSweepTrianglesPerFrame = 4000;

// Faces the sweep advances per millisecond of local time: 16, rising to 31
// across the 3700 ms after 121000 ms.
uint32_t sweepSpeed(uint32_t localTimeMs);

// The first face of this frame's band, before the modulo of the face count.
uint32_t sweepOffset(uint32_t localTimeMs);

// Grey of band triangle i: a half sine from 0 up to 0.8 at i = 2000 and back.
float sweepBrightness(uint32_t triangle);

struct SceneOffset {
    float x;
    float y;
};
// Position plus what is left of the displacement animation at this time.
SceneOffset sceneTranslation(uint32_t localTimeMs);

struct SceneTurn {
    float x;  // degrees about (1, 0, 0), applied first
    float y;  // then about (0, 1, 0)
    float z;  // then about (0, 0, 1)
};
// The rotation of this frame. On the first frame after a rotation window has
// ended, hands the finished rotation over into the scene angles (this changes
// objectSceneState and effects::sceneAngles).
SceneTurn sceneRotation(uint32_t localTimeMs);

// Credit mode, after the frame: the camera dolly of the first 7200 ms and the
// spin of the scene angles, both seen by the next frame.
void advanceCreditMode(uint32_t localTimeMs);

// Everything one frame changes, apart from its drawing, in the order the frame
// changes it: the rotation hand-over, the tremble's three random draws (only
// when the layers are on), credit mode's camera and spin. The frame keeps what
// the drawing needs from before those changes.
struct ObjectFrame {
    float cameraZ;
    SceneOffset position;
    SceneTurn turn;
    bool trembling;
    float trembleOffset[3];
};
ObjectFrame objectUpdate(uint32_t localTimeMs);
// The GL half of the frame: reads the scene state, changes none of it.
void objectRender(const ObjectFrame& frame, uint32_t localTimeMs);

// The special overlays, with the GL state the mesh's display list left.
void drawPointCloud(const assets::Model3ds& model);
void drawSweep(const assets::Model3ds& model, uint32_t offset);

}  // namespace object
