// Display lists and face ordering (placeholder until implemented).
#include "assets/display_lists.h"

namespace assets {

uint32_t objectDisplayLists[kObjectDisplayListCount];

void loadObjectFile(const char*) {}

uint32_t buildModelDisplayList(const char*) { return 0; }

void orderFacesByDistance(Model3ds&) {}

}  // namespace assets
