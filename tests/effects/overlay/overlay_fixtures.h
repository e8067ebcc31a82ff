// Small fixtures shared by the overlay tests: a synthetic flare image, empty
// command tables, a script stream over a string, and GL state helpers.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "platform/gl.h"
#include "effects/effect.h"

namespace overlaytest {

// A 64 x 64 RGB glow: full white in the middle, falling to black at radius 32.
inline std::vector<uint8_t> syntheticFlareImage() {
    std::vector<uint8_t> image(64 * 64 * 3);
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            const float dx = static_cast<float>(x) - 31.5f, dy = static_cast<float>(y) - 31.5f;
            const float r = std::sqrt(dx * dx + dy * dy) / 32.0f;
            const uint8_t level = r >= 1.0f ? 0 : static_cast<uint8_t>(255.0f * (1.0f - r));
            for (int c = 0; c < 3; ++c) image[(y * 64 + x) * 3 + c] = level;
        }
    }
    return image;
}

inline std::unique_ptr<effects::EffectCommandTable> emptyCommands() {
    return std::make_unique<effects::EffectCommandTable>();
}

inline void addCommand(effects::EffectCommandTable& table, int slot, uint32_t start, uint32_t end, float code,
                       float a1, float a2 = 0.0f) {
    table.used[slot] = 1;
    table.start[slot] = start;
    table.end[slot] = end;
    table.values[slot][0] = code;
    table.values[slot][1] = a1;
    table.values[slot][2] = a2;
}

// A script stream reading the given text (the file closes with the holder).
struct ScriptText {
    explicit ScriptText(const char* text) {
        stream.file = std::tmpfile();
        std::fputs(text, stream.file);
        std::rewind(stream.file);
    }
    ~ScriptText() { std::fclose(stream.file); }
    effects::ScriptStream stream;
};

// The state every overlay test starts its drawing from.
inline void resetGlState(float grey = 0.0f) {
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glColor3f(1.0f, 1.0f, 1.0f);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(grey, grey, grey, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

inline int stackDepth(GLenum which) {
    GLint depth = 0;
    glGetIntegerv(which, &depth);
    return depth;
}

// The bounding box of pixels brighter than `threshold` in any channel (RGB, top row first).
struct Box {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    int count = 0;
    int width() const { return right - left + 1; }
    int height() const { return bottom - top + 1; }
};
inline Box litBox(const std::vector<uint8_t>& rgb, int width, int height, int threshold) {
    Box box;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
            if (p[0] <= threshold && p[1] <= threshold && p[2] <= threshold) continue;
            ++box.count;
            if (x < box.left) box.left = x;
            if (x > box.right) box.right = x;
            if (y < box.top) box.top = y;
            if (y > box.bottom) box.bottom = y;
        }
    }
    return box;
}

}  // namespace overlaytest
