#include "timeline/player.h"

#include <algorithm>

#include "core/settings.h"
#include "platform/gl.h"
#include "timeline/music.h"
#include "effects/shared_state.h"
#include "timeline/effect_table.h"
#include "timeline/frame_clock.h"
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

// The one entry advance of a frame at t: true when the current entry gave way
// to the next (which may be the terminating empty entry).
static bool advanceCurrentEntry(uint32_t t) {
    if (!currentEntry->draw || !entryOverAt(currentEntry->end, t)) return false;
    ++currentEntry;
    effects::sceneAngles = effects::SceneAngles{};
    return true;
}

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
    if (advanceCurrentEntry(t) && !currentEntry->draw) return false;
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
    if (advanceCurrentEntry(t)) {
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

std::vector<uint64_t> entryCurrentFrames(const std::vector<uint32_t>& entryEnds, uint32_t fps) {
    std::vector<uint64_t> frames(entryEnds.size() + 1, 0);
    if (fps == 0) return frames;
    for (size_t k = 0; k < entryEnds.size(); ++k) {
        // Entry k gives way on the first frame whose time reaches its end
        // (entryOverAt), but not on the frame it became current by an advance:
        // one advance per frame. Entry 0 is current before frame 0 and can give way on it.
        frames[k + 1] = std::max(frames[k] + (k > 0 ? 1 : 0), firstFrameAtOrAfter(entryEnds[k], fps));
    }
    return frames;
}

uint64_t showEndFrame(const std::vector<uint32_t>& entryEnds, uint32_t fps) {
    if (entryEnds.empty() || fps == 0) return 0;
    // No frame past the limit is drawn.
    const uint64_t pastLimit = firstFrameAtOrAfter(uint64_t{kShowEndMs} + 1, fps);
    return std::min(entryCurrentFrames(entryEnds, fps).back(), pastLimit);
}

uint64_t showEndFrame(const Timeline& timeline, uint32_t fps) {
    std::vector<uint32_t> ends;
    for (int i = 0; i < kTimelineSlots && timeline.entries[i].draw; ++i) ends.push_back(timeline.entries[i].end);
    return showEndFrame(ends, fps);
}

}  // namespace timeline
