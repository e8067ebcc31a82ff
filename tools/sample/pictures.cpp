/*
 * Draws the sample show's pictures pixel by pixel, into Canvas images or, for the flare, a raw RGB
 * byte buffer. Each layer set number picks a Theme. Its pattern chooses a background formula in
 * backgroundAt, and its window chooses a shape in windowOpacity. makeLayerMask writes that opacity
 * as grey. makeLayerForeground dims its frame by one minus the same opacity and lights a rim where
 * it is half, so mask and foreground line up pixel for pixel. Only the top-left 800 x 600 of each
 * 1024 x 1024 layer canvas is drawn.
 */
#include "tools/sample/pictures.h"

#include <array>
#include <cmath>

namespace sample {

namespace {

constexpr float kPi = 3.14159265358979f;

// Colours and shape selectors for one layer set; pattern and window are switch keys in
// backgroundAt and windowOpacity.
struct Theme {
    Color deep;    // background base
    Color glow;    // background highlight
    Color frame;   // foreground frame colour
    Color edge;    // glowing edge of the window
    int pattern;   // background pattern
    int window;    // mask shape
};

// One theme per layer set number 0..23 (sets 0, 9 and 16..23 are never loaded).
Theme themeFor(int set) {
    static const std::array<Theme, 16> themes = {{
        {{0.02f, 0.02f, 0.05f}, {0.3f, 0.3f, 0.6f}, {0.2f, 0.2f, 0.3f}, {0.5f, 0.6f, 1.0f}, 0, 0},
        {{0.01f, 0.02f, 0.08f}, {0.2f, 0.5f, 0.9f}, {0.10f, 0.16f, 0.30f}, {0.4f, 0.8f, 1.0f}, 0, 0},
        {{0.08f, 0.01f, 0.06f}, {0.9f, 0.3f, 0.6f}, {0.25f, 0.06f, 0.18f}, {1.0f, 0.5f, 0.8f}, 1, 1},
        {{0.02f, 0.05f, 0.02f}, {0.3f, 0.9f, 0.5f}, {0.05f, 0.2f, 0.1f}, {0.5f, 1.0f, 0.6f}, 2, 2},
        {{0.06f, 0.03f, 0.01f}, {1.0f, 0.6f, 0.2f}, {0.3f, 0.15f, 0.05f}, {1.0f, 0.8f, 0.4f}, 3, 3},
        {{0.01f, 0.03f, 0.06f}, {0.3f, 0.7f, 0.8f}, {0.05f, 0.15f, 0.2f}, {0.6f, 0.9f, 1.0f}, 4, 4},
        {{0.05f, 0.01f, 0.08f}, {0.6f, 0.3f, 1.0f}, {0.15f, 0.05f, 0.3f}, {0.8f, 0.6f, 1.0f}, 5, 5},
        {{0.00f, 0.00f, 0.02f}, {0.5f, 0.5f, 0.7f}, {0.12f, 0.12f, 0.18f}, {0.9f, 0.9f, 1.0f}, 0, 6},
        {{0.06f, 0.00f, 0.00f}, {1.0f, 0.2f, 0.1f}, {0.3f, 0.05f, 0.02f}, {1.0f, 0.5f, 0.3f}, 1, 7},
        {{0.02f, 0.02f, 0.02f}, {0.5f, 0.5f, 0.5f}, {0.2f, 0.2f, 0.2f}, {0.8f, 0.8f, 0.8f}, 0, 0},
        {{0.00f, 0.04f, 0.05f}, {0.1f, 0.9f, 0.8f}, {0.02f, 0.18f, 0.2f}, {0.4f, 1.0f, 0.9f}, 2, 1},
        {{0.04f, 0.04f, 0.00f}, {0.9f, 0.8f, 0.2f}, {0.2f, 0.18f, 0.04f}, {1.0f, 0.95f, 0.5f}, 3, 2},
        {{0.03f, 0.00f, 0.05f}, {0.8f, 0.2f, 0.9f}, {0.2f, 0.04f, 0.25f}, {1.0f, 0.5f, 1.0f}, 4, 3},
        {{0.00f, 0.02f, 0.06f}, {0.2f, 0.4f, 1.0f}, {0.05f, 0.1f, 0.3f}, {0.5f, 0.7f, 1.0f}, 5, 4},
        {{0.05f, 0.02f, 0.00f}, {0.9f, 0.5f, 0.1f}, {0.25f, 0.12f, 0.02f}, {1.0f, 0.7f, 0.3f}, 2, 5},
        {{0.01f, 0.01f, 0.03f}, {0.7f, 0.7f, 0.9f}, {0.15f, 0.15f, 0.2f}, {1.0f, 1.0f, 1.0f}, 3, 6},
    }};
    // The modulo keeps any set number inside the 16-entry table: set 18 gives 18 % 16 = 2, the
    // same theme as set 2.
    return themes[static_cast<size_t>(set) % themes.size()];
}

// How much of the scene shows through at (x, y) of the 800 x 600 picture: 1 inside the window.
float windowOpacity(int shape, float x, float y) {
    const float cx = 400.0f, cy = 300.0f;
    const float dx = x - cx, dy = y - cy;
    switch (shape) {
        case 0: {  // full view with a soft vignette
            // Takes the larger of the two edge-normalised distances, so the fade follows the
            // picture's rectangle: e reaches 0.97 at |dx| = 388, within 12 px of the left and
            // right edges.
            float e = std::max(std::fabs(dx) / 400.0f, std::fabs(dy) / 300.0f);
            return 1.0f - smoothstep(0.86f, 0.97f, e);
        }
        case 1: {  // round port
            float r = std::sqrt(dx * dx + dy * dy);
            return 1.0f - smoothstep(262.0f, 270.0f, r);
        }
        case 2: {  // letterbox
            return 1.0f - smoothstep(205.0f, 212.0f, std::fabs(dy));
        }
        case 3: {  // rounded rectangle
            float qx = std::max(std::fabs(dx) - 290.0f, 0.0f), qy = std::max(std::fabs(dy) - 190.0f, 0.0f);
            float d = std::sqrt(qx * qx + qy * qy);
            return 1.0f - smoothstep(50.0f, 57.0f, d);
        }
        case 4: {  // hexagon
            float ax = std::fabs(dx), ay = std::fabs(dy);
            // Flat top and bottom at |dy| = 250, slanted sides at 30 degrees; on the centre row
            // the hexagon reaches |dx| = 250 / 0.866, about 289 px.
            float d = std::max(ax * 0.866025f + ay * 0.5f, ay);
            return 1.0f - smoothstep(250.0f, 257.0f, d);
        }
        case 5: {  // ellipse lens
            float e = std::sqrt((dx / 360.0f) * (dx / 360.0f) + (dy / 250.0f) * (dy / 250.0f));
            return 1.0f - smoothstep(0.97f, 1.0f, e);
        }
        case 6: {  // binocular
            // Two circles centred 150 px either side of the middle (x = 250 and 550); taking the
            // nearer centre gives their union.
            float r1 = std::sqrt((dx + 150) * (dx + 150) + dy * dy), r2 = std::sqrt((dx - 150) * (dx - 150) + dy * dy);
            return 1.0f - smoothstep(205.0f, 212.0f, std::min(r1, r2));
        }
        // Shape 7, used by set 8, and any other value land here.
        default: {  // diamond
            float d = std::fabs(dx) / 380.0f + std::fabs(dy) / 290.0f;
            return 1.0f - smoothstep(0.96f, 0.99f, d);
        }
    }
}

Color backgroundAt(const Theme& th, int set, float x, float y, Random& rnd) {
    const float u = x / 800.0f, v = y / 600.0f;
    // Multiplies by 7919 so each set samples its own noise field.
    const uint32_t seed = static_cast<uint32_t>(set) * 7919u;
    switch (th.pattern) {
        case 0: {  // deep-space gradient with nebula
            float n = fractalNoise(u * 4, v * 3, seed);
            Color c = mix(th.deep, scale(th.glow, 0.35f), std::pow(n, 2.2f) * 1.4f);
            // rnd is drawn from once per pixel here and in the aurora case, so the stars'
            // positions depend on the pixel order of makeLayerBackground's loops.
            if (rnd.next() % 900 == 0) c = add(c, scale(th.edge, 0.5f + rnd.unit() * 0.5f));
            return c;
        }
        case 1: {  // plasma
            float p = std::sin(u * 11.0f + set) + std::sin(v * 9.0f - set * 0.5f) +
                      std::sin((u + v) * 7.0f) + std::sin(std::sqrt((u - 0.5f) * (u - 0.5f) + (v - 0.5f) * (v - 0.5f)) * 18.0f);
            // The four sines sum to between -4 and 4, so t lies in 0..1 and the blend weight t * t
            // * 0.8 in 0..0.8.
            float t = 0.5f + 0.125f * p;
            return mix(th.deep, th.glow, t * t * 0.8f);
        }
        case 2: {  // perspective grid floor under a glowing horizon
            const float horizon = 0.55f;
            if (v < horizon) {
                float sky = (horizon - v) / horizon;
                Color c = mix(scale(th.glow, 0.5f), th.deep, std::sqrt(sky));
                float sun = std::sqrt((u - 0.5f) * (u - 0.5f) * 1.8f + (v - 0.42f) * (v - 0.42f));
                // The +10 keeps fmod's argument positive below the sun's centre, where 0.42 - v
                // goes negative; each 20-pixel period (2 / 60 of the height) loses a 5-pixel dark
                // slice.
                if (sun < 0.16f && std::fmod((0.42f - v) * 60.0f + 10.0f, 2.0f) > 0.5f) c = add(c, scale(th.edge, 0.8f));
                return c;
            }
            float depth = (v - horizon) / (1.0f - horizon);
            // z grows towards the horizon, capped at 50 by the 0.02 floor so the division stays
            // finite at depth 0.
            float z = 1.0f / std::max(depth, 0.02f);
            float gx = (u - 0.5f) * z * 4.0f, gz = z * 2.0f;
            // fabs before fmod keeps the left half a mirror of the right, since fmod of a negative
            // value is negative. The 8 / z term makes lines thinner as they recede.
            float line = std::max(1.0f - std::fabs(std::fmod(std::fabs(gx), 1.0f) - 0.5f) * 2.0f * 8.0f / z,
                                  1.0f - std::fabs(std::fmod(gz, 1.0f) - 0.5f) * 2.0f * 8.0f / z);
            // Keeps only the top 0.4 of the line profile and stretches it back to 0..1; the depth
            // factor fades lines out over the half of the floor nearest the horizon.
            line = std::clamp(line - 0.6f, 0.0f, 0.4f) * 2.5f;
            return add(scale(th.deep, 1.5f), scale(th.glow, line * std::min(depth * 2.0f, 1.0f)));
        }
        case 3: {  // concentric rings
            // 1.78 is about (800 / 600) squared, which makes the rings round in pixels rather than
            // stretched with the picture.
            float r = std::sqrt((u - 0.5f) * (u - 0.5f) * 1.78f + (v - 0.5f) * (v - 0.5f));
            float ring = 0.5f + 0.5f * std::cos(r * 70.0f - fractalNoise(u * 3, v * 3, seed) * 6.0f);
            return mix(th.deep, th.glow, ring * (1.0f - std::min(r * 1.6f, 1.0f)) * 0.7f);
        }
        case 4: {  // aurora bands
            float wave = v - 0.35f - 0.08f * std::sin(u * 9.0f + set) - 0.05f * fractalNoise(u * 5, 0.5f, seed);
            // A Gaussian across a wavy line near v = 0.35: at 0.1 from it the band weight is
            // exp(-0.9), about 0.41.
            float band = std::exp(-wave * wave * 90.0f);
            Color c = mix(th.deep, th.glow, band * (0.6f + 0.4f * fractalNoise(u * 30, v * 4, seed)));
            if (rnd.next() % 1400 == 0) c = add(c, scale(th.edge, 0.6f));
            return c;
        }
        default: {  // diagonal stripes with noise
            // 1.33 is the picture's 800 / 600 aspect ratio, so the stripes run at 45 degrees in
            // pixels.
            float s = std::sin((u * 1.33f + v) * 40.0f) * 0.5f + 0.5f;
            float n = fractalNoise(u * 6, v * 6, seed);
            return mix(th.deep, th.glow, s * s * 0.35f + n * 0.25f);
        }
    }
}

}  // namespace

Canvas makeLayerBackground(int setNumber) {
    Canvas c(kLayerImageSize, kLayerImageSize, 3);
    const Theme th = themeFor(setNumber);
    // Rows are filled top to bottom and left to right, and backgroundAt draws from rnd per pixel,
    // so reordering these loops moves the stars.
    Random rnd(0xB6000000u + static_cast<uint32_t>(setNumber));
    for (int y = 0; y < kPictureHeight; ++y)
        for (int x = 0; x < kPictureWidth; ++x) c.set(x, y, backgroundAt(th, setNumber, static_cast<float>(x), static_cast<float>(y), rnd));
    return c;
}

Canvas makeLayerMask(int setNumber) {
    Canvas c(kLayerImageSize, kLayerImageSize, 1);
    const Theme th = themeFor(setNumber);
    for (int y = 0; y < kPictureHeight; ++y)
        for (int x = 0; x < kPictureWidth; ++x)
            c.setGrey(x, y, windowOpacity(th.window, static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f));
    return c;
}

Canvas makeLayerForeground(int setNumber) {
    Canvas c(kLayerImageSize, kLayerImageSize, 3);
    const Theme th = themeFor(setNumber);
    const uint32_t seed = 0xF0000000u + static_cast<uint32_t>(setNumber);
    for (int y = 0; y < kPictureHeight; ++y) {
        for (int x = 0; x < kPictureWidth; ++x) {
            const float fx = static_cast<float>(x) + 0.5f, fy = static_cast<float>(y) + 0.5f;
            const float open = windowOpacity(th.window, fx, fy);
            // Brushed-metal frame where the window is closed, a glowing rim at its edge.
            float grain = 0.75f + 0.25f * fractalNoise(fx / 300.0f, fy / 6.0f, seed, 4);
            // 1.0 at the top row, falling to 0.6 at the bottom.
            float shade = 0.6f + 0.4f * (1.0f - fy / 600.0f);
            // Fully open pixels get no frame and, with rim 0 at open = 1, come out black.
            Color frame = scale(th.frame, grain * shade * (1.0f - open));
            // 4 * o * (1 - o) is 0 at o = 0 or 1 and peaks at 1 when o = 0.5.
            float rim = open * (1.0f - open) * 4.0f;  // 1 at the half-open edge
            Color color = add(frame, scale(th.edge, rim * 0.9f));
            // A few rivets along the top and bottom of the frame.
            if ((y % 560 > 14 && y % 560 < 26) && (x % 80 > 36 && x % 80 < 46) && open < 0.05f) color = add(color, scale(th.edge, 0.35f));
            c.set(x, y, color);
        }
    }
    return c;
}

Canvas makeLoadingPicture() {
    Canvas c(kLayerImageSize, kLayerImageSize, 1);
    for (int y = 0; y < kPictureHeight; ++y) {
        for (int x = 0; x < kPictureWidth; ++x) {
            // Centred at (400, 270) with 300 px as unit radius, so the rings below sit at about
            // 75, 126 and 174 px.
            const float dx = (static_cast<float>(x) - 400.0f) / 300.0f, dy = (static_cast<float>(y) - 270.0f) / 300.0f;
            const float r = std::sqrt(dx * dx + dy * dy), a = std::atan2(dy, dx);
            float v = 0.06f + 0.08f * fractalNoise(static_cast<float>(x) / 90.0f, static_cast<float>(y) / 90.0f, 77u);
            // A ringed emblem: three rings and twelve spokes, brightest near the centre.
            for (float ring : {0.25f, 0.42f, 0.58f}) v += 0.7f * std::exp(-(r - ring) * (r - ring) * 3000.0f);
            // |cos(6a)| peaks every 30 degrees, giving twelve spokes; the power 40 narrows them,
            // and the two smoothsteps confine them between r about 0.25 and 0.62.
            float spoke = std::pow(std::fabs(std::cos(a * 6.0f)), 40.0f) * smoothstep(0.25f, 0.3f, r) * (1.0f - smoothstep(0.5f, 0.62f, r));
            v += 0.45f * spoke + 0.5f * std::exp(-r * r * 60.0f);
            c.setGrey(x, y, v);
        }
    }
    return c;
}

Canvas makeMenuPicture() {
    Canvas c(512, 359, 3);
    const Color deep{0.02f, 0.02f, 0.07f}, glow{0.35f, 0.55f, 1.0f}, warm{1.0f, 0.55f, 0.25f};
    for (int y = 0; y < 359; ++y) {
        for (int x = 0; x < 512; ++x) {
            const float u = static_cast<float>(x) / 512.0f, v = static_cast<float>(y) / 359.0f;
            // 1.43 is about 512 / 359, so distances are round in pixels.
            const float dx = (u - 0.5f) * 1.43f, dy = v - 0.45f;
            const float r = std::sqrt(dx * dx + dy * dy);
            Color col = mix(deep, scale(glow, 0.3f), fractalNoise(u * 5, v * 4, 31u) * (1.0f - v * 0.6f));
            for (float ring : {0.12f, 0.2f, 0.28f}) col = add(col, scale(glow, std::exp(-(r - ring) * (r - ring) * 9000.0f)));
            col = add(col, scale(warm, std::exp(-r * r * 120.0f) * 0.9f));
            // Two thin horizon lines across the lower part.
            col = add(col, scale(glow, std::exp(-(v - 0.82f) * (v - 0.82f) * 40000.0f) * 0.6f));
            c.set(x, y, col);
        }
    }
    return c;
}

// Kind 0 is marble, 1 circuit tiles, any other value the checker.
Canvas makeMeshTexture(int kind) {
    Canvas c(256, 256, 3);
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            const float u = static_cast<float>(x) / 256.0f, v = static_cast<float>(y) / 256.0f;
            Color col;
            if (kind == 0) {  // marble
                float n = fractalNoise(u * 4, v * 4, 5u);
                float s = 0.5f + 0.5f * std::sin((u * 6 + n * 5) * kPi);
                col = mix(Color{0.25f, 0.28f, 0.4f}, Color{0.95f, 0.95f, 1.0f}, std::pow(s, 0.6f));
            } else if (kind == 1) {  // circuit tiles
                // Three-pixel lines every 32 px split the texture into 8 x 8 tiles.
                bool line = (x % 32 < 3) || (y % 32 < 3);
                float n = fractalNoise(u * 8, v * 8, 9u);
                col = line ? Color{0.9f, 0.7f, 0.2f} : mix(Color{0.05f, 0.2f, 0.1f}, Color{0.1f, 0.5f, 0.3f}, n);
            } else {  // warm checker
                bool odd = ((x / 32) + (y / 32)) % 2;
                col = odd ? Color{0.9f, 0.45f, 0.2f} : Color{0.3f, 0.08f, 0.15f};
                col = scale(col, 0.8f + 0.2f * fractalNoise(u * 16, v * 16, 13u));
            }
            c.set(x, y, col);
        }
    }
    return c;
}

