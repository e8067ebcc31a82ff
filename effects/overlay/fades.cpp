// Null, Flash and the four fades: screen-wide effects with no assets and no
// commands. A fade works on whatever earlier entries drew into the frame:
// the additive ones (GL_ONE, GL_ONE) brighten it by a grey level, the
// multiplying ones (GL_DST_COLOR, GL_ZERO) scale it by that level.
#include "effects/overlay/fades.h"

#include "core/settings.h"
#include "platform/gl.h"

namespace overlay {

void drawFullScreenQuad(float level, uint32_t sourceFactor, uint32_t destinationFactor) {
    const uint32_t width = core::appSettings.screenWidth;
    const uint32_t height = core::appSettings.screenHeight;

    // Screen pixels, origin at the top left, y growing downwards.
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0.0, static_cast<double>(width), static_cast<double>(height), 0.0, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();

    glDisable(GL_LIGHTING);
    glDisable(GL_COLOR_MATERIAL);
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_TEXTURE_2D);

    glBlendFunc(sourceFactor, destinationFactor);
    glEnable(GL_BLEND);
    glColor3f(level, level, level);
    const GLint w = static_cast<GLint>(width);
    const GLint h = static_cast<GLint>(height);
    glBegin(GL_TRIANGLE_STRIP);
    glVertex2i(0, h);
    glVertex2i(0, 0);
    glVertex2i(w, h);
    glVertex2i(w, 0);
    glEnd();
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);

    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

// 1 - t/1000 with no clamping: (1000 - t) wraps in unsigned 32-bit arithmetic,
// so after 1000 ms the fraction is huge and before the entry's start (t just
// below 2^32) it is above 1; GL clamps the colour either way.
float fadeFraction(uint32_t localTimeMs) {
    const uint32_t remaining = 1000u - localTimeMs;
    return static_cast<float>(static_cast<double>(remaining) * static_cast<double>(0.001f));
}

void flashDraw(uint32_t) {
    glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
}

void fadeFromWhiteDraw(uint32_t localTimeMs) {
    drawFullScreenQuad(fadeFraction(localTimeMs), GL_ONE, GL_ONE);
}

void fadeToWhiteDraw(uint32_t localTimeMs) {
    drawFullScreenQuad(1.0f - fadeFraction(localTimeMs), GL_ONE, GL_ONE);
}

void fadeFromBlackDraw(uint32_t localTimeMs) {
    drawFullScreenQuad(1.0f - fadeFraction(localTimeMs), GL_DST_COLOR, GL_ZERO);
}

void fadeToBlackDraw(uint32_t localTimeMs) {
    drawFullScreenQuad(fadeFraction(localTimeMs), GL_DST_COLOR, GL_ZERO);
}


namespace {

// The level as GL takes a colour: clamped to 0..1.
float clampedLevel(float level) { return level < 0.0f ? 0.0f : (level > 1.0f ? 1.0f : level); }

}  // namespace

effects::FrameTone nullTone(uint32_t) { return {effects::FrameTone::Kind::Nothing, 0.0f}; }
effects::FrameTone flashTone(uint32_t) { return {effects::FrameTone::Kind::Fill, 1.0f}; }
effects::FrameTone fadeFromWhiteTone(uint32_t t) {
    return {effects::FrameTone::Kind::Add, clampedLevel(fadeFraction(t))};
}
effects::FrameTone fadeToWhiteTone(uint32_t t) {
    return {effects::FrameTone::Kind::Add, clampedLevel(1.0f - fadeFraction(t))};
}
effects::FrameTone fadeFromBlackTone(uint32_t t) {
    return {effects::FrameTone::Kind::Multiply, clampedLevel(1.0f - fadeFraction(t))};
}
effects::FrameTone fadeToBlackTone(uint32_t t) {
    return {effects::FrameTone::Kind::Multiply, clampedLevel(fadeFraction(t))};
}

}  // namespace overlay
