// The setup dialog shown before the show: resolution, demo version, texture
// quality, windowed. "Demo" fills appSettings; "Die" or Escape sets quitRequested.
#pragma once

namespace app {

void runSetupDialog();

}  // namespace app
