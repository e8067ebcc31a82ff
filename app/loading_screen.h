// The loading screen: the loading picture and a three-strip progress bar whose
// fill follows loadProgress. Drawn by every paint while no entry is current.
#pragma once

#include <cstdint>

namespace app {

extern uint32_t loadingTexture;

void loadLoadingTexture();
void drawLoadingScreen();

}  // namespace app
