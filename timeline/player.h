// The timeline player: one frame of the show per paint, at the position the
// show clock gives. The current entry is drawn first, then every later entry
// whose span holds the position, on top of it in the same buffers.
#pragma once

#include <cstdint>

#include "effects/effect.h"

namespace timeline {

// Past this position the music is stopped and the show ends.
inline constexpr uint32_t kShowEndMs = 209000;

// The entry now playing: null until the one-time start makes entry 0 current;
// afterwards it only moves forward, one entry per frame at most.
extern effects::EffectInstance* currentEntry;
// When set, the current entry's prepare runs again before its next draw
// (set initially, and after any frame with overlapping entries).
extern int32_t currentNeedsPrepare;

// One frame. Ends with the frame swap in every case.
void playTimelineFrame();

// The frame at t with every state change playTimelineFrame makes (entry
// advance, scene angles, commands, each drawn entry's step, the RTT source)
// but no GL call. False, changing nothing more, where the show would end
// (past kShowEndMs, or the Timeline exhausted): the next drawn frame ends it.
bool stepTimelineFrame(uint32_t t);

// The frame at t drawn as playTimelineFrame draws it, but not swapped, so not
// shown or written: after stepping, it gives the GL state that drawing the
// frames would have left.
void drawTimelineFrameUnshown(uint32_t t);

// What ends each frame: the shell installs its buffer swap (tests a counter).
using FrameSwapOp = void (*)();
void setFrameSwap(FrameSwapOp swap);

// No entry current, prepare due again (tests, and the start of a run).
void resetPlayer();

}  // namespace timeline
