// The overlay's line is rasterised with the show's own text renderer into a
// small texture each frame it is on (about a millisecond) and drawn with
// additive blending in a corner; all GL state is pushed and popped around it.
#include "app/authoring/overlay.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "core/show_options.h"
#include "core/settings.h"
#include "platform/gl.h"
#include "platform/text_raster.h"
#include "timeline/player.h"
#include "timeline/show_clock.h"

namespace app {

namespace {

constexpr uint32_t kTextWidth = 512;
constexpr uint32_t kLineRows = 32;
constexpr uint32_t kMaxLines = 8;
// 32 rows per line times 8 lines makes 256 rows, so the whole status and key list fits one 512 by
// 256 texture.
constexpr uint32_t kTextRows = kLineRows * kMaxLines;  // a power of two, as GL 1.1 textures must be
// The text's cell: smaller in a show narrower than the texture.
int32_t cellHeightFor(uint32_t showWidth) { return showWidth >= kTextWidth ? 22 : 16; }
// Characters that fit on a line: a monospaced advance is about 0.6 of the cell.
size_t charactersPerLine(uint32_t showWidth) {
    // Worked through: a 640-wide show uses 512 pixels with a 22 cell and a 13 advance, giving (512
    // - 12) / 13 = 38 characters; a 320-wide show gives (320 - 12) / 9 = 34; a show too narrow for
    // one advance past the margin still gets 1.
    const uint32_t usable = std::min(showWidth, kTextWidth);
    const uint32_t advance = static_cast<uint32_t>(cellHeightFor(showWidth)) * 6 / 10;
    return usable > 12 + advance ? (usable - 12) / advance : 1;
}

// The one state of the overlay for the run; resetOverlay replaces all of it with these defaults.
struct OverlayState {
    bool visible = false;
    uint32_t texture = 0;
    std::vector<uint32_t> pixels;
    // Frame rate: frames drawn since the last mark, over the time since it.
    std::chrono::steady_clock::time_point markTime = std::chrono::steady_clock::now();
    uint64_t framesSinceMark = 0;
    double framesPerSecond = 0.0;
    // Set when the renderer fails once; from then on nothing is drawn until resetOverlay.
    bool fontMissing = false;
    // -1 keeps the findings out of overlayText altogether; 0 still shows "0 findings".
    int32_t findings = -1;
    bool keysListed = false;  // F1: the keys under the status line
};

OverlayState overlay;

}  // namespace

void toggleOverlay(bool withKeys) {
    overlay.visible = !overlay.visible;
    // Turning the overlay off also overwrites keysListed, so the next toggle's argument alone
    // decides it.
    overlay.keysListed = withKeys;
}

const char* overlayKeyHelp() {
    return "Space pause  Left/Right 1 s  Shift 10 s  Home start  paused: . , one frame  F12 save frame  "
           "Tab timeline  C copy time  F11 full screen  Esc end";
}

bool overlayVisible() { return overlay.visible; }

void markOverlayFrameTime() {
    overlay.markTime = std::chrono::steady_clock::now();
    overlay.framesSinceMark = 0;
}

std::string overlayText(uint32_t showTimeMs, const char* entryName, uint32_t localTimeMs, double framesPerSecond,
                        bool paused, int32_t findings) {
    char line[200];
    // The local time is printed through a signed cast, so %+d gives it a sign; 12345 ms of show
    // time reads "12.345 s".
    std::snprintf(line, sizeof line, "%u.%03u s  %s %+d ms  %.1f fps%s", showTimeMs / 1000, showTimeMs % 1000,
                  entryName && entryName[0] ? entryName : "-", static_cast<int32_t>(localTimeMs), framesPerSecond,
                  paused ? "  paused" : "");
    std::string text = line;
    if (findings >= 0) text += "  " + std::to_string(findings) + (findings == 1 ? " finding" : " findings");
    return text;
}

std::vector<std::string> overlayLines(const std::string& text, uint32_t showWidth) {
    const size_t room = charactersPerLine(showWidth);
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        // The text is cut into parts at each double space, and parts are packed greedily onto
        // lines while the line plus two spaces plus the part still fits the room.
        const size_t gap = text.find("  ", at);
        std::string part = text.substr(at, gap == std::string::npos ? std::string::npos : gap - at);
        at = gap == std::string::npos ? text.size() : gap + 2;
        // A part longer than a line keeps room - 1 characters and ends in "~", so it is exactly
        // room long.
        if (part.size() > room) part = part.substr(0, room > 1 ? room - 1 : 0) + "~";
        if (!lines.empty() && lines.back().size() + 2 + part.size() <= room) {
            lines.back() += "  " + part;
        } else {
            lines.push_back(part);
        }
    }
    // Lines past the eighth are dropped; the texture has no rows for them.
    if (lines.size() > kMaxLines) lines.resize(kMaxLines);
    return lines;
}

