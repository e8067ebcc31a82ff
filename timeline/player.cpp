#include "timeline/player.h"

#include "core/settings.h"
#include "platform/gl.h"
#include "timeline/music.h"
#include "effects/shared_state.h"
#include "timeline/effect_table.h"
#include "timeline/show_clock.h"

namespace timeline {

effects::EffectInstance* currentEntry = nullptr;
int32_t currentNeedsPrepare = 1;
static FrameSwapOp frameSwap = nullptr;

void setFrameSwap(FrameSwapOp swap) { frameSwap = swap; }

void resetPlayer() {
    currentEntry = nullptr;
    currentNeedsPrepare = 1;
}

static void swapFrame() {
    if (frameSwap) frameSwap();
}

static void playFrameAt(uint32_t t);

void playTimelineFrame() {
    if (!currentEntry) {
        swapFrame();
        return;
    }
    playFrameAt(showTimeMs());
}

void drawTimelineFrameUnshown(uint32_t t) {
    if (!currentEntry) return;
    const FrameSwapOp swap = frameSwap;
    frameSwap = nullptr;
    playFrameAt(t);
    frameSwap = swap;
}

bool stepTimelineFrame(uint32_t t) {
    if (!currentEntry || !currentEntry->draw || t > kShowEndMs) return false;
    if (t >= currentEntry->end) {
        ++currentEntry;
        effects::sceneAngles = effects::SceneAngles{};
        if (!currentEntry->draw) return false;
    }
    // prepare only sets GL state; the flag is kept as a drawn frame keeps it.
    currentNeedsPrepare = 0;
    currentEntry->applyCommands(t, currentEntry->commands);
    const uint32_t localTime = t - currentEntry->start;
    const effects::StepOp step = effects::stepOf(*currentEntry);
    step(localTime);
    effects::rttSourceDraw = currentEntry->draw;
    effects::rttSourceTime = localTime;
    effects::rttSourceStep = step;
    for (effects::EffectInstance* entry = currentEntry + 1; entry->draw; ++entry) {
        if (entry->start < t && t <= entry->end) {
            entry->applyCommands(t, entry->commands);
            effects::stepOf(*entry)(t - entry->start);
            currentNeedsPrepare = 1;
        }
    }
    return true;
}

static void playFrameAt(uint32_t t) {
    if (t > kShowEndMs) {
        musicStreamStop(musicStream);
        core::quitRequested = 1;
    }

    // Advance by one entry at most. The terminating empty entry is never left,
    // so a frame after the end cannot walk past the Timeline.
    if (currentEntry->draw && t >= currentEntry->end) {
        ++currentEntry;
        effects::sceneAngles = effects::SceneAngles{};
        if (!currentEntry->draw) {
            core::quitRequested = 1;
            swapFrame();
            return;
        }
        currentEntry->prepare();
    }
    if (!currentEntry->draw) {
        core::quitRequested = 1;
        swapFrame();
        return;
    }
    if (core::quitRequested) {
        swapFrame();
        return;
    }

    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (currentNeedsPrepare) {
        currentEntry->prepare();
        currentNeedsPrepare = 0;
    }
    currentEntry->applyCommands(t, currentEntry->commands);
    const uint32_t localTime = t - currentEntry->start;
    currentEntry->draw(localTime);
    effects::rttSourceDraw = currentEntry->draw;
    effects::rttSourceTime = localTime;
    effects::rttSourceStep = effects::stepOf(*currentEntry);

    for (effects::EffectInstance* entry = currentEntry + 1; entry->draw; ++entry) {
        if (entry->start < t && t <= entry->end) {
            entry->prepare();
            entry->applyCommands(t, entry->commands);
            entry->draw(t - entry->start);
            currentNeedsPrepare = 1;
        }
    }
    swapFrame();
}

}  // namespace timeline
