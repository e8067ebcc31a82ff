/*
 * Keeps one process-wide clock state and answers showTimeMs from the chosen mode: the frame
 * counter for Fixed, the music stream for Music, and steady time since wallStart for Wall, with a
 * test source overriding all three. startShowClock resets the counter and the wall start.
 * seekShowClock and pauseShowClock move the source and store pausedMs, which only the Wall mode
 * reads back while paused.
 */
#include "timeline/show_clock.h"

#include <chrono>

#include "timeline/frame_clock.h"
#include "timeline/music.h"

namespace timeline {

namespace {

struct ShowClock {
    ClockMode mode = ClockMode::Wall;
    uint32_t fps = 30;
    std::chrono::steady_clock::time_point wallStart = std::chrono::steady_clock::now();
    uint64_t frameNumber = 0;
    ClockSource testSource = nullptr;
    bool paused = false;
    uint32_t pausedMs = 0;  // the wall clock's reading while paused
};

ShowClock showClock;

}  // namespace

void startShowClock(ClockMode mode, uint32_t fps) {
    showClock.mode = mode;
    // An fps of 0 becomes 1, so the Fixed clock never divides by zero.
    showClock.fps = fps ? fps : 1;
    showClock.wallStart = std::chrono::steady_clock::now();
    showClock.frameNumber = 0;
    showClock.paused = false;
}

void seekShowClock(uint32_t timeMs) {
    switch (showClock.mode) {
        case ClockMode::Fixed:
            // The next frame is the first at or after timeMs.
            showClock.frameNumber = firstFrameAtOrAfter(timeMs, showClock.fps);
            break;
        case ClockMode::Music:
            musicStreamSeek(musicStream, timeMs);
            break;
        case ClockMode::Wall:
            // Re-bases the start so that the present reads as timeMs; e.g. a seek to 5000 puts
            // wallStart 5 s before now.
            showClock.wallStart = std::chrono::steady_clock::now() - std::chrono::milliseconds(timeMs);
            break;
    }
    // Stored in every mode, so a Wall seek made while paused reads timeMs until resume, which
    // re-bases from it.
    showClock.pausedMs = timeMs;
}

void pauseShowClock(bool pause) {
    // A repeated pause or resume does nothing, so the wall start is not re-based twice.
    if (pause == showClock.paused) return;
    if (showClock.mode == ClockMode::Music) musicStreamPause(musicStream, pause);
    if (showClock.mode == ClockMode::Wall) {
        if (pause) {
            // Read while paused is still false, so this is the live wall time.
            showClock.pausedMs = showTimeMs();
        } else {
            showClock.wallStart = std::chrono::steady_clock::now() - std::chrono::milliseconds(showClock.pausedMs);
        }
    }
    showClock.paused = pause;
}

bool showClockPaused() { return showClock.paused; }

ClockMode showClockMode() { return showClock.mode; }

uint32_t showTimeMs() {
    if (showClock.testSource) return showClock.testSource();
    switch (showClock.mode) {
        case ClockMode::Fixed:
            return static_cast<uint32_t>(frameTimeMs(showClock.frameNumber, showClock.fps));
        case ClockMode::Music:
            return musicStreamTimeMs(musicStream);
        case ClockMode::Wall:
            break;
    }
    // Only Wall honors paused here: Fixed moves only through countShowFrame, and Music reports the
    // stream's own position.
    if (showClock.paused) return showClock.pausedMs;
    const auto elapsed = std::chrono::steady_clock::now() - showClock.wallStart;
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

uint64_t showFrameNumber() { return showClock.frameNumber; }

void countShowFrame() { ++showClock.frameNumber; }

void setClockSourceForTest(ClockSource source) { showClock.testSource = source; }

}  // namespace timeline
