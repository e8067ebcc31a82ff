// RTT: the current entry drawn again into a texture and shown through a waving grid.
#pragma once

#include <cstdint>

#include "effects/effect.h"

namespace overlay {

void rttDraw(uint32_t localTimeMs);
// The draw's state changes alone: the source entry's step, as its second draw.
void rttStep(uint32_t localTimeMs);
void rttLoad();
void rttUnload();
void rttApplyCommands(uint32_t timeMs, effects::EffectCommandTable& commands);
// Copies the lower-left render-target block of the frame into rttTexture,
// then clears the colour and depth buffers.
void copyFrameToTexture();

// ---- State and steps, exposed for tests and benchmarks ----

inline constexpr int kWarpRows = 25;     // a = -12 (bottom) .. 12 (top)
inline constexpr int kWarpColumns = 49;  // c = -24 (left) .. 24 (right)
inline constexpr uint32_t kWarpGridBytes = 49152;  // room for 2048 vertices

// One grid vertex: rest position in normalised device coordinates, texture
// coordinates, and the orbit angle now and at local time 0 (radians).
struct WarpVertex {
    float x, y;
    float s, t;
    float phase;
    float basePhase;
};

struct RttState {
    uint32_t rttTexture = 0;
    WarpVertex* warpGrid = nullptr;  // kWarpRows x kWarpColumns, bottom row first
};

RttState& rttState();

// The grid vertex at row index a (-12..12) and column index c (-24..24) at rest.
WarpVertex warpVertexAt(int a, int c);
// Sets every vertex's phase for local time t.
void advanceWarpPhases(WarpVertex* grid, uint32_t localTimeMs);

}  // namespace overlay
