// The timeline view (Tab while playing): the show's entries a row per effect
// type with their commands, the music's loudness and onsets, the play head and
// the --start / --end marks, drawn over the bottom of the window after the
// frame is presented, so never into a frame file, a video or a snapshot.
// A click or drag on it seeks there; the wheel zooms around the pointer; the
// pointer on a box or a tick shows its script line; C copies the time under
// the pointer (else the show time) to the clipboard as whole milliseconds.
#pragma once

#include <cstdint>
#include <string>

#include "platform/display.h"
#include "platform/timeline_ui.h"

namespace app {

void toggleTimelineView();
bool timelineViewVisible();

// The window's mouse events while the view is on.
void handleTimelineMouse(const platform::DisplayEvent& event);

// After each paint: a seek the view asked for, and a rebuild when the show
// was reloaded.
void applyTimelineView();

// C: the time under the pointer (the show time when the pointer is off the
// view) to the clipboard. Returns the time copied.
uint32_t copyTimelineTime();

// The text a box or tick of the view shows: "FILE:LINE: the line".
std::string timelineItemText(const std::string& file, uint32_t line, const std::string& lineText);

// What the view shows (tests).
const platform::TimelineUiContent& timelineViewContent();

// Off, nothing kept but the music's loudness (the start of a run); close frees
// the drawing's GL objects (before the window goes).
void resetTimelineView();
void closeTimelineView();

}  // namespace app
