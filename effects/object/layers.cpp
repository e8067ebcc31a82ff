// The Object effect's picture layers. Each layer picture is an 800 x 600
// image in the top-left corner of a 1024 x 1024 file (texture coordinates
// (0, 0) to (0.78125, 0.5859375)); that rectangle is stretched over the whole
// screen with texel row 0 at the top. The composite multiplies the frame by
// the grey mask and adds the foreground: frame x mask + foreground.
#include "effects/object/layers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "core/diagnostics.h"
#include "core/progress.h"
#include "core/settings.h"
#include "assets/decode_ahead.h"
#include "assets/fetch.h"
#include "assets/image.h"
#include "assets/texture_upload.h"
#include "effects/object/scene_state.h"
#include "platform/gl.h"

namespace object {

LayerSet layerSets[kLayerSetCount];

// A missing picture uploads as one neutral texel: white for a mask (keeps the
// scene), black for a foreground or background (adds or shows nothing).
// Returns false, with the reason and no warning, when the picture cannot be
// fetched from the archive, so whole missing sets can be told in one line.
// The picture comes decoded from ahead when it is given.
static bool loadLayerTexture(uint32_t texture, const char* pattern, int setNumber, uint32_t format,
                             uint8_t emptyFill, std::string& name, std::string& fetchError,
                             assets::DecodeAhead* ahead, assets::TexelSummary* summary = nullptr) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, setNumber);
    name = text;
    assets::ImageData image;
    assets::TexelSummary decoded;
    const bool fetched = ahead ? ahead->take(text, image, fetchError, &decoded)
                               : assets::loadImageOrSayWhy(image, text, fetchError);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    // The wrap stays GL_REPEAT, as the summary's edges assume.
    assets::uploadImageLevel0(image, format, emptyFill, summary, &decoded);
    assets::freeImage(image);
    return fetched;
}

// The set's pictures in the order they are loaded: mask, foreground, background.
static constexpr const char* kLayerPictureFormats[3] = {"data\\layers\\MSK_layer_%d.jpg",
                                                        "data\\layers\\FG_layer_%d.jpg",
                                                        "data\\layers\\BG_layer_%d.jpg"};

std::vector<std::string> layerSetPictureNames(int setNumber) {
    std::vector<std::string> names;
    for (const char* format : kLayerPictureFormats) {
        char name[64];
        std::snprintf(name, sizeof name, format, setNumber);
        names.push_back(name);
    }
    return names;
}

// Loads the set; returns true when none of its pictures could be fetched
// (whySetMissing says why, the first picture's reason). Pictures missing from
// a set that has others are warned about one by one.
static bool loadLayerSetQuietlyIfMissing(LayerSet& set, int setNumber, std::string& whySetMissing,
                                         assets::DecodeAhead* ahead = nullptr) {
    GLuint names[3];
    glGenTextures(3, names);
    set.background = names[0];
    set.foreground = names[1];
    set.mask = names[2];
    std::string memberNames[3], errors[3];
    bool fetched[3];
    fetched[0] = loadLayerTexture(set.mask, kLayerPictureFormats[0], setNumber, GL_LUMINANCE, 255,
                                  memberNames[0], errors[0], ahead, &set.maskTexels);
    fetched[1] = loadLayerTexture(set.foreground, kLayerPictureFormats[1], setNumber, GL_RGB, 0,
                                  memberNames[1], errors[1], ahead, &set.foregroundTexels);
    fetched[2] = loadLayerTexture(set.background, kLayerPictureFormats[2], setNumber, GL_RGB, 0,
                                  memberNames[2], errors[2], ahead);
    core::loadProgress += 0.04f;
    core::pumpOneMessage();
    // Pictures a wrong password kept out are not missing: that has been said
    // once for all.
    const bool wholeSetMissing = !fetched[0] && !fetched[1] && !fetched[2];
    if (wholeSetMissing && !assets::lostToWrongPassword(memberNames[0].c_str())) {
        whySetMissing = errors[0];
        return true;
    }
    for (int k = 0; k < 3; ++k) {
        if (!fetched[k] && !assets::lostToWrongPassword(memberNames[k].c_str()))
            core::warn("%s: cannot read picture '%s': %s", core::archivePath().c_str(), memberNames[k].c_str(),
                       errors[k].c_str());
    }
    return false;
}

