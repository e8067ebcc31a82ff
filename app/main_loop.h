// The message loop that drives every frame, the one-time start of the show
// inside it, and the exit path.
#pragma once

#include "effects/effect.h"
#include "timeline/registry.h"
#include "timeline/music.h"

namespace app {

// Installs the real pumpOneMessage (one event of the display's queue) and
// the player's frame swap.
void installMessagePump();

// The one-time start, after the loop's first dispatched message: loads every
// effect type, starts the music and the show clock, makes entry 0 current.
void runStartup();

// Dispatches events (a paint whenever none is pending) until quitRequested.
void runMessageLoop();

// Closes the music, unloads the effect types, ends frame output, shuts the
// display down. Returns the process exit status: 0, or 1 when writing frames failed.
int exitProgram(timeline::Timeline& timeline, timeline::MusicStream* stream);

}  // namespace app
