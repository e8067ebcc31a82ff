// FlareFX: five helices of 500 flare sprites each about the vertical axis,
// tilted by the scene's x angle and turned by its y angle, pulsing after
// 14.5 s of local time and drifting upward while the script allows it.
// Additive blending and no depth test, so it lies over the frame.
#include "effects/overlay/flare_fx.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/settings.h"
#include "effects/overlay/flare_image.h"
#include "platform/gl.h"
#include "effects/shared_state.h"

namespace overlay {

static FlareFxState state;

FlareFxState& flareFxState() { return state; }

void resetFlareFxState() { state = FlareFxState{}; }

void flareFxRewind() {
    const FlareFxState initial;
    state.riseEnabled = initial.riseEnabled;
    state.spriteScale = initial.spriteScale;
    state.burstStart = initial.burstStart;
}

// Projection and model-view from the camera; no culling, no depth test.
static void applyFlareCamera() {
    const FlareCamera& c = state.camera;
    const double aspect =
        static_cast<double>(core::appSettings.screenWidth) / static_cast<double>(core::appSettings.screenHeight);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(c.fieldOfViewDeg, aspect, c.nearPlane, c.farPlane);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    gluLookAt(c.eyeX, c.eyeY, c.eyeZ, c.centerX, c.centerY, c.centerZ, c.upX, c.upY, c.upZ);
    glDisable(GL_CULL_FACE);
    glFrontFace(GL_CCW);
    glDisable(GL_DEPTH_TEST);
}

void flareFxLoadFrom(const uint8_t* imageData, uint32_t imageSizeBytes) {
    glEnable(GL_TEXTURE_2D);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    state.flareTexture = texture;
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    defineFlareTexture(imageData, imageSizeBytes);
    glBindTexture(GL_TEXTURE_2D, texture);

    state.camera = FlareCamera{0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, -2.0f, 0.2f, 100.0f, 45.0f};
    glViewport(0, 0, static_cast<GLsizei>(core::appSettings.screenWidth),
               static_cast<GLsizei>(core::appSettings.screenHeight));
    applyFlareCamera();

    // One corner of the sprite, not its centre, sits at the origin.
    state.flareQuadList = glGenLists(1);
    glNewList(state.flareQuadList, GL_COMPILE);
    glBegin(GL_TRIANGLE_STRIP);
    glTexCoord2f(1.0f, 0.0f);
    glVertex3f(0.1f, 0.0f, 0.0f);
    glTexCoord2f(0.0f, 0.0f);
    glVertex3f(0.0f, 0.0f, 0.0f);
    glTexCoord2f(1.0f, 1.0f);
    glVertex3f(0.1f, 0.1f, 0.0f);
    glTexCoord2f(0.0f, 1.0f);
    glVertex3f(0.0f, 0.1f, 0.0f);
    glEnd();
    glEndList();
}

void flareFxLoad() {
    uint32_t sizeBytes = 0;
    uint8_t* data = fetchFlareImage(sizeBytes);
    flareFxLoadFrom(data, sizeBytes);
    std::free(data);
}

void flareFxUnload() { deleteSprite(state.flareTexture, state.flareQuadList); }

void flareFxPrepare() {
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, state.flareTexture);
    applyFlareCamera();
}

// GL's glTranslatef on a column-major matrix, in the same float steps.
static void translateMatrix(float m[16], float x, float y, float z) {
    m[12] = m[0] * x + m[4] * y + m[8] * z + m[12];
    m[13] = m[1] * x + m[5] * y + m[9] * z + m[13];
    m[14] = m[2] * x + m[6] * y + m[10] * z + m[14];
    m[15] = m[3] * x + m[7] * y + m[11] * z + m[15];
}

void billboardMatrix(const float modelView[16], float x, float y, float z, float scale, float out[16]) {
    std::memcpy(out, modelView, 16 * sizeof(float));
    translateMatrix(out, x, y, z);
    // Rotation and scale go; the translation (and the bottom row) stays.
    for (int column = 0; column < 3; ++column) {
        for (int row = 0; row < 3; ++row) out[column * 4 + row] = (row == column) ? 1.0f : 0.0f;
    }
    // glScalef multiplies the first three columns.
    for (int i = 0; i < 12; ++i) out[i] *= scale;
}

void drawBillboard(float x, float y, float z, float scale) {
    glTranslatef(x, y, z);
    glPushMatrix();
    float m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    for (int column = 0; column < 3; ++column) {
        for (int row = 0; row < 3; ++row) m[column * 4 + row] = (row == column) ? 1.0f : 0.0f;
    }
    glLoadMatrixf(m);
    glScalef(scale, scale, scale);
    glCallList(state.flareQuadList);
    glPopMatrix();
    glTranslatef(-x, -y, -z);
}