// "2-8 and 10-15", "3", "1, 4 and 6-7".
static std::string describeSetNumbers(const std::vector<int>& numbers) {
    std::vector<std::string> runs;
    for (size_t i = 0; i < numbers.size();) {
        size_t j = i;
        while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1) ++j;
        runs.push_back(j == i ? std::to_string(numbers[i])
                              : std::to_string(numbers[i]) + "-" + std::to_string(numbers[j]));
        i = j + 1;
    }
    std::string text;
    for (size_t k = 0; k < runs.size(); ++k) {
        if (k > 0) text += k + 1 == runs.size() ? " and " : ", ";
        text += runs[k];
    }
    return text;
}

void loadLayerSet(LayerSet& set, int setNumber) {
    std::string why;
    if (loadLayerSetQuietlyIfMissing(set, setNumber, why))
        core::warn("%s: layer set %d missing (%s); shows that never switch to it can ignore this",
                   core::archivePath().c_str(), setNumber, why.c_str());
}

void loadAllLayerSets() {
    // Sets whose pictures are all absent are told in one line per reason: a
    // show that uses one set should not read forty warnings about the others.
    std::vector<std::pair<std::string, std::vector<int>>> missingByReason;
    // The pictures are decoded on a second thread while the ones before are
    // uploaded and the loading screen repaints.
    std::vector<std::string> pictures;
    for (int n = 1; n <= 15; ++n) {
        if (!layerSetIsLoaded(uint32_t(n))) continue;
        for (std::string& name : layerSetPictureNames(n)) pictures.push_back(std::move(name));
    }
    assets::DecodeAhead ahead(std::move(pictures), 4, 1, /*colourWithAlpha=*/true);
    for (int n = 1; n <= 15; ++n) {
        if (!layerSetIsLoaded(uint32_t(n))) continue;
        std::string why;
        if (!loadLayerSetQuietlyIfMissing(layerSets[n], n, why, &ahead)) continue;
        auto it = std::find_if(missingByReason.begin(), missingByReason.end(),
                               [&](const auto& entry) { return entry.first == why; });
        if (it == missingByReason.end()) it = missingByReason.insert(missingByReason.end(), {why, {}});
        it->second.push_back(n);
    }
    for (const auto& [why, numbers] : missingByReason) {
        const bool one = numbers.size() == 1;
        // The usual reason reads best left out; any other is named.
        const std::string reason = why == "no such entry" ? "" : " (" + why + ")";
        core::warn("%s: layer set%s %s missing%s; shows that never switch to %s can ignore this",
                   core::archivePath().c_str(), one ? "" : "s", describeSetNumbers(numbers).c_str(),
                   reason.c_str(), one ? "it" : "them");
    }
}

static void releaseLayerSet(LayerSet& set) {
    const GLuint names[3] = {set.background, set.foreground, set.mask};
    if (names[0] || names[1] || names[2]) glDeleteTextures(3, names);
    set = LayerSet{};
}

void releaseAllLayerSets() {
    for (LayerSet& set : layerSets) releaseLayerSet(set);
}

uint32_t reloadChangedLayerSets(const effects::EntryChangedTest& changed) {
    uint32_t reloaded = 0;
    for (int n = 0; n < kLayerSetCount; ++n) {
        if (!layerSetIsLoaded(uint32_t(n))) continue;
        const std::vector<std::string> names = layerSetPictureNames(n);
        if (std::none_of(names.begin(), names.end(), changed)) continue;
        releaseLayerSet(layerSets[n]);
        loadLayerSet(layerSets[n], n);
        ++reloaded;
    }
    return reloaded;
}