std::vector<uint8_t> makeFlareImage() {
    std::vector<uint8_t> rgb(64 * 64 * 3);
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            // Centring on 31.5 makes the 64 pixels symmetric; r = 1 at the inscribed circle.
            const float dx = (static_cast<float>(x) - 31.5f) / 32.0f, dy = (static_cast<float>(y) - 31.5f) / 32.0f;
            const float r = std::sqrt(dx * dx + dy * dy);
            float core = std::exp(-r * r * 18.0f);
            float halo = std::max(0.0f, 1.0f - r) * 0.35f;
            // A horizontal and a vertical streak, each about 1/14 of the radius wide, fading
            // towards the sprite's edges.
            float rays = std::pow(std::max(0.0f, 1.0f - std::fabs(dx) * 14.0f), 2.0f) * std::max(0.0f, 1.0f - std::fabs(dy)) * 0.3f +
                         std::pow(std::max(0.0f, 1.0f - std::fabs(dy) * 14.0f), 2.0f) * std::max(0.0f, 1.0f - std::fabs(dx)) * 0.3f;
            float v = std::min(1.0f, core + halo * halo + rays);
            if (r >= 1.0f) v = 0.0f;  // the sprite's edge must be black: it is drawn additively
            uint8_t* p = &rgb[(static_cast<size_t>(y) * 64 + x) * 3];
            p[0] = Canvas::toByte(v);
            p[1] = Canvas::toByte(v * 0.85f);
            // Blue adds core, so the centre comes out white while the halo stays warm.
            p[2] = Canvas::toByte(v * 0.6f + core * 0.4f);
        }
    }
    return rgb;
}

}  // namespace sample