float flarePulse(uint32_t localTimeMs) {
    float d = 0.25f;
    if (localTimeMs > 14500) {
        if (localTimeMs - state.burstStart > 100) state.burstStart = localTimeMs;
        const uint32_t delta = localTimeMs - state.burstStart;
        if (delta < 100) {
            const float deltaF = static_cast<float>(delta);
            d = 0.25f + 0.00225f * deltaF;
            state.spriteScale = 2.5f - 1.5f * (0.0025f * deltaF);
        }
    }
    return d;
}

float flareRiseOffset(uint32_t localTimeMs) {
    // In double, as the constants are written: 12000 ms gives exactly 0.
    return static_cast<float>(static_cast<double>(static_cast<float>(localTimeMs)) * 0.001 * 0.25 - 3.0);
}

// After its sprites, FlareFX sets the scene's y angle for whatever draws next.
static void turnSceneAfterFlares(uint32_t localTimeMs) {
    effects::sceneAngles.y =
        static_cast<float>(static_cast<double>(static_cast<float>(localTimeMs)) * 0.001 * -130.0);
}

// The most a lit sprite's colour can be, in any channel, when the current
// colour is black or below in every channel; negative when lighting cannot be
// bounded here. With the colour tracked into the ambient and diffuse material,
// and every light, the scene's ambient and the emission no brighter than
// black, only the specular term can add light: each enabled light adds at
// most its specular colour times the material's times (N.H)^shininess, with H
// of unit length, the attenuation and spot factors at most 1, and N the
// current normal turned by the billboard matrix: its upper 3 x 3 is `scale`
// times the identity, so with neither normalising nor rescaling on, N has the
// current normal's length divided by the scale. (The mesh lists leave their
// unit normal current, and the pulse has grown the sprites to twice their size
// or more, so (1/2)^128 leaves nothing.)
static double litSpriteBrightness(float scale) {
    if (!glIsEnabled(GL_COLOR_MATERIAL) || glIsEnabled(GL_NORMALIZE) || glIsEnabled(GL_RESCALE_NORMAL))
        return -1.0;
    GLint tracked = 0, face = 0, twoSided = 0;
    glGetIntegerv(GL_COLOR_MATERIAL_PARAMETER, &tracked);
    glGetIntegerv(GL_COLOR_MATERIAL_FACE, &face);
    glGetIntegerv(GL_LIGHT_MODEL_TWO_SIDE, &twoSided);
    if (tracked != GL_AMBIENT_AND_DIFFUSE || (face != GL_FRONT && face != GL_FRONT_AND_BACK) || twoSided)
        return -1.0;
    const auto anyAbove = [](const GLfloat* rgb, float limit) {
        return rgb[0] > limit || rgb[1] > limit || rgb[2] > limit;
    };
    const auto anyBelow = [](const GLfloat* rgb, float limit) {
        return rgb[0] < limit || rgb[1] < limit || rgb[2] < limit;
    };
    GLfloat sceneAmbient[4] = {}, emission[4] = {}, specular[4] = {}, shininess = 0.0f;
    glGetFloatv(GL_LIGHT_MODEL_AMBIENT, sceneAmbient);
    glGetMaterialfv(GL_FRONT, GL_EMISSION, emission);
    glGetMaterialfv(GL_FRONT, GL_SPECULAR, specular);
    glGetMaterialfv(GL_FRONT, GL_SHININESS, &shininess);
    if (anyBelow(sceneAmbient, 0.0f) || anyAbove(emission, 0.0f)) return -1.0;
    const double materialSpecular = std::max({0.0f, specular[0], specular[1], specular[2]});

    GLfloat normal[3] = {};
    glGetFloatv(GL_CURRENT_NORMAL, normal);
    if (!(scale > 0.0f)) return -1.0;
    const double normalLength =
        std::sqrt(double(normal[0]) * normal[0] + double(normal[1]) * normal[1] + double(normal[2]) * normal[2]) /
        scale;
    // A dot product of at most normalLength, floored at 0, to the shininess.
    const double highlight = normalLength >= 1.0 ? 1.0 : std::pow(normalLength, double(shininess));

    GLint lightCount = 0;
    glGetIntegerv(GL_MAX_LIGHTS, &lightCount);
    double brightest = 0.0;
    for (GLint i = 0; i < lightCount; ++i) {
        const GLenum light = GL_LIGHT0 + GLenum(i);
        if (!glIsEnabled(light)) continue;
        GLfloat ambient[4] = {}, diffuse[4] = {}, lightSpecular[4] = {}, position[4] = {};
        GLfloat constant = 0.0f, linear = 0.0f, quadratic = 0.0f;
        glGetLightfv(light, GL_AMBIENT, ambient);
        glGetLightfv(light, GL_DIFFUSE, diffuse);
        glGetLightfv(light, GL_SPECULAR, lightSpecular);
        glGetLightfv(light, GL_POSITION, position);
        glGetLightfv(light, GL_CONSTANT_ATTENUATION, &constant);
        glGetLightfv(light, GL_LINEAR_ATTENUATION, &linear);
        glGetLightfv(light, GL_QUADRATIC_ATTENUATION, &quadratic);
        if (anyBelow(ambient, 0.0f) || anyBelow(diffuse, 0.0f)) return -1.0;
        // Attenuation applies to positional lights; it stays at most 1.
        if (position[3] != 0.0f && (constant < 1.0f || linear < 0.0f || quadratic < 0.0f)) return -1.0;
        brightest += std::max({0.0f, lightSpecular[0], lightSpecular[1], lightSpecular[2]}) * materialSpecular *
                     highlight;
    }
    return brightest;
}

