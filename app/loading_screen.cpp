// The loading screen: the loading picture over the whole window and a
// three-strip progress bar (a light frame, a black inside, a light fill whose
// right end is loadProgress - 0.02 in the bar's own coordinates; the bar is
// full at 0.7). Drawn by every paint while no timeline entry is current.
//
// The picture is the costly part of a repaint (a full-screen sampled quad on a
// software renderer, once per progress step) and never changes while loading:
// the first repaint draws it and keeps a copy, and later ones copy that back
// and draw only the bar over it.
#include "app/loading_screen.h"

#include <algorithm>

#include "core/progress.h"
#include "assets/image.h"
#include "assets/texture_upload.h"
#include "effects/object/layers.h"
#include "platform/gl.h"

namespace app {

uint32_t loadingTexture = 0;

namespace {

// The window's pixels right after the picture was drawn, and what they were
// drawn with: a repaint that finds anything else drawn differently draws the
// picture again and keeps a new copy. Loaders between repaints bind other
// framebuffers and set viewports of their own, so those are checked each time.
struct PictureCopy {
    GLuint framebuffer = 0;
    GLuint colorBuffer = 0;
    GLint width = 0;
    GLint height = 0;
    bool valid = false;
    GLint drawnInto = 0;  // the draw framebuffer it was taken from
    GLint viewport[4] = {0, 0, 0, 0};
    uint32_t picture = 0;
};
PictureCopy pictureCopy;

// What a repaint would draw the picture into and with.
struct PictureTarget {
    GLint drawFramebuffer = 0;
    GLint viewport[4] = {0, 0, 0, 0};
    bool copyable = false;  // no scissor box and no colour mask, which a copy would not obey alike
};

PictureTarget currentPictureTarget() {
    PictureTarget target;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &target.drawFramebuffer);
    glGetIntegerv(GL_VIEWPORT, target.viewport);
    GLboolean mask[4] = {GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE};
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    target.copyable = !glIsEnabled(GL_SCISSOR_TEST) && mask[0] && mask[1] && mask[2] && mask[3] &&
                      target.viewport[2] > 0 && target.viewport[3] > 0;
    return target;
}

bool copyMatches(const PictureTarget& target) {
    const PictureCopy& copy = pictureCopy;
    return copy.valid && target.copyable && copy.picture == loadingTexture &&
           copy.drawnInto == target.drawFramebuffer && std::equal(target.viewport, target.viewport + 4, copy.viewport);
}

bool ensureCopyStorage(GLint width, GLint height) {
    PictureCopy& copy = pictureCopy;
    if (copy.framebuffer && copy.width == width && copy.height == height) return true;
    if (!copy.framebuffer) glGenFramebuffers(1, &copy.framebuffer);
    if (!copy.colorBuffer) glGenRenderbuffers(1, &copy.colorBuffer);
    GLint renderbuffer = 0;
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &renderbuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, copy.colorBuffer);
    // The offscreen target's own format, so copying back is a plain copy.
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(renderbuffer));
    copy.width = width;
    copy.height = height;
    GLint drawFramebuffer = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFramebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, copy.framebuffer);
    glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, copy.colorBuffer);
    const bool complete = glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(drawFramebuffer));
    if (!complete) copy.width = copy.height = 0;  // tried again next time; until then the picture is drawn
    return complete;
}

// Keeps the viewport's pixels of the framebuffer just drawn.
void keepPictureCopy(const PictureTarget& target) {
    PictureCopy& copy = pictureCopy;
    copy.valid = false;
    if (!target.copyable) return;
    const GLint* v = target.viewport;
    if (!ensureCopyStorage(v[2], v[3])) return;
    GLint drawBuffer = GL_NONE;
    glGetIntegerv(GL_DRAW_BUFFER, &drawBuffer);
    if (drawBuffer == GL_NONE) return;
    GLint readFramebuffer = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(target.drawFramebuffer));
    GLint readBuffer = GL_NONE;
    glGetIntegerv(GL_READ_BUFFER, &readBuffer);
    glReadBuffer(static_cast<GLenum>(drawBuffer));
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, copy.framebuffer);
    glBlitFramebuffer(v[0], v[1], v[0] + v[2], v[1] + v[3], 0, 0, v[2], v[3], GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glReadBuffer(static_cast<GLenum>(readBuffer));
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(target.drawFramebuffer));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readFramebuffer));
    copy.drawnInto = target.drawFramebuffer;
    std::copy(v, v + 4, copy.viewport);
    copy.picture = loadingTexture;
    copy.valid = true;
}

void copyPictureBack(const PictureTarget& target) {
    const GLint* v = target.viewport;
    GLint readFramebuffer = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, pictureCopy.framebuffer);
    glBlitFramebuffer(0, 0, v[2], v[3], v[0], v[1], v[0] + v[2], v[1] + v[3], GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readFramebuffer));
}

}  // namespace

void loadLoadingTexture() {
    pictureCopy.valid = false;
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

    const PictureTarget target = currentPictureTarget();
    if (copyMatches(target)) {
        copyPictureBack(target);
    } else {
        object::drawLayerBackground(loadingTexture);
        keepPictureCopy(target);
    }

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
