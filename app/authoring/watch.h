// --watch: reloads the show when its script, data.dat or a loose file below
// --assets changes on disk and goes back to the same show time. A script that no longer reads keeps the
// old show playing. After each reload the script is checked and the findings
// are printed; the overlay shows how many there are.
#pragma once

#include <string>

namespace app {

// Notes the files' current state (after the one-time start) and starts
// listening for changes in their folders.
void startWatching();

// Acts on the changes noticed since the last call: reloads on a change.
void pollWatchedFiles();

// The one-time start's loads under --watch: every effect type of the
// Timeline, as timeline::loadAllEffects loads them, noting what each read.
void loadWatchedShow();

// Stops listening (the exit path).
void stopWatching();

// The script's bytes in one read, so that what is checked is what is loaded.
// False, with why naming what the path is now ("is a folder", "is a FIFO",
// "is a device", "is gone", ...), when it holds no file to read.
bool readScriptOnce(const std::string& path, std::string& text, std::string& why);

}  // namespace app