// A sprite whose colour is black everywhere adds nothing under GL_ONE, GL_ONE
// blending, as long as nothing between the current colour and the blend can
// make it anything but black, and drawing it leaves nothing else behind: no
// fog, no secondary colour, the texture modulating the colour (decal, add,
// blend and combine modes can show the texture through a black colour),
// blending by addition, and no depth or stencil written. Lit, the colour is
// the lighting's, and it must stay below a quarter of the frame's last step
// (litSpriteBrightness). The destination alpha still rises to 1 under a drawn
// black sprite; nothing in the show reads the frame's alpha back into colour
// (RTT clears to alpha 1 before drawing its source, no blend uses the
// destination alpha, and captured frames are RGB).
static bool blackSpritesAddNothing(float scale) {
    if (!state.skipBlackSprites) return false;
    for (GLenum capability : {GL_FOG, GL_COLOR_SUM, GL_STENCIL_TEST, GL_COLOR_LOGIC_OP}) {
        if (glIsEnabled(capability)) return false;
    }
    if (glIsEnabled(GL_LIGHTING)) {
        const double brightest = litSpriteBrightness(scale);
        if (brightest < 0.0 || brightest >= 1.0 / 1024.0) return false;
    }
    GLboolean depthWrites = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWrites);
    if (glIsEnabled(GL_DEPTH_TEST) && depthWrites) return false;
    GLint mode = 0;
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &mode);
    if (mode != GL_MODULATE) return false;
    GLint equation = 0;
    glGetIntegerv(GL_BLEND_EQUATION_RGB, &equation);
    return equation == GL_FUNC_ADD;
}

// The sprite list's corners (z = 0), in the order it draws them.
static constexpr float kSpriteCorners[4][2] = {{0.1f, 0.0f}, {0.0f, 0.0f}, {0.1f, 0.1f}, {0.0f, 0.1f}};

// The projection the sprites are culled against, with its largest entry: the
// largest a product's terms can be, with the model-view's, and rounding in
// GL's float steps stays a few parts in ten million of that.
struct ViewVolume {
    double projection[16] = {};
    double size = 0.0;
};

static ViewVolume currentViewVolume() {
    ViewVolume view;
    float p[16];
    glGetFloatv(GL_PROJECTION_MATRIX, p);
    for (int i = 0; i < 16; ++i) {
        view.projection[i] = p[i];
        view.size = std::max(view.size, std::fabs(view.projection[i]));
    }
    return view;
}

// Whether the sprite drawn under model-view m lies wholly beyond one side of
// the view volume: every corner past the same left, right, bottom or top
// clip plane, by a margin far above the rounding of GL's own float product,
// so GL clips all of it away and it adds nothing. (Sprites behind the eye
// have w < 0 and lie beyond a side plane too; the near and far planes are
// left out, as depth clamping could turn them off.)
static bool spriteOutsideView(const float m[16], const ViewVolume& view) {
    const double* projection = view.projection;
    unsigned beyondAll = 0x0Fu;
    for (const auto& corner : kSpriteCorners) {
        double eye[4], eyeSize = 0.0;
        for (int row = 0; row < 4; ++row) {
            eye[row] = double(m[row]) * corner[0] + double(m[4 + row]) * corner[1] + double(m[12 + row]);
            eyeSize += std::fabs(double(m[row]) * corner[0]) + std::fabs(double(m[4 + row]) * corner[1]) +
                       std::fabs(double(m[12 + row]));
        }
        double clip[4];
        for (int row : {0, 1, 3}) {
            clip[row] = projection[row] * eye[0] + projection[4 + row] * eye[1] + projection[8 + row] * eye[2] +
                        projection[12 + row] * eye[3];
        }
        const double w = clip[3];
        const double margin = 1e-5 * view.size * eyeSize;
        unsigned beyond = 0;
        if (clip[0] > w + margin) beyond |= 0x01;
        if (clip[0] < -w - margin) beyond |= 0x02;
        if (clip[1] > w + margin) beyond |= 0x04;
        if (clip[1] < -w - margin) beyond |= 0x08;
        beyondAll &= beyond;
        if (beyondAll == 0) return false;
    }
    return true;
}

