// The loading screen: the loading picture over the whole window and a
// three-strip progress bar (a light frame, a black inside, a light fill whose
// right end is loadProgress - 0.02 in the bar's own coordinates; the bar is
// full at 0.7). Drawn by every paint while no timeline entry is current.
#include "app/loading_screen.h"

#include "core/progress.h"
#include "assets/image.h"
#include "assets/texture_upload.h"
#include "effects/object/layers.h"
#include "platform/gl.h"

namespace app {

uint32_t loadingTexture = 0;

void loadLoadingTexture() {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    loadingTexture = texture;
    assets::ImageData image;
    assets::loadImage(image, "data\\load\\loading.jpg");
    glBindTexture(GL_TEXTURE_2D, loadingTexture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    // The picture is one grey byte per texel; a missing one shows black.
    assets::uploadImageLevel0(image, GL_LUMINANCE, 0);
    assets::freeImage(image);
}

// One strip of the bar, corners in the order top left, top right, bottom
// left, bottom right.
static void drawStrip(float red, float green, float blue, float left, float right, float bottom, float top) {
    glColor3f(red, green, blue);
    glBegin(GL_TRIANGLE_STRIP);
    glVertex3f(left, top, 0.0f);
    glVertex3f(right, top, 0.0f);
    glVertex3f(left, bottom, 0.0f);
    glVertex3f(right, bottom, 0.0f);
    glEnd();
}

void drawLoadingScreen() {
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glMatrixMode(GL_MODELVIEW);  // the push and the pop below are on the modelview stack
    glPushMatrix();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glFrontFace(GL_CW);
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_COLOR_MATERIAL);
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);

    object::drawLayerBackground(loadingTexture);

    // Bar coordinates (x, y) land at (1.1 x + 0.1, 1.2 (y - 0.7)) on screen.
    glTranslatef(0.1f, 0.0f, 0.0f);
    glScalef(1.1f, 1.2f, 1.0f);
    glTranslatef(0.0f, -0.7f, 0.0f);
    drawStrip(0.8f, 0.8f, 0.8f, -0.9f, 0.7f, -0.03f, 0.03f);
    drawStrip(0.0f, 0.0f, 0.0f, -0.89f, 0.69f, -0.025f, 0.025f);
    drawStrip(0.8f, 0.8f, 0.8f, -0.88f, core::loadProgress - 0.02f, -0.015f, 0.015f);
    glPopMatrix();
    // The paint handling that called us swaps the buffers.
}

}  // namespace app
