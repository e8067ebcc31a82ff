// One frame of the Object effect: the layer background, the selected mesh
// under a perspective camera moved and turned by the scene state, the point
// cloud and the glowing sweep of objects 5 and 6, the mask-and-foreground
// composite, then credit mode's camera for the next frame.
//
// Every time test is unsigned 32-bit, as the clocks are: a window that starts
// after the local time yields a difference that wraps to a large value, so it
// is simply not open yet. The constants are the single-precision values the
// show's look was tuned with.
#include "effects/object/drawing.h"

#include <array>
#include <cmath>

#include "core/settings.h"
#include "assets/display_lists.h"
#include "effects/object/layers.h"
#include "effects/object/object_effect.h"
#include "effects/object/scene_state.h"
#include "platform/gl.h"
#include "effects/shared_state.h"

namespace object {

namespace {

constexpr float kNearPlane = 0.5f;
constexpr float kFarPlane = 1000.0f;

constexpr uint32_t kSweepBaseSpeed = 16;
constexpr uint32_t kSweepRiseStartMs = 121000;
constexpr uint32_t kSweepRiseEndMs = 124700;
constexpr float kOneOver3700 = 0.00027027028f;

constexpr uint32_t kCreditDollyEndMs = 7200;
constexpr uint32_t kCreditDollySegmentMs = 1800;
constexpr float kOneOver1800 = 0.00055555557f;

float screenAspect() {
    return static_cast<float>(core::appSettings.screenWidth) / static_cast<float>(core::appSettings.screenHeight);
}

// The band's greys depend only on the triangle's place in the band.
const std::array<float, kSweepTrianglesPerFrame>& sweepGreys() {
    static const std::array<float, kSweepTrianglesPerFrame> greys = [] {
        std::array<float, kSweepTrianglesPerFrame> g{};
        for (uint32_t i = 0; i < kSweepTrianglesPerFrame; ++i) {
            g[i] = static_cast<float>(std::sin(static_cast<double>(i) * static_cast<double>(0.00025f) *
                                               static_cast<double>(3.141592f)) *
                                      static_cast<double>(0.8f));
        }
        return g;
    }();
    return greys;
}

bool faceInMesh(const assets::Model3ds& model, const uint16_t* face) {
    return face[0] < model.vertexCount && face[1] < model.vertexCount && face[2] < model.vertexCount;
}

}  // namespace

uint32_t sweepSpeed(uint32_t localTimeMs) {
    if (localTimeMs <= kSweepRiseStartMs || localTimeMs >= kSweepRiseEndMs) return kSweepBaseSpeed;
    // The product is negative and truncates toward zero: 17 from 121232 ms on, 31 at 124699 ms.
    const float rise = static_cast<float>(localTimeMs - kSweepRiseStartMs) * kOneOver3700 * -16.0f;
    return static_cast<uint32_t>(static_cast<int32_t>(kSweepBaseSpeed) - static_cast<int32_t>(rise));
}

uint32_t sweepOffset(uint32_t localTimeMs) { return localTimeMs * sweepSpeed(localTimeMs); }

float sweepBrightness(uint32_t triangle) {
    return triangle < kSweepTrianglesPerFrame ? sweepGreys()[triangle] : 0.0f;
}

SceneOffset sceneTranslation(uint32_t localTimeMs) {
    const ObjectSceneState& s = objectSceneState;
    const uint32_t d = localTimeMs - s.displacementStart;
    if (d < s.displacementDuration) {
        const float elapsed = static_cast<float>(d);
        const float duration = static_cast<float>(s.displacementDuration);
        return {s.positionX + s.displacementX - elapsed * s.displacementX / duration,
                s.positionY + s.displacementY - elapsed * s.displacementY / duration};
    }
    return {s.positionX, s.positionY};
}

SceneTurn sceneRotation(uint32_t localTimeMs) {
    ObjectSceneState& s = objectSceneState;
    effects::SceneAngles& angles = effects::sceneAngles;
    const uint32_t d = localTimeMs - s.rotationStart;
    SceneTurn turn{};
    if (d < s.rotationDuration) {
        s.rotationRunning = true;
        const float elapsed = static_cast<float>(d);
        const float duration = static_cast<float>(s.rotationDuration);
        turn.x = angles.x + s.rotationX * elapsed / duration;
        turn.y = angles.y + s.rotationY * elapsed / duration;
    } else {
        if (s.rotationRunning) {
            // The finished rotation becomes part of the resting angles. If the
            // player zeroed them meanwhile, it is added to zero.
            angles.x += s.rotationX;
            s.rotationX = 0.0f;
            s.rotationRunning = false;
            angles.y += s.rotationY;
            s.rotationY = 0.0f;
        }
        turn.x = angles.x;
        turn.y = angles.y;
    }
    turn.z = angles.z;
    return turn;
}

void advanceCreditMode(uint32_t localTimeMs) {
    ObjectSceneState& s = objectSceneState;
    if (localTimeMs < kCreditDollyEndMs) {
        // Four 1800 ms pulls of the eye from z = -10 back towards -30.
        s.cameraZ = -10.0f - static_cast<float>(localTimeMs % kCreditDollySegmentMs) * kOneOver1800 * 20.0f;
    }
    // 100 degrees per second about every axis.
    const float spin = static_cast<float>(localTimeMs) * 0.001f * 100.0f;
    effects::sceneAngles.x = spin;
    effects::sceneAngles.y = spin;
    effects::sceneAngles.z = spin;
}

void drawPointCloud(const assets::Model3ds& model) {
    glPointSize(15.0f);
    glBlendFunc(GL_ONE, GL_ONE);
    glEnable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    const GLfloat fogColour[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    glFogi(GL_FOG_MODE, GL_LINEAR);
    glFogfv(GL_FOG_COLOR, fogColour);
    glFogf(GL_FOG_DENSITY, 0.3f);
    glFogf(GL_FOG_START, -10.0f);
    glFogf(GL_FOG_END, 24.0f);
    glEnable(GL_FOG);
    glBegin(GL_POINTS);
    if (model.vertices) {
        for (uint32_t v = 0; v < model.vertexCount; ++v) glVertex3fv(model.vertices + 3 * v);
    }
    glEnd();
    glDisable(GL_FOG);
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
}

// 4000 consecutive faces of the distance-ordered mesh form a shell at about
// one distance from the centre; as the offset grows the shell moves outward
// and wraps back to the centre after the last face.
void drawSweep(const assets::Model3ds& model, uint32_t offset) {
    glBlendFunc(GL_ONE, GL_ONE);
    glEnable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glBegin(GL_TRIANGLES);
    if (model.faceCount != 0 && model.faces && model.vertices && model.normals) {
        const std::array<float, kSweepTrianglesPerFrame>& greys = sweepGreys();
        for (uint32_t i = 0; i < kSweepTrianglesPerFrame; ++i) {
            const uint16_t* face = model.faces + 3 * ((offset + i) % model.faceCount);
            if (!faceInMesh(model, face)) continue;
            glColor3f(greys[i], greys[i], greys[i]);
            for (int corner = 0; corner < 3; ++corner) {
                glNormal3fv(model.normals + 3 * face[corner]);
                glVertex3fv(model.vertices + 3 * face[corner]);
            }
        }
    }
    glEnd();
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
}

void objectPrepare() {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(45.0, screenAspect(), kNearPlane, kFarPlane);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    gluLookAt(0.0, 0.0, objectSceneState.cameraZ, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0);
    glEnable(GL_DEPTH_TEST);
    glFrontFace(GL_CW);
    glEnable(GL_CULL_FACE);
}

ObjectFrame objectUpdate(uint32_t localTimeMs) {
    ObjectSceneState& s = objectSceneState;
    ObjectFrame frame{};
    // The camera is placed before credit mode moves it for the next frame.
    frame.cameraZ = s.cameraZ;
    frame.position = sceneTranslation(localTimeMs);
    frame.turn = sceneRotation(localTimeMs);
    if (s.layersOn && s.tremble) {
        // Each offset is (r - 32768) / 162766.6 for r in 0..32767: between
        // -0.2013 and just below 0, so the layers jump left and down.
        frame.trembling = true;
        for (float& component : frame.trembleOffset)
            component = (float(nextTrembleRandom()) - 32768.0f) * 6.1437136e-06f;
    }
    if (s.creditMode) advanceCreditMode(localTimeMs);
    return frame;
}

void objectRender(const ObjectFrame& frame, uint32_t localTimeMs) {
    const ObjectSceneState& s = objectSceneState;
    const uint32_t offset = sweepOffset(localTimeMs);
    const LayerSet& layers = layerSets[s.layerIndex % kLayerSetCount];

    LayerTiles tiles;
    if (s.layersOn) {
        tiles = planLayerTiles(layers, frame.trembling ? frame.trembleOffset : nullptr);
        drawLayerBackground(layers.background, &tiles);
    }

    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(s.fieldOfView, screenAspect(), kNearPlane, kFarPlane);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    gluLookAt(0.0, 0.0, frame.cameraZ, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0);
    glPushMatrix();

    glTranslatef(frame.position.x, frame.position.y, 0.0f);
    glRotatef(frame.turn.x, 1.0f, 0.0f, 0.0f);
    glRotatef(frame.turn.y, 0.0f, 1.0f, 0.0f);
    glRotatef(frame.turn.z, 0.0f, 0.0f, 1.0f);

    if (s.transparent) {
        glColor4f(0.7f, 0.7f, 0.7f, 0.7f);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE);
        glEnable(GL_BLEND);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
    } else {
        glColor3f(1.0f, 1.0f, 1.0f);
    }
    // Object 9 is drawn dimmer, at full alpha (so at full weight when transparent).
    if (s.objectIndex == 9) glColor3f(0.7f, 0.7f, 0.7f);

    glCallList(assets::objectDisplayLists[s.objectIndex % assets::kObjectDisplayListCount]);

    // The special modes test the whole number: object 29 draws list 5 alone.
    if (s.objectIndex == 5) drawPointCloud(assets::keptModel6);
    if (s.objectIndex == 6) drawSweep(assets::keptModel7, offset);
    if (s.objectIndex == 5) drawSweep(assets::keptModel6, offset);

    if (s.transparent) {
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_CULL_FACE);
        glDisable(GL_BLEND);
    }
    glPopMatrix();

    if (s.layersOn) drawLayerComposite(layers, frame.trembling ? frame.trembleOffset : nullptr, &tiles);
}

void objectDraw(uint32_t localTimeMs) { objectRender(objectUpdate(localTimeMs), localTimeMs); }

void objectStep(uint32_t localTimeMs) { objectUpdate(localTimeMs); }

}  // namespace object
