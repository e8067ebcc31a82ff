// The show's clock: milliseconds of play position, read once per frame by the
// player. Three sources: the music's heard position (the normal case), the
// wall clock from the one-time start (no music stream, --mute), and a fixed
// clock for rendering to files, where frame n is at n * 1000 / fps ms.
#pragma once

#include <cstdint>

namespace timeline {

enum class ClockMode {
    Wall,   // steady time since startShowClock
    Fixed,  // showFrameNumber() * 1000 / fps
    Music,  // musicStreamTimeMs(musicStream)
};

// Chooses the source and starts it at 0 (the wall clock starts counting now;
// the frame counter goes back to 0). fps is used by the fixed clock only.
void startShowClock(ClockMode mode, uint32_t fps = 30);
ClockMode showClockMode();

// The position of the frame being drawn, in ms.
uint32_t showTimeMs();

// Authoring: the clock moved to timeMs (the fixed clock to the first frame at
// or after it, the music stream seeked and re-based, the wall clock re-started
// that far back), and paused / resumed (the music stream pauses with it).
void seekShowClock(uint32_t timeMs);
void pauseShowClock(bool pause);
bool showClockPaused();

// Shown frames so far; the shell counts one after each drawn show frame.
uint64_t showFrameNumber();
void countShowFrame();

// Tests drive the player with a clock of their own; null restores the modes above.
using ClockSource = uint32_t (*)();
void setClockSourceForTest(ClockSource source);

}  // namespace timeline
