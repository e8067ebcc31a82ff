// FlareFX: helices of pulsing additive flare sprites that drift and turn with the scene.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "effects/effect.h"

namespace overlay {

void flareFxDraw(uint32_t localTimeMs);
// The draw's state changes alone: the pulse and the scene's y angle.
void flareFxStep(uint32_t localTimeMs);
void flareFxPrepare();
void flareFxLoad();
// Deletes the flare texture and sprite list load made.
void flareFxUnload();
void flareFxApplyCommands(uint32_t timeMs, effects::EffectCommandTable& commands);
// What one command slot means: code 0 switches the drift; the others do nothing.
effects::CommandFacts flareFxCommandFacts(const float* values, uint32_t startMs, uint32_t endMs, uint32_t entryStartMs);
// The parseCommand of FlareFX and RTT: three numbers (code, first argument,
// second argument), each the leading decimal number of the next word, 0.0 when
// the word has none.
void parseThreeFloats(float* values, effects::ScriptStream& stream);
// One sprite at (x, y, z) facing the viewer: reads the model-view matrix back,
// drops its rotation and scale, and calls the quad list. Leaves the model-view
// matrix where it found it.
void drawBillboard(float x, float y, float z, float scale);

// ---- State and steps, exposed for tests and benchmarks ----

// The effect's own camera; load sets it and nothing changes it afterwards.
struct FlareCamera {
    float centerX, centerY, centerZ;
    float upX, upY, upZ;
    float eyeX, eyeY, eyeZ;
    float nearPlane, farPlane;
    float fieldOfViewDeg;
};

struct FlareFxState {
    uint32_t flareTexture = 0;
    uint32_t flareQuadList = 0;
    FlareCamera camera{};
    // These carry over from one FlareFX entry to the next and are never reset
    // by the show: the drift switch, the size of the last pulse and its start.
    bool riseEnabled = true;
    float spriteScale = 1.0f;
    uint32_t burstStart = 0;
    // Per-sprite matrix read-back as drawBillboard does it (off: the same
    // matrices computed on the CPU, one read-back per ring).
    bool billboardReadBack = false;
    // Sprites that provably add nothing to the frame are not drawn (off:
    // every sprite is drawn, for comparing the two).
    bool skipBlackSprites = true;
    // Sprites wholly outside the view are not drawn (off: GL clips them).
    bool skipSpritesOutsideView = true;
    // How many sprites the last draw left out as black, and as outside the view.
    uint32_t blackSpritesSkipped = 0;
    uint32_t spritesOutsideView = 0;
};

FlareFxState& flareFxState();
// Back to the static initial values (GL names are forgotten, not deleted).
void resetFlareFxState();
// The drift switch and the pulse back to where the show starts; the texture,
// list and camera stay (re-simulating the show from 0).
void flareFxRewind();

// load with the flare image given directly instead of fetched from the archive.
void flareFxLoadFrom(const uint8_t* imageData, uint32_t imageSizeBytes);

// The pulse of one frame: returns the colour factor d, and starts a new pulse
// (burstStart) and shrinks spriteScale as the frame's time asks.
float flarePulse(uint32_t localTimeMs);
// The vertical drift while riseEnabled is set: 3 units low at 0, 0.25 units per second.
float flareRiseOffset(uint32_t localTimeMs);

// The matrix drawBillboard loads and scales: modelView translated by (x, y, z),
// its upper-left 3 x 3 replaced by the identity, then scaled by `scale`.
// Follows GL's own float steps, so the result is the matrix GL would hold.
void billboardMatrix(const float modelView[16], float x, float y, float z, float scale, float out[16]);

}  // namespace overlay
