#include "app/main_loop.h"

#include "app/authoring/authoring.h"
#include "app/command_line.h"
#include "app/authoring/watch.h"
#include "core/diagnostics.h"
#include "app/display_window.h"
#include "app/capture/frame_sink.h"
#include "app/capture/png_frames.h"
#include "app/frame_statistics.h"
#include "app/capture/video_record.h"
#include "assets/fetch.h"
#include "core/progress.h"
#include "core/settings.h"
#include "core/show_options.h"
#include "platform/display.h"
#include "timeline/player.h"
#include "timeline/registry.h"
#include "timeline/show_clock.h"

namespace app {

static void pumpDisplayMessage() { mainWindowProc(platform::nextDisplayEvent()); }

void installMessagePump() {
    core::setPumpHandler(pumpDisplayMessage);
    timeline::setFrameSwap(swapFrameBuffers);
}

// Frames or a video drawn without their pictures are worth nothing, so a
// capture whose archive password looks wrong stops as soon as loading has the
// verdict (no entry is read after it). Its output opens only after loading,
// so such a run writes nothing and starts no ffmpeg.
static bool openCaptureOutput() {
    if (assets::archivePasswordLooksWrong()) {
        reportFrameOutputFailure(std::string("stopped before the first frame: ") + assets::wrongPasswordVerdict());
        return false;
    }
    const FrameSink* sink = core::showOptions.framesDir.empty() ? &videoFrameSink : &pngFrameSink;
    std::string error;
    if (!sink->open(error)) {
        reportFrameOutputFailure(error);
        return false;
    }
    setFrameSink(sink);
    return true;
}

void runStartup() {
    if (core::showOptions.watch) loadWatchedShow();
    else timeline::loadAllEffects(timeline::globalTimeline);
    if (core::fixedClockOutput() && !openCaptureOutput()) {
        core::firstPassDone = 1;
        return;
    }

    // Files get the fixed clock and open no audio device; otherwise the music
    // is the clock when it plays, and the wall clock from here stands in for it
    // when it cannot (startMusic says why) or with --mute.
    timeline::ClockMode mode = timeline::ClockMode::Wall;
    if (core::fixedClockOutput()) {
        mode = timeline::ClockMode::Fixed;
    } else {
        timeline::musicStream = timeline::startMusic();
        if (timeline::musicStream) mode = timeline::ClockMode::Music;
    }
    timeline::startShowClock(mode, core::showOptions.fps);
    timeline::currentEntry = &timeline::globalTimeline.entries[0];
    beginShowAtStart();
    if (core::showOptions.startMs > 0 && timeline::showClockMode() == timeline::ClockMode::Fixed) {
        // The video's first frame is frame n, n / fps seconds into the show.
        setVideoAudioStart(static_cast<double>(timeline::showFrameNumber()) / core::showOptions.fps);
    }
    startWatching();
    if (mode == timeline::ClockMode::Fixed) {
        core::verbose("clock: fixed, %u frames per second", core::showOptions.fps);
    } else {
        core::verbose("clock: %s", mode == timeline::ClockMode::Music ? "the music's position" : "wall clock");
    }
    if (commandLine.benchmark) startFrameStatistics();
    assets::sayEntriesLostToWrongPassword();

    core::firstPassDone = 1;
    core::loadProgress += 0.05f;
}

void runMessageLoop() {
    for (;;) {
        checkShowEnd();
        pollWatchedFiles();
        pumpDisplayMessage();
        if (!core::firstPassDone) runStartup();
        if (core::quitRequested && !loopAtShowEnd()) break;
    }
}

int exitProgram(timeline::Timeline& timeline, timeline::MusicStream* stream) {
    stopWatching();
    timeline::closeMusic(stream);
    timeline::unloadAllEffects(timeline);
    closeFrameOutput();
    printFrameStatistics();
    shutdownDisplay();
    return frameOutputExitStatus();
}

}  // namespace app
