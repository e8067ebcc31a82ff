// Authoring a show: starting anywhere (--start), stopping early (--end),
// looping, and the keys that pause and seek while playing. Every jump in time
// re-simulates the show from 0 (timeline/seek.h) and moves the clock with it.
#pragma once

#include <cstdint>
#include <string>

namespace app {

// Live play re-simulates at this fixed rate; the fixed clock of --frames and
// --record steps its own frames instead, so its files match a full run's.
inline constexpr uint32_t kLiveStepFps = 60;

// After the clock has started: moves the show and the clock to --start.
void beginShowAtStart();

// The show (state and clock) at timeMs, clamped to the show's span. Live
// play only; the fixed clock starts once, through beginShowAtStart.
void seekShowTo(uint32_t timeMs);

// Before each dispatched event: --end reached ends the show, or with --loop
// goes back to --start (--loop without --end: the end of the show).
void checkShowEnd();

// The show ended by itself (its last entry, the limit) under --loop: back to
// --start, and true. False otherwise (Escape, a close, no --loop).
bool loopAtShowEnd();

// Where the show ends by itself on the clock seeking steps with: the time of
// the first frame the player no longer draws (timeline::showEndFrame).
uint32_t showEndMs();

// A paint while paused: shows the held frame again (drawing the frame at the
// paused time once after a seek) and waits a little. False when not paused.
bool paintPausedShow();

// Nothing paused or due, overlay and timeline view off (the start of a run).
void resetAuthoring();

// Key handling while playing: Space, Left/Right, Shift+Left/Right, Page
// Up/Down, Home, F1 / H, Tab (the timeline view), C (copy a time), and while
// paused . and , (one frame forward and back), F12 (a snapshot of the frame).
// True when the key was one of these.
bool handleAuthoringKey(int32_t keyCode, bool shift);

// After a show frame is drawn and before the overlay goes over it: a snapshot
// F12 asked for is saved as a PNG in the current folder, named by show time
// ("glimmerwake-0012345ms.png"), and the path is said.
void saveSnapshotIfDue();

// Saves the frame in the offscreen target now (saveSnapshotIfDue's work).
void saveSnapshot();

// The name a snapshot at timeMs gets.
std::string snapshotFileName(uint32_t timeMs);

}  // namespace app
