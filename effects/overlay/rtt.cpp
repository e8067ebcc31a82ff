// RTT: draws the frame's current entry a second time into the lower-left
// render-target block, copies that block into a texture and shows it over the
// whole screen through a 25 x 49 grid whose rows circle on small orbits. The
// grid's texture coordinates run from 0 to -1 and the texture repeats, so the
// picture appears turned by 180 degrees.
#include "effects/overlay/rtt.h"

#include <cmath>
#include <cstdlib>

#include "core/counted_alloc.h"
#include "core/diagnostics.h"
#include "core/settings.h"
#include "platform/gl.h"
#include "effects/shared_state.h"

namespace overlay {

static RttState state;
static bool drawingSource = false;  // set while the source entry draws inside rttDraw
static bool selfSourceNoted = false;

RttState& rttState() { return state; }

static_assert(sizeof(WarpVertex) * kWarpRows * kWarpColumns <= kWarpGridBytes, "the grid block holds every vertex");

WarpVertex warpVertexAt(int a, int c) {
    WarpVertex v;
    v.x = static_cast<float>(c) * 0.0416666679f;
    v.y = static_cast<float>(a) * 0.0833333358f;
    v.s = -static_cast<float>(c + 24) * 0.0208333340f;
    v.t = -static_cast<float>(a + 12) * 0.0416666679f;
    // The orbit angle depends on the row only: each row moves as one piece.
    v.basePhase = 3.141592f * std::sin(static_cast<float>(a + 12) * 0.0416666679f * 4.712388f);
    v.phase = v.basePhase;
    return v;
}

void advanceWarpPhases(WarpVertex* grid, uint32_t localTimeMs) {
    const float advance = 0.01f * static_cast<float>(localTimeMs);
    for (int i = 0; i < kWarpRows * kWarpColumns; ++i) grid[i].phase = grid[i].basePhase + advance;
}

void rttLoad() {
    const uint32_t width = core::appSettings.renderTargetWidth;
    const uint32_t height = core::appSettings.renderTargetHeight;
    // Black with alpha 0 until the first frame is copied in.
    void* zero = std::calloc(static_cast<size_t>(width) * height * 16 + 1, 1);
    glEnable(GL_TEXTURE_2D);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    state.rttTexture = texture;
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, 4, static_cast<GLsizei>(width), static_cast<GLsizei>(height), 0, GL_RGBA,
                 GL_UNSIGNED_INT, zero);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glDisable(GL_TEXTURE_2D);

    if (state.warpGrid) core::countedFree(state.warpGrid, kWarpGridBytes);
    state.warpGrid = static_cast<WarpVertex*>(core::countedAlloc(kWarpGridBytes));
    WarpVertex* v = state.warpGrid;
    for (int a = -12; a <= 12; ++a) {
        for (int c = -24; c <= 24; ++c) *v++ = warpVertexAt(a, c);
    }
    std::free(zero);
}

void rttUnload() {
    const GLuint texture = state.rttTexture;
    if (texture) glDeleteTextures(1, &texture);
    state.rttTexture = 0;
    core::countedFree(state.warpGrid, kWarpGridBytes);
    state.warpGrid = nullptr;
}

void copyFrameToTexture() {
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, state.rttTexture);
    glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 0, 0, static_cast<GLsizei>(core::appSettings.renderTargetWidth),
                     static_cast<GLsizei>(core::appSettings.renderTargetHeight), 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

static void emitWarpVertex(const WarpVertex& v) {
    glTexCoord2f(v.s, v.t);
    glVertex2f(v.x + 0.04f * std::sin(v.phase), v.y + 0.04f * std::cos(v.phase));
}

void rttDraw(uint32_t localTimeMs) {
    if (!state.warpGrid) return;  // never loaded
    const uint32_t width = core::appSettings.screenWidth;
    const uint32_t height = core::appSettings.screenHeight;

    glViewport(0, 0, static_cast<GLsizei>(core::appSettings.renderTargetWidth),
               static_cast<GLsizei>(core::appSettings.renderTargetHeight));
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    // An RTT entry that is itself the current entry finds its own draw as the
    // source: it shows the cleared frame instead of repeating itself forever.
    const effects::DrawOp source = effects::rttSourceDraw;
    if (source && source != rttDraw && !drawingSource) {
        drawingSource = true;
        source(effects::rttSourceTime);
        drawingSource = false;
    } else if (source && !selfSourceNoted) {
        core::verbose("RTT is the current entry; it warps an empty frame");
        selfSourceNoted = true;
    }

    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();

    copyFrameToTexture();

    glViewport(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glColor3f(1.0f, 1.0f, 1.0f);

    WarpVertex* grid = state.warpGrid;
    advanceWarpPhases(grid, localTimeMs);
    // Two clockwise triangles per quad: B, A', A and A', B, B'.
    glBegin(GL_TRIANGLES);
    for (int r = 0; r < kWarpRows - 1; ++r) {
        for (int j = 0; j < kWarpColumns - 1; ++j) {
            const WarpVertex& a = grid[r * kWarpColumns + j];
            const WarpVertex& a1 = grid[r * kWarpColumns + j + 1];
            const WarpVertex& b = grid[(r + 1) * kWarpColumns + j];
            const WarpVertex& b1 = grid[(r + 1) * kWarpColumns + j + 1];
            emitWarpVertex(b);
            emitWarpVertex(a1);
            emitWarpVertex(a);
            emitWarpVertex(a1);
            emitWarpVertex(b);
            emitWarpVertex(b1);
        }
    }
    glEnd();

    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

void rttStep(uint32_t) {
    if (!state.warpGrid) return;
    // The source entry's second draw of the frame changes its state again.
    const effects::StepOp source = effects::rttSourceStep;
    if (source && effects::rttSourceDraw != rttDraw && !drawingSource) {
        drawingSource = true;
        source(effects::rttSourceTime);
        drawingSource = false;
    }
}

void rttApplyCommands(uint32_t timeMs, effects::EffectCommandTable& commands) {
    // Commands are only marked as seen; none changes the picture.
    for (int i = 0; i < effects::kCommandSlots; ++i) {
        if (commands.start[i] <= timeMs && timeMs < commands.end[i] && !commands.applied[i]) {
            commands.applied[i] = 1;
            effects::reportCommandActed(commands, i, timeMs);
        }
        if (!commands.used[i]) break;
    }
}

}  // namespace overlay
