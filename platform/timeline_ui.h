// The timeline panel drawn over the bottom of the show's window: a row per
// effect type with a box per entry and a tick per command, the music's
// loudness under the rows with its onsets, the play head and the loop marks.
// Drawn with Dear ImGui on the window's own GL context, into the back buffer
// after the show's picture (so never into the offscreen target). It takes
// plain data and hands back what the viewer did with the mouse; what any of it
// means is the caller's business.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/display.h"

namespace platform {

struct TimelineUiTick {
    uint32_t timeMs = 0;
    std::string text;  // shown while the pointer is on it
};

struct TimelineUiBox {
    uint32_t startMs = 0, endMs = 0;
    std::string text;
    bool current = false;               // the entry now playing: drawn brighter
    std::vector<TimelineUiTick> ticks;  // drawn inside the box
    std::vector<TimelineUiTick> marks;  // warnings about the box, drawn as red marks at their times
};

struct TimelineUiRow {
    std::string name;
    std::vector<TimelineUiBox> boxes;
};

struct TimelineUiContent {
    std::vector<TimelineUiRow> rows;
    uint32_t spanMs = 0;  // the axis runs from 0 to here when zoomed out
    // Loudness: one level (0 to 1) per loudnessStepMs from 0; onsets in ms.
    std::vector<float> loudness;
    uint32_t loudnessStepMs = 10;
    std::vector<uint32_t> onsetsMs;
    uint32_t loopStartMs = 0;
    bool loopEndShown = false;
    uint32_t loopEndMs = 0;
    uint32_t playHeadMs = 0;
    bool paused = false;
    std::string status;  // a line over the rows (keys, counts)
};

// What the viewer did since the last frame.
struct TimelineUiAction {
    bool seek = false;  // a click or drag on the rows or the loudness: go to seekMs
    uint32_t seekMs = 0;
    bool pointerOnTrack = false;  // the pointer is over the time axis: pointerMs is the time under it
    uint32_t pointerMs = 0;
    std::string hovered;  // the text of the box or tick under the pointer, "" for none
};

// Where the panel's parts are in a drawable of width x height (pixels from
// the top left), for a number of rows.
struct TimelineUiLayout {
    float panelTop = 0, panelBottom = 0;
    float rowsTop = 0, rowHeight = 0;
    float loudnessTop = 0, loudnessBottom = 0;
    float trackLeft = 0, trackRight = 0;  // the time axis
};
TimelineUiLayout timelineUiLayout(int width, int height, size_t rows);

// The mouse as the window reports it; only events over the panel or a drag
// begun on it are the panel's. True when the event was the panel's.
bool timelineUiMouse(const DisplayEvent& event);

// Draws the panel over the current framebuffer (drawable pixels) and returns
// what the viewer did. Creates the ImGui context on the current GL context the
// first time. Every GL state it touches is restored.
TimelineUiAction drawTimelineUi(const TimelineUiContent& content, int width, int height);

// The time axis as drawn: zoomed out over the whole span until the wheel
// zooms in; follows the play head when zoomed in.
void timelineUiView(uint32_t& startMs, uint32_t& endMs);
void resetTimelineUiView();

// Frees the ImGui context and its GL objects (the context must be current).
void closeTimelineUi();

}  // namespace platform