// The picture's share of the texture: 800 x 600 of 1024 x 1024.
constexpr float kPictureS = 0.78125f;
constexpr float kPictureT = 0.5859375f;

// The picture rectangle over the whole screen, at z = -0.5 under identity matrices.
static void drawLayerQuad() {
    glBegin(GL_TRIANGLE_STRIP);
    glTexCoord2f(0.0f, 0.0f);
    glVertex3f(-1.0f, 1.0f, -0.5f);
    glTexCoord2f(kPictureS, 0.0f);
    glVertex3f(1.0f, 1.0f, -0.5f);
    glTexCoord2f(0.0f, kPictureT);
    glVertex3f(-1.0f, -1.0f, -0.5f);
    glTexCoord2f(kPictureS, kPictureT);
    glVertex3f(1.0f, -1.0f, -0.5f);
    glEnd();
}

// The texels the quad may sample where the pixel centres of a tile lie at
// the quad's own coordinates left..right, bottom..top: the bilinear pair
// around each centre's texture coordinate, one texel more each way for
// rounding.
struct TexelRect {
    int64_t x0, y0, x1, y1;
};
static TexelRect texelsUnder(double left, double right, double bottom, double top,
                             const assets::TexelSummary& texels) {
    const auto s = [&](double x) { return (x + 1.0) * 0.5 * kPictureS * texels.width - 0.5; };
    const auto t = [&](double y) { return (1.0 - y) * 0.5 * kPictureT * texels.height - 0.5; };
    // s grows to the right; t grows downwards.
    return {int64_t(std::floor(s(left))) - 1, int64_t(std::floor(t(top))) - 1, int64_t(std::floor(s(right))) + 2,
            int64_t(std::floor(t(bottom))) + 2};
}

LayerTiles planLayerTiles(const LayerSet& set, const float* trembleOffset) {
    LayerTiles plan;
    glGetIntegerv(GL_VIEWPORT, plan.viewport);
    const int width = plan.viewport[2], height = plan.viewport[3];
    if (width <= 0 || height <= 0 || (!set.maskTexels.known() && !set.foregroundTexels.known())) return plan;
    const bool backgroundBlends = glIsEnabled(GL_BLEND);
    const float dx = trembleOffset ? trembleOffset[0] : 0.0f, dy = trembleOffset ? trembleOffset[1] : 0.0f;
    const int t = LayerTiles::kTile;
    plan.columns = (width + t - 1) / t;
    plan.rows = (height + t - 1) / t;
    plan.passes.assign(size_t(plan.columns) * size_t(plan.rows), 0);
    const uint8_t every = LayerTiles::kBackground | LayerTiles::kMask | LayerTiles::kForeground;
    for (int row = 0; row < plan.rows; ++row) {
        for (int column = 0; column < plan.columns; ++column) {
            const int x0 = column * t, y0 = row * t;
            const int x1 = std::min(width, x0 + t), y1 = std::min(height, y0 + t);
            // The tile's pixel centres in the moved quad's own coordinates;
            // only where the quad covers all of them.
            const double left = 2.0 * (x0 + 0.5) / width - 1.0 - dx, right = 2.0 * (x1 - 0.5) / width - 1.0 - dx;
            const double bottom = 2.0 * (y0 + 0.5) / height - 1.0 - dy, top = 2.0 * (y1 - 0.5) / height - 1.0 - dy;
            const double edge = 1.0 - 1e-6;
            const bool covered = left > -edge && right < edge && bottom > -edge && top < edge;
            if (!covered) {
                plan.passes[size_t(row) * plan.columns + column] = every;
                continue;
            }
            // An unknown summary ranges over every value.
            uint8_t maskLow, maskHigh, foregroundLow, foregroundHigh;
            TexelRect r = texelsUnder(left, right, bottom, top, set.maskTexels);
            set.maskTexels.range(r.x0, r.y0, r.x1, r.y1, maskLow, maskHigh);
            r = texelsUnder(left, right, bottom, top, set.foregroundTexels);
            set.foregroundTexels.range(r.x0, r.y0, r.x1, r.y1, foregroundLow, foregroundHigh);
            uint8_t passes = every;
            if (maskLow == 255) passes &= ~LayerTiles::kMask;
            const bool foregroundBlack = foregroundHigh == 0;
            if (maskHigh == 0 && !foregroundBlack) passes &= ~LayerTiles::kBackground;
            if (foregroundBlack && !backgroundBlends) passes &= ~LayerTiles::kForeground;
            plan.passes[size_t(row) * plan.columns + column] = passes;
            if (passes != every) plan.whole = false;
        }
    }
    return plan;
}

