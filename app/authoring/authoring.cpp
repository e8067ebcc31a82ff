// Authoring: --start, --end, --loop and the playing keys. The show's state at
// a time T is the state a run from 0 reaches by T, so every jump re-simulates
// from 0 (stepping frames without drawing them) and then moves the clock: the
// fixed clock to the first frame at or after T, the music stream to T (its
// heard position re-based there), the wall clock T back from now.
#include "app/authoring/authoring.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "core/show_options.h"
#include "app/authoring/overlay.h"
#include "app/authoring/timeline_view.h"
#include "core/diagnostics.h"
#include "core/settings.h"
#include "platform/display.h"
#include "timeline/frame_clock.h"
#include "timeline/player.h"
#include "timeline/registry.h"
#include "timeline/seek.h"
#include "timeline/show_clock.h"

namespace app {

namespace {

// Set by a seek while paused: the next paint draws the frame at the new time.
bool pausedFrameDue = false;
// A frame was drawn while paused: resuming re-simulates, so the state is that
// of a run that never stopped.
bool drawnWhilePaused = false;
// F12 was pressed: the next show frame drawn is saved.
bool snapshotDue = false;

constexpr uint32_t kShortSeekMs = 1000;
constexpr uint32_t kLongSeekMs = 10000;

uint32_t stepFps() {
    return timeline::showClockMode() == timeline::ClockMode::Fixed ? core::showOptions.fps : kLiveStepFps;
}

// The end of the part being played: --end, else the show's own end.
uint32_t playEndMs() { return core::showOptions.endGiven ? std::min(core::showOptions.endMs, showEndMs()) : showEndMs(); }

}  // namespace

uint32_t showEndMs() {
    const uint32_t fps = stepFps();
    return static_cast<uint32_t>(timeline::frameTimeMs(timeline::showEndFrame(timeline::globalTimeline, fps), fps));
}

void beginShowAtStart() {
    if (core::showOptions.startMs == 0) return;
    timeline::seekShow(timeline::globalTimeline, core::showOptions.startMs, stepFps());
    timeline::seekShowClock(core::showOptions.startMs);
    core::verbose("show starts at %u ms", core::showOptions.startMs);
}

void seekShowTo(uint32_t timeMs) {
    if (timeline::showClockMode() == timeline::ClockMode::Fixed) return;
    // Seeking to the very end would end the show; stop a frame short of it.
    const uint32_t end = playEndMs();
    timeMs = std::min(timeMs, end > 20 ? end - 20 : 0);
    timeline::seekShow(timeline::globalTimeline, timeMs, kLiveStepFps);
    timeline::seekShowClock(timeMs);
    core::quitRequested = 0;
    markOverlayFrameTime();
    if (timeline::showClockPaused()) pausedFrameDue = true;
}

void checkShowEnd() {
    if (!core::firstPassDone || !timeline::currentEntry || timeline::showClockPaused()) return;
    const bool live = timeline::showClockMode() != timeline::ClockMode::Fixed;
    if (live && core::showOptions.loop) {
        if (timeline::showTimeMs() >= playEndMs() || !timeline::currentEntry->draw) seekShowTo(core::showOptions.startMs);
        return;
    }
    if (core::showOptions.endGiven && timeline::showTimeMs() >= core::showOptions.endMs) core::quitRequested = 1;
}

bool paintPausedShow() {
    if (!timeline::showClockPaused()) return false;
    if (pausedFrameDue) {
        pausedFrameDue = false;
        drawnWhilePaused = true;
        return false;  // the player draws the frame at the paused time
    }
    platform::presentFrame();
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
    return true;
}

void saveSnapshotIfDue() {
    if (!snapshotDue) return;
    snapshotDue = false;
    saveSnapshot();
}

void resetAuthoring() {
    pausedFrameDue = false;
    drawnWhilePaused = false;
    snapshotDue = false;
    resetOverlay();
    resetTimelineView();
}

bool loopAtShowEnd() {
    if (!core::showOptions.loop || !core::firstPassDone || !timeline::currentEntry) return false;
    if (timeline::showClockMode() == timeline::ClockMode::Fixed) return false;
    if (timeline::currentEntry->draw && timeline::showTimeMs() < playEndMs()) return false;
    seekShowTo(core::showOptions.startMs);
    return true;
}

bool handleAuthoringKey(int32_t keyCode, bool shift) {
    if (timeline::showClockMode() == timeline::ClockMode::Fixed) return false;
    const uint32_t now = timeline::showTimeMs();
    const uint32_t longStep = kLongSeekMs, shortStep = kShortSeekMs;
    switch (keyCode) {
        case platform::kSpaceKey:
            if (timeline::showClockPaused() && drawnWhilePaused) {
                drawnWhilePaused = false;
                timeline::seekShow(timeline::globalTimeline, now, kLiveStepFps);
            }
            timeline::pauseShowClock(!timeline::showClockPaused());
            markOverlayFrameTime();
            // The frame held is the frame of the paused clock (the one shown
            // was drawn a little earlier), and the overlay says "paused" at once.
            if (timeline::showClockPaused()) pausedFrameDue = true;
            return true;
        case platform::kPeriodKey:
        case platform::kCommaKey: {
            if (!timeline::showClockPaused()) return false;
            // The frame grid seeking steps on: the frame after (before) the one shown.
            const uint64_t frame = timeline::firstFrameAtOrAfter(now, kLiveStepFps);
            const bool onGrid = timeline::frameTimeMs(frame, kLiveStepFps) == now;
            uint64_t to = frame;
            if (keyCode == platform::kPeriodKey) to = onGrid ? frame + 1 : frame;
            else to = frame > 0 ? frame - 1 : 0;
            seekShowTo(static_cast<uint32_t>(timeline::frameTimeMs(to, kLiveStepFps)));
            return true;
        }
        case platform::kF12Key:
            snapshotDue = true;
            // A paused frame is drawn again so that it can be saved.
            if (timeline::showClockPaused()) seekShowTo(now);
            return true;
        case platform::kRightKey:
            seekShowTo(now + (shift ? longStep : shortStep));
            return true;
        case platform::kPageDownKey:
            seekShowTo(now + longStep);
            return true;
        case platform::kLeftKey:
            seekShowTo(now - std::min(now, shift ? longStep : shortStep));
            return true;
        case platform::kPageUpKey:
            seekShowTo(now - std::min(now, longStep));
            return true;
        case platform::kHomeKey:
            seekShowTo(core::showOptions.startMs);
            return true;
        case platform::kTabKey:
            toggleTimelineView();
            return true;
        case platform::kLetterCKey:
            copyTimelineTime();
            return true;
        case platform::kF1Key:
        case platform::kLetterHKey:
            toggleOverlay(keyCode == platform::kF1Key);
            // A paused frame is drawn again, now with (or without) the overlay.
            if (timeline::showClockPaused()) seekShowTo(now);
            return true;
        default:
            return false;
    }
}

}  // namespace app