void flareFxDraw(uint32_t localTimeMs) {
    const float d = flarePulse(localTimeMs);
    glPushMatrix();
    if (state.riseEnabled) glTranslatef(0.0f, flareRiseOffset(localTimeMs), 0.0f);
    glEnable(GL_TEXTURE_2D);
    glBlendFunc(GL_ONE, GL_ONE);
    glEnable(GL_BLEND);

    const float angleX = effects::sceneAngles.x;
    const float angleY = effects::sceneAngles.y;
    const float scale = state.spriteScale;
    const bool skipBlack = blackSpritesAddNothing(scale);
    state.blackSpritesSkipped = 0;
    state.spritesOutsideView = 0;
    const bool cullOutside = state.skipSpritesOutsideView && !state.billboardReadBack;
    const ViewVolume view = cullOutside ? currentViewVolume() : ViewVolume{};
    bool anyDrawn = false;
    float f = 0.25f;  // radius factor of the ring
    float g = 1.0f;   // turns of the ring's helix per turn of theta
    for (int k = 1; k <= 5; ++k) {
        glPushMatrix();
        glRotatef(angleX, 1.0f, 0.0f, 0.0f);
        glRotatef(static_cast<float>(k) * angleY * 0.2f, 0.0f, 1.0f, 0.0f);
        // The ring's matrix is read once; each sprite's billboard is computed
        // from it exactly as drawBillboard would read it back, including the
        // rounding that its translate and translate back leave behind.
        float ring[16] = {};
        if (!state.billboardReadBack) glGetFloatv(GL_MODELVIEW_MATRIX, ring);
        for (float theta = 0.0f; theta < 6.283184f; theta += 0.012566368f) {
            const float s = std::sin(theta);
            const float redGreen = d * s, blue = 0.25f * s;
            glColor3f(redGreen, redGreen, blue);
            const float x = 3.0f * f * std::cos(g * theta);
            const float y = 1.5f * theta - 3.0f;
            const float z = 3.0f * f * std::sin(g * theta);
            if (skipBlack && redGreen <= 0.0f && blue <= 0.0f) {
                // Clamped to black: the matrix takes the same steps, nothing is drawn.
                ++state.blackSpritesSkipped;
                if (state.billboardReadBack) {
                    glTranslatef(x, y, z);
                    glTranslatef(-x, -y, -z);
                } else {
                    translateMatrix(ring, x, y, z);
                    translateMatrix(ring, -x, -y, -z);
                }
            } else if (state.billboardReadBack) {
                drawBillboard(x, y, z, scale);
                anyDrawn = true;
            } else {
                float m[16];
                billboardMatrix(ring, x, y, z, scale, m);
                if (cullOutside && spriteOutsideView(m, view)) {
                    ++state.spritesOutsideView;
                } else {
                    glLoadMatrixf(m);
                    glCallList(state.flareQuadList);
                    anyDrawn = true;
                }
                translateMatrix(ring, x, y, z);
                translateMatrix(ring, -x, -y, -z);
            }
        }
        glPopMatrix();
        f -= 0.03f;
        g *= -1.5f;
    }

    glPopMatrix();
    // Every sprite's list leaves its last corner's texture coordinate current.
    if (!anyDrawn) glTexCoord2f(0.0f, 1.0f);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    turnSceneAfterFlares(localTimeMs);
}

void flareFxStep(uint32_t localTimeMs) {
    flarePulse(localTimeMs);
    turnSceneAfterFlares(localTimeMs);
}

void flareFxApplyCommands(uint32_t timeMs, effects::EffectCommandTable& commands) {
    for (int i = 0; i < effects::kCommandSlots; ++i) {
        if (commands.start[i] < timeMs && commands.end[i] > timeMs) {
            // Code 0 (anything truncating to 0) is the drift switch; others are ignored.
            if (std::trunc(commands.values[i][0]) == 0.0f) {
                state.riseEnabled = std::bit_cast<uint32_t>(commands.values[i][1]) == std::bit_cast<uint32_t>(1.0f);
                effects::reportCommandActed(commands, i, timeMs);
            }
        }
        if (!commands.used[i]) break;
    }
}

effects::CommandFacts flareFxCommandFacts(const float*, uint32_t, uint32_t, uint32_t) {
    effects::CommandFacts facts;
    facts.ranges.push_back({0, -0.99f, 0.99f, "command code (0, the drift switch, is the only one)"});
    return facts;
}

void parseThreeFloats(float* values, effects::ScriptStream& stream) {
    char word[1024];
    for (int i = 0; i < 3; ++i) {
        effects::readScriptWord(stream, word, sizeof word);
        values[i] = effects::scriptWordToFloat(word);
    }
}

}  // namespace overlay
