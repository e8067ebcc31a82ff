// Loading screen (placeholder until implemented).
#include "app/loading_screen.h"

#include "platform/gl.h"

namespace app {

uint32_t loadingTexture = 0;

void loadLoadingTexture() {}

void drawLoadingScreen() {
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
}

}  // namespace app
