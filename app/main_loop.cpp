#include "app/main_loop.h"

#include "app/command_line.h"
#include "app/diagnostics.h"
#include "app/display_window.h"
#include "app/frame_output.h"
#include "app/progress.h"
#include "app/settings.h"
#include "platform/display.h"
#include "timeline/player.h"
#include "timeline/registry.h"
#include "timeline/show_clock.h"

namespace app {

static void pumpDisplayMessage() { mainWindowProc(platform::nextDisplayEvent()); }

void installMessagePump() {
    setPumpHandler(pumpDisplayMessage);
    timeline::setFrameSwap(swapFrameBuffers);
}

void runStartup() {
    timeline::loadAllEffects(timeline::globalTimeline);

    // Files get the fixed clock and open no audio device; otherwise the music
    // is the clock when it plays, and the wall clock from here stands in for it
    // when it cannot (startMusic says why) or with --mute.
    timeline::ClockMode mode = timeline::ClockMode::Wall;
    if (fixedClockOutput()) {
        mode = timeline::ClockMode::Fixed;
    } else {
        timeline::musicStream = timeline::startMusic();
        if (timeline::musicStream) mode = timeline::ClockMode::Music;
    }
    timeline::startShowClock(mode, commandLine.fps);
    if (mode == timeline::ClockMode::Fixed) {
        verbose("clock: fixed, %u frames per second", commandLine.fps);
    } else {
        verbose("clock: %s", mode == timeline::ClockMode::Music ? "the music's position" : "wall clock");
    }
    if (commandLine.benchmark) startFrameStatistics();

    timeline::currentEntry = &timeline::globalTimeline.entries[0];
    firstPassDone = 1;
    loadProgress += 0.05f;
}

void runMessageLoop() {
    for (;;) {
        pumpDisplayMessage();
        if (!firstPassDone) runStartup();
        if (quitRequested) break;
    }
}

int exitProgram(timeline::Timeline& timeline, timeline::MusicStream* stream) {
    timeline::closeMusic(stream);
    timeline::unloadAllEffects(timeline);
    closeFrameOutput();
    printFrameStatistics();
    shutdownDisplay();
    return frameOutputFailed() ? 1 : 0;
}

}  // namespace app
