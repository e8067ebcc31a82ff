// Loading progress and the one-message pump that keeps the loading screen
// alive while loaders run on the only thread.
#pragma once

namespace core {

// Right end of the loading bar's fill (+0.02), in the bar's own coordinates.
// Starts at -0.806 and only grows.
extern float loadProgress;
inline constexpr float kInitialLoadProgress = -0.806f;

// Dispatches exactly one pending event (normally one paint of the loading
// screen). Loaders call it right after each addition to loadProgress.
void pumpOneMessage();

// The shell installs the real pump; tests install a counter. Null = do nothing.
using PumpHandler = void (*)();
void setPumpHandler(PumpHandler handler);

}  // namespace core
