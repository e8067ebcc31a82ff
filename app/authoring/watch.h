// --watch: reloads the show when its script or data.dat changes on disk and
// goes back to the same show time. A script that no longer reads keeps the
// old show playing.
#pragma once

namespace app {

// Notes the files' current state (after the one-time start).
void startWatching();

// Looks at the files (at most twice a second) and reloads on a change.
void pollWatchedFiles();

}  // namespace app
