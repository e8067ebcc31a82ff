#include "app/display_window.h"

#include "core/diagnostics.h"
#include "app/authoring/authoring.h"
#include "app/command_line.h"
#include "app/capture/frame_sink.h"
#include "app/frame_statistics.h"
#include "assets/fetch.h"
#include "app/loading_screen.h"
#include "app/authoring/overlay.h"
#include "app/authoring/timeline_view.h"
#include "core/settings.h"
#include "core/show_options.h"
#include "platform/gl.h"
#include "timeline/player.h"
#include "timeline/show_clock.h"

namespace app {

uint8_t windowFullScreen = 0;

// Set by every swap, so a paint whose drawing already swapped is not swapped twice.
static bool swappedThisPaint = false;

// The icon the sample generator drew: width, height, then RGBA bytes.
static constexpr uint8_t kWindowIcon[] = {
#include "window_icon.inc"
};

static const char* glString(GLenum name) {
    const GLubyte* text = glGetString(name);
    return text ? reinterpret_cast<const char*>(text) : "?";
}

bool createDisplayWindow(const char* title, uint8_t fullScreen, bool headless, std::string& error) {
    windowFullScreen = fullScreen;
    if (!headless && !platform::openDisplayWindow(title, core::appSettings.screenWidth, core::appSettings.screenHeight,
                                                  fullScreen != 0, error)) {
        return false;
    }
    if (!createGlContext(error)) {
        platform::closeDisplay();
        return false;
    }
    platform::setWindowIcon(kWindowIcon + 2, kWindowIcon[0], kWindowIcon[1]);
    // The show's clock never depends on the refresh: sync only spares tearing.
    if (!headless && !platform::setPresentSync(commandLine.vsync) && commandLine.vsync)
        core::verbose("the GL driver does not wait for the display's refresh (no vsync)");
    core::verbose("%s %ux%u, GL %s on %s", headless ? "headless" : (fullScreen ? "full screen" : "window"),
            core::appSettings.screenWidth, core::appSettings.screenHeight, glString(GL_VERSION), glString(GL_RENDERER));
    core::settleRenderTargetSize(core::appSettings);
    return true;
}

bool createGlContext(std::string& error) {
    if (!platform::createDisplayContext(core::appSettings.screenWidth, core::appSettings.screenHeight, error)) return false;
    glViewport(0, 0, static_cast<GLsizei>(core::appSettings.screenWidth), static_cast<GLsizei>(core::appSettings.screenHeight));
    return true;
}

void swapFrameBuffers() {
    swappedThisPaint = true;
    // A frame the player swapped without drawing (the show just ended) is no show frame.
    bool showFrame = timeline::currentEntry != nullptr && !core::quitRequested;
    // Frames or a video drawn without their pictures are worth nothing: stop
    // before the first one (a played show goes on, as it always has).
    if (showFrame && core::fixedClockOutput() && assets::archivePasswordLooksWrong()) {
        reportFrameOutputFailure(std::string("stopped: ") + assets::wrongPasswordVerdict());
        showFrame = false;
    }
    if (showFrame) writeShowFrame(timeline::showFrameNumber());
    if (showFrame) saveSnapshotIfDue();
    if (showFrame) drawOverlayIfVisible();
    platform::presentFrame();
    if (showFrame) {
        recordFrameEnd();
        timeline::countShowFrame();
    }
}

void shutdownDisplay() {
    closeTimelineView();
    platform::closeDisplay();
}

void mainWindowProc(const platform::DisplayEvent& event) {
    switch (event.kind) {
        case platform::DisplayEvent::Paint:
            swappedThisPaint = false;
            if (timeline::currentEntry && paintPausedShow()) {
                applyTimelineView();
                break;
            }
            if (timeline::currentEntry) {
                timeline::playTimelineFrame();
            } else {
                drawLoadingScreen();
            }
            if (!swappedThisPaint) swapFrameBuffers();
            if (timeline::currentEntry) applyTimelineView();
            break;
        case platform::DisplayEvent::KeyDown:
            if (event.keyCode == platform::kEscapeKey) core::quitRequested = 1;
            // Alt+Enter and F11, as players do: full screen is still no mode change.
            else if (event.keyCode == platform::kF11Key || (event.keyCode == platform::kReturnKey && event.altDown))
                platform::toggleFullScreen();
            else if (timeline::currentEntry) handleAuthoringKey(event.keyCode, event.shift);
            break;
        case platform::DisplayEvent::Close:
            core::quitRequested = 1;
            break;
        case platform::DisplayEvent::MouseMotion:
        case platform::DisplayEvent::MouseButton:
        case platform::DisplayEvent::MouseWheel:
            if (timeline::currentEntry) handleTimelineMouse(event);
            break;
        case platform::DisplayEvent::Other:
            break;
    }
}

}  // namespace app
