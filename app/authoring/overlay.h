// The authoring overlay (F1 or H while playing): one line over the top left of
// the window with the show time, the current entry's type and local time, and
// the frame rate. Drawn after a frame has gone to any file sink, so it never
// appears in --frames or --record output, and with every GL state it touches
// saved and restored, so the next show frame inherits nothing from it.
#pragma once

#include <cstdint>
#include <string>

namespace app {

void toggleOverlay();
bool overlayVisible();

// After a jump in time: the frame rate counts from here.
void markOverlayFrameTime();

// The line the overlay shows, e.g. "12.345 s  Object +2345 ms  59.8 fps  paused".
std::string overlayText(uint32_t showTimeMs, const char* entryName, uint32_t localTimeMs, double framesPerSecond,
                        bool paused);

// Draws the overlay over the offscreen target when it is on (live play only).
void drawOverlayIfVisible();

// Off, with its texture forgotten (the start of a run).
void resetOverlay();

}  // namespace app
