// The Object effect's picture layers: fourteen sets of background, foreground
// and mask textures, the background quad and the mask-and-foreground composite.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "assets/texel_summary.h"
#include "effects/effect.h"

namespace object {

struct LayerSet {
    uint32_t background = 0;
    uint32_t foreground = 0;
    uint32_t mask = 0;
    // What the mask and foreground hold, recorded at upload; unknown for
    // textures made otherwise (then every pass is drawn whole).
    assets::TexelSummary maskTexels;
    assets::TexelSummary foregroundTexels;
};

// Which parts of the viewport each layer pass draws this frame. The viewport
// is cut into square tiles; where the composite's mask is white throughout a
// tile the mask pass changes nothing there, where the foreground is black it
// adds nothing, and where the mask is black it hides whatever was drawn
// before it (the background and the scene). A pass is drawn over the tiles
// that need it, under the scissor. The frame's alpha stays as drawing every
// pass leaves it: 1 wherever the background is drawn with blending off or
// the foreground is added, so the background is left out only where the
// foreground is added, and the foreground only where the background is drawn
// with blending off.
struct LayerTiles {
    static constexpr int kTile = 32;
    enum : uint8_t { kBackground = 1, kMask = 2, kForeground = 4 };
    int32_t viewport[4] = {};  // x, y, width, height
    int columns = 0;
    int rows = 0;
    std::vector<uint8_t> passes;  // per tile, bottom row first: the passes drawn there
    bool whole = true;            // every pass over every tile: no scissor needed
};
// The plan for this frame's background and composite, with the current
// viewport and blending (those the background is drawn with).
LayerTiles planLayerTiles(const LayerSet& set, const float* trembleOffset);

inline constexpr int kLayerSetCount = 24;
extern LayerSet layerSets[kLayerSetCount];

// The sets the effect's load loads: 1..8 and 10..15. Any other set has no
// pictures: the frame shows white where the layers would be.
inline bool layerSetIsLoaded(uint32_t setNumber) { return setNumber >= 1 && setNumber <= 15 && setNumber != 9; }
// The archive entries of one set's pictures.
std::vector<std::string> layerSetPictureNames(int setNumber);

// Loads one set; a set with none of its pictures in the archive is one warning.
void loadLayerSet(LayerSet& set, int setNumber);
// Loads sets 1..8 and 10..15 (the Object effect's load). Sets with none of
// their pictures in the archive are named together in one warning
// ("layer sets 2-8 and 10-15 missing; ..."); a set missing only some pictures
// gets one warning per picture.
void loadAllLayerSets();

// Loads again each loaded set one of whose pictures `changed` names, deleting
// its textures first (the Object effect's part-reload); returns how many.
uint32_t reloadChangedLayerSets(const effects::EntryChangedTest& changed);

// Deletes every layer texture and forgets the names (the effect's unload).
void releaseAllLayerSets();

// Without tiles, each pass covers the whole viewport.
void drawLayerBackground(uint32_t texture, const LayerTiles* tiles = nullptr);
// The tremble's jitter for this frame (three offsets, drawn by the Object
// frame's update), or null when the layers stand still.
void drawLayerComposite(const LayerSet& set, const float* trembleOffset = nullptr, const LayerTiles* tiles = nullptr);

}  // namespace object