// The quad over the tiles that draw `pass`, a scissored run of tiles at a
// time (inside any scissor the caller set); over everything without tiles.
static void drawLayerQuadOver(const LayerTiles* tiles, uint8_t pass) {
    if (!tiles || tiles->whole) {
        drawLayerQuad();
        return;
    }
    // The caller's scissor, put back afterwards.
    GLint box[4] = {};
    glGetIntegerv(GL_SCISSOR_BOX, box);
    const bool scissored = glIsEnabled(GL_SCISSOR_TEST);
    GLint limit[4] = {box[0], box[1], box[2], box[3]};
    if (!scissored) std::copy(tiles->viewport, tiles->viewport + 4, limit);
    glEnable(GL_SCISSOR_TEST);
    const int t = LayerTiles::kTile;
    for (int row = 0; row < tiles->rows; ++row) {
        const uint8_t* passes = &tiles->passes[size_t(row) * tiles->columns];
        for (int column = 0; column < tiles->columns;) {
            if (!(passes[column] & pass)) {
                ++column;
                continue;
            }
            int end = column;
            while (end < tiles->columns && (passes[end] & pass)) ++end;
            const int x0 = std::max(tiles->viewport[0] + column * t, limit[0]);
            const int y0 = std::max(tiles->viewport[1] + row * t, limit[1]);
            const int x1 = std::min({tiles->viewport[0] + end * t, tiles->viewport[0] + tiles->viewport[2],
                                     limit[0] + limit[2]});
            const int y1 = std::min({tiles->viewport[1] + (row + 1) * t, tiles->viewport[1] + tiles->viewport[3],
                                     limit[1] + limit[3]});
            if (x1 > x0 && y1 > y0) {
                glScissor(x0, y0, x1 - x0, y1 - y0);
                drawLayerQuad();
            }
            column = end;
        }
    }
    glScissor(box[0], box[1], box[2], box[3]);
    if (!scissored) glDisable(GL_SCISSOR_TEST);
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

void drawLayerBackground(uint32_t texture, const LayerTiles* tiles) {
    pushScreenMatrices();
    disableLitAndGenerated();
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    glColor3f(1.0f, 1.0f, 1.0f);
    // Blending is left as the caller set it.
    glBindTexture(GL_TEXTURE_2D, texture);
    drawLayerQuadOver(tiles, LayerTiles::kBackground);
    popScreenMatrices();
}

void drawLayerComposite(const LayerSet& set, const float* trembleOffset, const LayerTiles* tiles) {
    pushScreenMatrices();
    if (trembleOffset) glTranslatef(trembleOffset[0], trembleOffset[1], trembleOffset[2]);
    disableLitAndGenerated();
    glBlendFunc(GL_DST_COLOR, GL_ZERO);
    glEnable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    glColor3f(1.0f, 1.0f, 1.0f);
    glBindTexture(GL_TEXTURE_2D, set.mask);
    drawLayerQuadOver(tiles, LayerTiles::kMask);
    glBlendFunc(GL_ONE, GL_ONE);
    glBindTexture(GL_TEXTURE_2D, set.foreground);
    drawLayerQuadOver(tiles, LayerTiles::kForeground);
    popScreenMatrices();
}

}  // namespace object
