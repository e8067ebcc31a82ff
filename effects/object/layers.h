// The Object effect's picture layers: fourteen sets of background, foreground
// and mask textures, the background quad and the mask-and-foreground composite.
#pragma once

#include <cstdint>

namespace object {

struct LayerSet {
    uint32_t background = 0;
    uint32_t foreground = 0;
    uint32_t mask = 0;
};

inline constexpr int kLayerSetCount = 24;
extern LayerSet layerSets[kLayerSetCount];

void loadLayerSet(LayerSet& set, int setNumber);
// Loads sets 1..8 and 10..15 (the Object effect's load).
void loadAllLayerSets();
void drawLayerBackground(uint32_t texture);
// The tremble's jitter for this frame (three offsets, drawn by the Object
// frame's update), or null when the layers stand still.
void drawLayerComposite(const LayerSet& set, const float* trembleOffset = nullptr);

}  // namespace object
