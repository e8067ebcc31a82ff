// TextWriter: ten words that gather out of glowing particles in their windows.
#pragma once

#include <cstdint>

namespace overlay {

void textWriterDraw(uint32_t localTimeMs);
// The draw's state change alone: which word is showing.
void textWriterStep(uint32_t localTimeMs);
// No word showing, as at the start of the show.
void textWriterRewind();
void textWriterPrepare();
void textWriterLoad();
// Deletes the sprite texture and list load made.
void textWriterUnload();

// ---- State and steps, exposed for tests and benchmarks ----

inline constexpr uint32_t kTextWordCount = 10;
inline constexpr uint32_t kNoTextWord = 10;  // currentWord outside every window
inline constexpr uint32_t kWordParticleCapacity = 4000;
inline constexpr uint32_t kWordImageSide = 256;  // the rendered word: 256 x 256 32-bit pixels

// The words, and where each one's window of local time starts: word i is shown
// for windowStart < t < windowStart + 1000.
extern const char textWords[kTextWordCount][32];
extern const uint32_t textWordWindowStartMs[kTextWordCount];

// Screen pixels, origin top left: where the particle sits in the finished
// word, and where it is drawn this frame.
struct WordParticle {
    float homeX, homeY;
    float currentX, currentY;
};

struct WordParticles {
    WordParticle particles[kWordParticleCapacity];
    uint32_t count;
    float centroidX, centroidY;
};

struct TextWriterState {
    uint32_t textTexture = 0;
    uint32_t textSpriteList = 0;
    WordParticles words[kTextWordCount]{};
    uint32_t currentWord = kNoTextWord;
};

TextWriterState& textWriterState();

// load with the flare image given directly instead of fetched from the archive.
void textWriterLoadFrom(const uint8_t* imageData, uint32_t imageSizeBytes);

// The index of the word whose window holds t, or kNoTextWord.
uint32_t textWordAt(uint32_t localTimeMs);

// A word's frame in its window: f counts from 999 at the start down to 1,
// e is the sprite scale and b the brightness.
struct WordFrame {
    float f, e, b;
};
WordFrame textWordFrame(uint32_t windowStartMs, uint32_t localTimeMs);

// Turns a rendered word (256 x 256 pixels, top row first) into particles: every
// second pixel of every second row that is not 0, stretched over a screen of
// screenWidth x screenHeight, at most kWordParticleCapacity of them; and their centroid.
void sampleWordImage(const uint32_t* image, uint32_t screenWidth, uint32_t screenHeight, WordParticles& word);

}  // namespace overlay
