// Layer sets (placeholder until implemented).
#include "effects/object/layers.h"

namespace object {

LayerSet layerSets[kLayerSetCount];

void loadLayerSet(LayerSet&, int) {}
void loadAllLayerSets() {}
void drawLayerBackground(uint32_t) {}
void drawLayerComposite(const LayerSet&) {}

}  // namespace object
