// The authoring overlay (F1 or H while playing): a line over the top left of
// the window with the show time, the current entry's type and local time, the
// frame rate, and under --watch the findings of the last check; wrapped onto
// more lines where the show is too narrow for one. Drawn after a frame has gone to any file sink, so it never
// appears in --frames or --record output, and with every GL state it touches
// saved and restored, so the next show frame inherits nothing from it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace app {

// F1 shows the overlay with the keys listed under the status, H without them.
void toggleOverlay(bool withKeys = false);

// The keys, as the overlay lists them.
const char* overlayKeyHelp();
bool overlayVisible();

// After a jump in time: the frame rate counts from here.
void markOverlayFrameTime();

// The line the overlay shows, e.g. "12.345 s  Object +2345 ms  59.8 fps  paused";
// findings 0 or more adds "3 findings" (-1: nothing checked).
std::string overlayText(uint32_t showTimeMs, const char* entryName, uint32_t localTimeMs, double framesPerSecond,
                        bool paused, int32_t findings = -1);

// The line as drawn at a show width: wrapped between its parts (two spaces
// apart) so that no line runs past the width, a part too long for a line cut.
std::vector<std::string> overlayLines(const std::string& text, uint32_t showWidth);

// The findings of the last check after a reload (-1: none made).
void setOverlayFindings(int32_t findings);

// Draws the overlay over the offscreen target when it is on (live play only).
void drawOverlayIfVisible();

// Off, with its texture forgotten (the start of a run).
void resetOverlay();

}  // namespace app