void drawOverlayIfVisible() {
    // Frames are not counted while the overlay is off, under fixed-clock output or after a font
    // failure, so the frame rate covers only frames it drew.
    if (!overlay.visible || core::fixedClockOutput() || overlay.fontMissing) return;
    const auto now = std::chrono::steady_clock::now();
    ++overlay.framesSinceMark;
    const double seconds = std::chrono::duration<double>(now - overlay.markTime).count();
    // The rate is recomputed at most every half second: 30 frames over 0.5 s gives 60 fps.
    if (seconds >= 0.5) {
        overlay.framesPerSecond = static_cast<double>(overlay.framesSinceMark) / seconds;
        markOverlayFrameTime();
    }

    const effects::EffectInstance* entry = timeline::currentEntry;
    const uint32_t t = timeline::showTimeMs();
    // An entry without a draw shows as "-" at 0 ms.
    const std::string text = overlayText(t, entry && entry->draw ? entry->name : "",
                                         entry && entry->draw ? t - entry->start : 0, overlay.framesPerSecond,
                                         timeline::showClockPaused(), overlay.findings);
    const uint32_t showWidth = core::appSettings.screenWidth;
    std::vector<std::string> lines = overlayLines(text, showWidth);
    if (overlay.keysListed) {
        for (const std::string& line : overlayLines(overlayKeyHelp(), showWidth)) lines.push_back(line);
        // The key lines follow the status lines, so trimming to eight again drops keys first.
        if (lines.size() > kMaxLines) lines.resize(kMaxLines);
    }
    const int32_t cell = cellHeightFor(showWidth);
    // Every texel is cleared each frame; those left 0 add nothing under the additive blend below.
    overlay.pixels.assign(static_cast<size_t>(kTextWidth) * kTextRows, 0);
    std::vector<uint32_t> linePixels;
    for (size_t k = 0; k < lines.size(); ++k) {
        const std::string& line = lines[k];
        linePixels.assign(static_cast<size_t>(kTextWidth) * kLineRows, 0);
        std::string error;
        // The renderer centres the line on x: put the centre half an estimated
        // line width from the left.
        const int32_t estimatedWidth = static_cast<int32_t>(line.size()) * cell * 52 / 100;
        // For 40 characters at cell 22 the estimate is 40 * 22 * 52 / 100 = 457, so the centre is
        // min(256, 6 + 228) = 234; the clamp keeps the centre inside the texture's middle.
        const int32_t centreX = std::min<int32_t>(static_cast<int32_t>(kTextWidth / 2), 6 + estimatedWidth / 2);
        if (!platform::renderTextToBitmap(centreX, 4, cell, line.c_str(), static_cast<uint32_t>(line.size()),
                                          "DejaVu Sans Mono", linePixels.data(), kTextWidth, kLineRows, error)) {
            std::fprintf(stderr, "glimmerwake: warning: no overlay: %s\n", error.c_str());
            overlay.fontMissing = true;
            return;
        }
        // The bitmap's first row is its bottom row: the first line goes at the top.
        const size_t firstRow = (kMaxLines - 1 - k) * kLineRows;
        std::copy(linePixels.begin(), linePixels.end(), overlay.pixels.begin() + firstRow * kTextWidth);
    }

    // The unpack alignment is pixel-store client state, which glPushAttrib does not save, so it is
    // kept by hand and put back at the end.
    GLint unpackAlignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpackAlignment);
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    const double width = core::appSettings.screenWidth, height = core::appSettings.screenHeight;
    // One unit per pixel with the origin at the bottom left, so the window's top edge is at y =
    // height.
    glOrtho(0.0, width, 0.0, height, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glViewport(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));

    // The texture name is made once and kept; the image is uploaded again every frame.
    if (!overlay.texture) glGenTextures(1, &overlay.texture);
    glBindTexture(GL_TEXTURE_2D, overlay.texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kTextWidth, kTextRows, 0, GL_BGRA, GL_UNSIGNED_BYTE,
                 overlay.pixels.data());
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_LIGHTING);
    glDisable(GL_FOG);
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
    glEnable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);

    // A dark band first, so the text reads over any picture, then the text.
    const float top = static_cast<float>(height), bottom = top - static_cast<float>(kTextRows);
    // The band covers only the rows holding lines: three lines darken 96 rows, not all 256.
    const float bandBottom = top - static_cast<float>(kLineRows * lines.size());
    // The band stops at the show's width when the show is narrower than 512; the text quad is
    // always 512 wide.
    const float right = static_cast<float>(kTextWidth < width ? kTextWidth : width);
    glDisable(GL_TEXTURE_2D);
    // The destination is multiplied by the source alpha, keeping 35% of the picture's brightness
    // under the band.
    glBlendFunc(GL_ZERO, GL_SRC_ALPHA);
    glColor4f(0.0f, 0.0f, 0.0f, 0.35f);
    glRectf(0.0f, bandBottom, right, top);
    glEnable(GL_TEXTURE_2D);
    // The text adds its texels, tinted yellowish by the colour under MODULATE, onto the darkened
    // band.
    glBlendFunc(GL_ONE, GL_ONE);
    glColor4f(1.0f, 1.0f, 0.6f, 1.0f);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    // The bitmap's first row is its bottom row.
    glBegin(GL_TRIANGLE_STRIP);
    glTexCoord2f(0.0f, 0.0f);
    glVertex2f(0.0f, bottom);
    glTexCoord2f(1.0f, 0.0f);
    glVertex2f(static_cast<float>(kTextWidth), bottom);
    glTexCoord2f(0.0f, 1.0f);
    glVertex2f(0.0f, top);
    glTexCoord2f(1.0f, 1.0f);
    glVertex2f(static_cast<float>(kTextWidth), top);
    glEnd();

    // Matrices are popped in the reverse of the order they were pushed, then the attributes.
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glPopAttrib();
    glPixelStorei(GL_UNPACK_ALIGNMENT, unpackAlignment);
}

// The texture name goes back to 0, so the next draw generates a new one.
void resetOverlay() { overlay = OverlayState{}; }

void setOverlayFindings(int32_t findings) { overlay.findings = findings; }

}  // namespace app
