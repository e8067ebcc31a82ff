// A tiny software canvas for the sample-show generator: 8-bit pixels, top row
// first, 1 (grey) or 3 (RGB) channels, with the few drawing helpers the
// procedural pictures need. Everything is deterministic.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace sample {

// Components are meant to lie in 0..1; mix, scale and add never clamp, so values past 1 are
// clamped only when a pixel is stored.
struct Color {
    float r = 0, g = 0, b = 0;
};

inline Color mix(Color a, Color b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}
inline Color scale(Color a, float s) { return {a.r * s, a.g * s, a.b * s}; }
inline Color add(Color a, Color b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }

struct Canvas {
    int width = 0;
    int height = 0;
    int channels = 3;
    std::vector<uint8_t> pixels;

    Canvas(int w, int h, int c) : width(w), height(h), channels(c), pixels(static_cast<size_t>(w) * h * c, 0) {}

    // Clamps to 0..1 and rounds to nearest: 0.5 gives 0.5 * 255 + 0.5 = 128, and 1.2 clamps to
    // 255.
    static uint8_t toByte(float v) { return static_cast<uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); }

    void set(int x, int y, Color c) {
        // Writes outside the canvas are dropped, so shapes may be drawn partly off the edges.
        if (x < 0 || y < 0 || x >= width || y >= height) return;
        uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * channels];
        if (channels == 1) {
            p[0] = toByte(0.299f * c.r + 0.587f * c.g + 0.114f * c.b);
        } else {
            p[0] = toByte(c.r);
            p[1] = toByte(c.g);
            p[2] = toByte(c.b);
        }
    }
    void setGrey(int x, int y, float v) { set(x, y, {v, v, v}); }

    Color get(int x, int y) const {
        // Unlike set there is no bounds check here: x and y must lie inside the canvas.
        const uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * channels];
        if (channels == 1) return {p[0] / 255.0f, p[0] / 255.0f, p[0] / 255.0f};
        return {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f};
    }
    // Adds light (saturating), for glows and stars.
    void addLight(int x, int y, Color c) {
        // The check comes first because get does not check its bounds; set then clamps the sum to
        // 1, which is what makes the light saturate.
        if (x < 0 || y < 0 || x >= width || y >= height) return;
        set(x, y, add(get(x, y), c));
    }
};

// Deterministic pseudo-random numbers (xorshift32).
struct Random {
    uint32_t state;
    // xorshift keeps a zero state at zero forever, so a zero seed is replaced by a fixed non-zero
    // one.
    explicit Random(uint32_t seed) : state(seed ? seed : 0x9E3779B9u) {}
    uint32_t next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    // The top 24 bits divided by 2^24 give a float in [0, 1), exact within a float's 24-bit
    // mantissa.
    float unit() { return static_cast<float>(next() >> 8) / 16777216.0f; }
};

// Smooth value noise in [0, 1] from a lattice hash.
inline float hashLattice(int x, int y, uint32_t seed) {
    // Mixes the lattice coordinates and the seed by multiplying and xor-shifting; the low 16 bits
    // divided by 65535 give 0..1 inclusive.
    uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return static_cast<float>((h ^ (h >> 16)) & 0xFFFF) / 65535.0f;
}
inline float valueNoise(float x, float y, uint32_t seed) {
    int xi = static_cast<int>(std::floor(x)), yi = static_cast<int>(std::floor(y));
    float fx = x - xi, fy = y - yi;
    // The smoothstep fade 3t^2 - 2t^3 makes the slope zero at lattice points, and the four corner
    // hashes are then blended bilinearly.
    fx = fx * fx * (3 - 2 * fx);
    fy = fy * fy * (3 - 2 * fy);
    float a = hashLattice(xi, yi, seed), b = hashLattice(xi + 1, yi, seed);
    float c = hashLattice(xi, yi + 1, seed), d = hashLattice(xi + 1, yi + 1, seed);
    return (a + (b - a) * fx) + ((c + (d - c) * fx) - (a + (b - a) * fx)) * fy;
}
inline float fractalNoise(float x, float y, uint32_t seed, int octaves = 5) {
    // Each octave doubles the frequency and halves the weight, and dividing by the weight sum
    // keeps the result in 0..1; for example, five octaves have weights summing to 0.96875. The
    // octave seeds differ by 101 so the layers are not copies of each other.
    float sum = 0, amplitude = 0.5f, norm = 0;
    for (int i = 0; i < octaves; ++i) {
        sum += valueNoise(x, y, seed + static_cast<uint32_t>(i) * 101u) * amplitude;
        norm += amplitude;
        x *= 2.0f;
        y *= 2.0f;
        amplitude *= 0.5f;
    }
    return sum / norm;
}

inline float smoothstep(float e0, float e1, float x) {
    float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

}  // namespace sample
