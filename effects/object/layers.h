// The Object effect's picture layers: fourteen sets of background, foreground
// and mask textures, the background quad and the mask-and-foreground composite.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "effects/effect.h"

namespace object {

struct LayerSet {
    uint32_t background = 0;
    uint32_t foreground = 0;
    uint32_t mask = 0;
};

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

void drawLayerBackground(uint32_t texture);
// The tremble's jitter for this frame (three offsets, drawn by the Object
// frame's update), or null when the layers stand still.
void drawLayerComposite(const LayerSet& set, const float* trembleOffset = nullptr);

}  // namespace object
