// The Object effect's load and unload. Its commands live in commands.cpp, its
// prepare and draw in drawing.cpp.
#include "effects/object/object_effect.h"

#include "assets/model3ds.h"
#include "effects/object/layers.h"
#include "effects/object/scene_state.h"

namespace object {

// Runs once, before the first frame of the show: the fourteen layer sets, and
// a fresh scene state and tremble sequence so every run starts alike.
void objectLoad() {
    resetObjectSceneState();
    resetTrembleRandom();
    loadAllLayerSets();
}

void objectRewind() {
    resetObjectSceneState();
    resetTrembleRandom();
}

// The kept meshes and the layer textures are the effect's; the FXLOADOBJ
// display lists belong to the mesh cache (assets/display_lists.h).
void objectUnload() {
    releaseAllLayerSets();
    assets::freeModel(assets::keptModel7);
    assets::freeModel(assets::keptModel6);
}

}  // namespace object
