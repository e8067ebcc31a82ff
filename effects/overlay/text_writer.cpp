// TextWriter: each of ten words is rendered once at load into a 256 x 256
// bitmap, sampled into flare particles stretched over the screen, and drawn in
// its one-second window as sprites that contract onto the word's shape.
#include "effects/overlay/text_writer.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/counted_alloc.h"
#include "core/diagnostics.h"
#include "core/settings.h"
#include "effects/overlay/flare_image.h"
#include "platform/gl.h"
#include "platform/text_raster.h"

namespace overlay {

// Load renders each word, flips it to top row first, samples it into screen-space particles with a
// centroid and frees the bitmap; it also builds the flare texture and a 25 x 25 sprite list. Each
// draw picks the word whose window holds the time and derives scale and brightness from the time
// left in that window. It rebuilds every particle's position from its home and the centroid, then
// stamps one additive sprite per particle. Step and rewind only set currentWord, which draw sets
// for itself. Everything shares the one file-level state, so load must run before any draw.
const char textWords[kTextWordCount][32] = {"morvane", "live at", "oz9",     "electronic", "signals",
                                            "right in", "to your", "brain", "future",     "now"};
const uint32_t textWordWindowStartMs[kTextWordCount] = {16500, 17500, 18500, 32500, 33500,
                                                        47000, 48000, 49000, 151000, 152000};

static TextWriterState state;

TextWriterState& textWriterState() { return state; }

static constexpr uint32_t kWordImageBytes = kWordImageSide * kWordImageSide * 4;  // 262144
static constexpr uint32_t kWordImageRowBytes = kWordImageSide * 4;

uint32_t textWordAt(uint32_t localTimeMs) {
    for (uint32_t i = 0; i < kTextWordCount; ++i) {
        const uint32_t start = textWordWindowStartMs[i];
        // Both ends are excluded: at 16500 and 17500 no word shows, while 16501 gives word 0 and
        // 17501 word 1. No two windows overlap, so the first match is the only one.
        if (start < localTimeMs && localTimeMs < start + 1000) return i;
    }
    return kNoTextWord;
}

WordFrame textWordFrame(uint32_t windowStartMs, uint32_t localTimeMs) {
    WordFrame frame;
    // Milliseconds left in the window: t = start + 1 gives 999 and t = start + 999 gives 1, so e
    // runs from 3.4975 down to 1.0025.
    frame.f = static_cast<float>(windowStartMs + 1000 - localTimeMs);
    frame.e = 1.0f + 0.0025f * frame.f;
    // The brightness swings with |cos(0.01 f)| under a ceiling that rises from about 0.60 at f =
    // 999 to about 0.90 at f = 1.
    frame.b = std::fabs(std::cos(0.01f * frame.f)) * (0.9f - 0.0003f * frame.f);
    return frame;
}

void sampleWordImage(const uint32_t* image, uint32_t screenWidth, uint32_t screenHeight, WordParticles& word) {
    const float width = static_cast<float>(screenWidth);
    const float height = static_cast<float>(screenHeight);
    word.count = 0;
    float sumX = 0.0f;
    float sumY = 0.0f;
    // Every second row and column gives 128 x 128 = 16384 candidate pixels, read top row first.
    for (uint32_t j = 0; j < kWordImageSide; j += 2) {
        for (uint32_t k = 0; k < kWordImageSide; k += 2) {
            if (image[j * kWordImageSide + k] == 0) continue;
            // Past capacity the loop keeps scanning but adds nothing, so only the first lit
            // samples in row order are kept, and the centroid covers just those.
            if (word.count == kWordParticleCapacity) continue;  // more than a word can normally yield
            WordParticle& p = word.particles[word.count];
            // 0.00390625 is 1/256, so column k lands at k/256 of the width: k = 128 on a 1920-wide
            // screen gives x = 960.
            p.homeX = static_cast<float>(k) * 0.00390625f * width;
            p.homeY = static_cast<float>(j) * 0.00390625f * height;
            p.currentX = p.homeX;
            p.currentY = p.homeY;
            sumX += p.homeX;
            sumY += p.homeY;
            ++word.count;
        }
    }
    // A word without a lit sample draws nothing, so its centroid is never used.
    if (word.count == 0) {
        word.centroidX = 0.0f;
        word.centroidY = 0.0f;
        return;
    }
    const float inverse = 1.0f / static_cast<float>(word.count);
    word.centroidX = sumX * inverse;
    word.centroidY = sumY * inverse;
}

// The text renderer gives a bottom-up bitmap; the sampling reads it top row first.
static void flipWordImage(uint32_t* image) {
    uint8_t* bytes = reinterpret_cast<uint8_t*>(image);
    uint8_t row[kWordImageRowBytes];
    // Rows r and 255 - r swap for every r below 128, through a 1024-byte row on the stack, so no
    // middle row is left over.
    for (uint32_t r = 0; r < kWordImageSide / 2; ++r) {
        uint8_t* a = bytes + r * kWordImageRowBytes;
        uint8_t* b = bytes + (kWordImageSide - 1 - r) * kWordImageRowBytes;
        std::memcpy(row, a, kWordImageRowBytes);
        std::memcpy(a, b, kWordImageRowBytes);
        std::memcpy(b, row, kWordImageRowBytes);
    }
}

void textWriterLoadFrom(const uint8_t* imageData, uint32_t imageSizeBytes) {
    glEnable(GL_TEXTURE_2D);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    state.textTexture = texture;
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Magnified texels are smoothed and minified ones take the nearest texel. defineFlareTexture
    // is called while this texture is bound.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    defineFlareTexture(imageData, imageSizeBytes);

    // Each word centred on column 128 with the top of its 52-pixel cell on row 182.
    uint32_t* images[kTextWordCount];
    bool fontWarned = false;
    for (uint32_t i = 0; i < kTextWordCount; ++i) {
        images[i] = static_cast<uint32_t*>(core::countedAlloc(kWordImageBytes));
        std::string error;
        if (!platform::renderTextToBitmap(128, 182, 52, textWords[i],
                                          static_cast<uint32_t>(std::strlen(textWords[i])), "VERDANA", images[i],
                                          kWordImageSide, kWordImageSide, error) &&
            !fontWarned) {
            core::warn("cannot render the TextWriter words: %s", error.c_str());
            fontWarned = true;
        }
        flipWordImage(images[i]);
    }
    if (!fontWarned) core::verbose("TextWriter words rendered with %s", platform::textRasterFontFile().c_str());
    platform::releaseTextRaster();  // no text is rendered after load

    state.textSpriteList = glGenLists(1);
    glNewList(state.textSpriteList, GL_COMPILE);
    glBegin(GL_TRIANGLE_STRIP);
    // A 25 x 25 quad from (0,0), whose texture coordinates cover the whole flare image once.
    glTexCoord2f(1.0f, 0.0f);
    glVertex2i(25, 0);
    glTexCoord2f(0.0f, 0.0f);
    glVertex2i(0, 0);
    glTexCoord2f(1.0f, 1.0f);
    glVertex2i(25, 25);
    glTexCoord2f(0.0f, 1.0f);
    glVertex2i(0, 25);
    glEnd();
    glEndList();

    // Homes are scaled by the screen size read here, so they keep the resolution that was current
    // at load.
    for (uint32_t i = 0; i < kTextWordCount; ++i) {
        sampleWordImage(images[i], core::appSettings.screenWidth, core::appSettings.screenHeight, state.words[i]);
    }
    for (uint32_t i = 0; i < kTextWordCount; ++i) core::countedFree(images[i], kWordImageBytes);
    state.currentWord = kNoTextWord;
}

void textWriterLoad() {
    uint32_t sizeBytes = 0;
    uint8_t* data = fetchFlareImage(sizeBytes);
    textWriterLoadFrom(data, sizeBytes);
    std::free(data);
}

void textWriterUnload() { deleteSprite(state.textTexture, state.textSpriteList); }

void textWriterPrepare() {
    glEnable(GL_TEXTURE_2D);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void textWriterStep(uint32_t localTimeMs) { state.currentWord = textWordAt(localTimeMs); }

void textWriterRewind() { state.currentWord = kNoTextWord; }

void textWriterDraw(uint32_t localTimeMs) {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Putting the bottom at the screen height and the top at 0 places the origin at the top left
    // with y pointing down, matching the particle coordinates.
    glOrtho(0.0, static_cast<double>(core::appSettings.screenWidth), static_cast<double>(core::appSettings.screenHeight),
            0.0, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();

    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    // GL_ONE, GL_ONE adds each sprite onto the frame, so overlapping flares brighten.
    glBlendFunc(GL_ONE, GL_ONE);
    glEnable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, state.textTexture);
    glFrontFace(GL_CW);

    state.currentWord = textWordAt(localTimeMs);
    if (state.currentWord == kNoTextWord) {
        glEnable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        return;
    }
    WordParticles& word = state.words[state.currentWord];
    const WordFrame frame = textWordFrame(textWordWindowStartMs[state.currentWord], localTimeMs);

    // The word contracts onto its shape: from 2.998 to 1.002 times each
    // particle's distance from the centroid.
    for (uint32_t i = 0; i < word.count; ++i) {
        WordParticle& p = word.particles[i];
        p.currentX = p.homeX + (p.homeX - word.centroidX) * frame.f * 0.002f;
        p.currentY = p.homeY + (p.homeY - word.centroidY) * frame.f * 0.002f;
    }

    // The scaled sprite is 25 e wide; moving it back by 10 e keeps the particle 10 e in from its
    // top-left corner at any scale.
    const float offset = 10.0f * frame.e;
    for (uint32_t i = 0; i < word.count; ++i) {
        const WordParticle& p = word.particles[i];
        glColor3f(frame.b, frame.b, frame.b);
        glPushMatrix();
        glTranslatef(p.currentX - offset, p.currentY - offset, 0.0f);
        glScalef(frame.e, frame.e, frame.e);
        glCallList(state.textSpriteList);
        glPopMatrix();
    }

    glEnable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
}

}  // namespace overlay
