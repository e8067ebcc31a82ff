// The one window the show is drawn in (or none, headless), its GL context,
// the frame swap that ends every paint, and the window procedure: paint draws
// one frame (loading screen or show), Escape and close requests end the show.
#pragma once

#include <cstdint>
#include <string>

#include "core/settings.h"
#include "platform/display.h"

namespace app {

inline constexpr const char* kWindowTitle = "Glimmerwake / Morvane";

// The full-screen flag the window was made with; shutdownDisplay reads it.
extern uint8_t windowFullScreen;

// Opens the window (full screen or windowed) or, headless, no window; makes
// the GL context, sets renderTargetWidth/Height. False with a reason.
bool createDisplayWindow(const char* title, uint8_t fullScreen, bool headless, std::string& error);

// The GL context and the screenWidth x screenHeight offscreen target with its
// viewport; run by createDisplayWindow once the window exists.
bool createGlContext(std::string& error);

// Ends a frame: a drawn show frame goes to the frame sink and is counted;
// every frame is presented in the window (when there is one).
void swapFrameBuffers();

// Deletes the context and the window; shows the cursor again after full screen.
void shutdownDisplay();

// Handles one event of the window's queue.
void mainWindowProc(const platform::DisplayEvent& event);

}  // namespace app
