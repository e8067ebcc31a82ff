// The Object effect's picture layers. Each layer picture is an 800 x 600
// image in the top-left corner of a 1024 x 1024 file (texture coordinates
// (0, 0) to (0.78125, 0.5859375)); that rectangle is stretched over the whole
// screen with texel row 0 at the top. The composite multiplies the frame by
// the grey mask and adds the foreground: frame x mask + foreground.
#include "effects/object/layers.h"

#include <cstdio>

#include "core/progress.h"
#include "assets/image.h"
#include "assets/texture_upload.h"
#include "effects/object/scene_state.h"
#include "platform/gl.h"

namespace object {

LayerSet layerSets[kLayerSetCount];

// A missing picture uploads as one neutral texel: white for a mask (keeps the
// scene), black for a foreground or background (adds or shows nothing).
static void loadLayerTexture(uint32_t texture, const char* pattern, int setNumber, uint32_t format,
                             uint8_t emptyFill) {
    char name[64];
    std::snprintf(name, sizeof name, pattern, setNumber);
    assets::ImageData image;
    assets::loadImage(image, name);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    assets::uploadImageLevel0(image, format, emptyFill);
    assets::freeImage(image);
}

void loadLayerSet(LayerSet& set, int setNumber) {
    GLuint names[3];
    glGenTextures(3, names);
    set.background = names[0];
    set.foreground = names[1];
    set.mask = names[2];
    loadLayerTexture(set.mask, "data\\layers\\MSK_layer_%d.jpg", setNumber, GL_LUMINANCE, 255);
    loadLayerTexture(set.foreground, "data\\layers\\FG_layer_%d.jpg", setNumber, GL_RGB, 0);
    loadLayerTexture(set.background, "data\\layers\\BG_layer_%d.jpg", setNumber, GL_RGB, 0);
    core::loadProgress += 0.04f;
    core::pumpOneMessage();
}

void loadAllLayerSets() {
    for (int n = 1; n <= 8; ++n) loadLayerSet(layerSets[n], n);
    for (int n = 10; n <= 15; ++n) loadLayerSet(layerSets[n], n);
}

// The picture rectangle over the whole screen, at z = -0.5 under identity matrices.
static void drawLayerQuad() {
    glBegin(GL_TRIANGLE_STRIP);
    glTexCoord2f(0.0f, 0.0f);
    glVertex3f(-1.0f, 1.0f, -0.5f);
    glTexCoord2f(0.78125f, 0.0f);
    glVertex3f(1.0f, 1.0f, -0.5f);
    glTexCoord2f(0.0f, 0.5859375f);
    glVertex3f(-1.0f, -1.0f, -0.5f);
    glTexCoord2f(0.78125f, 0.5859375f);
    glVertex3f(1.0f, -1.0f, -0.5f);
    glEnd();
}

static void pushScreenMatrices() {
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
}

static void popScreenMatrices() {
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glPopAttrib();
}

static void disableLitAndGenerated() {
    glDisable(GL_LIGHTING);
    glDisable(GL_COLOR_MATERIAL);
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
}

void drawLayerBackground(uint32_t texture) {
    pushScreenMatrices();
    disableLitAndGenerated();
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    glColor3f(1.0f, 1.0f, 1.0f);
    // Blending is left as the caller set it.
    glBindTexture(GL_TEXTURE_2D, texture);
    drawLayerQuad();
    popScreenMatrices();
}

void drawLayerComposite(const LayerSet& set, const float* trembleOffset) {
    pushScreenMatrices();
    if (trembleOffset) glTranslatef(trembleOffset[0], trembleOffset[1], trembleOffset[2]);
    disableLitAndGenerated();
    glBlendFunc(GL_DST_COLOR, GL_ZERO);
    glEnable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    glColor3f(1.0f, 1.0f, 1.0f);
    glBindTexture(GL_TEXTURE_2D, set.mask);
    drawLayerQuad();
    glBlendFunc(GL_ONE, GL_ONE);
    glBindTexture(GL_TEXTURE_2D, set.foreground);
    drawLayerQuad();
    popScreenMatrices();
}

}  // namespace object
