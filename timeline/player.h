// The timeline player: one frame of the show per paint, at the position the
// show clock gives. The current entry is drawn first, then every later entry
// whose span holds the position, on top of it in the same buffers.
#pragma once

#include <cstdint>
#include <vector>

#include "effects/effect.h"
#include "timeline/registry.h"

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

// The show's end on the fixed clock at fps, from the entries' ends alone (no
// GL, nothing loaded): the number of the first frame the player does not
// draw, so frames 0 to showEndFrame - 1 are the show. The player leaves one
// entry per frame at most, so entries that end together hand over one frame
// each, and frames after the latest end can still be drawn. 0 without entries.
uint64_t showEndFrame(const std::vector<uint32_t>& entryEnds, uint32_t fps);
// By the same rule, the frame on which each entry becomes current (entry 0 on
// frame 0), and last the frame on which the terminating empty entry would;
// frames past 209000 ms included, as if there were no limit.
std::vector<uint64_t> entryCurrentFrames(const std::vector<uint32_t>& entryEnds, uint32_t fps);
uint64_t showEndFrame(const Timeline& timeline, uint32_t fps);

// No entry current, prepare due again (tests, and the start of a run).
void resetPlayer();

}  // namespace timeline
