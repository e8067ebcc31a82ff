// The Object effect (placeholder until implemented).
#include "effects/object/object_effect.h"

namespace object {

void objectDraw(uint32_t) {}
void objectPrepare() {}
void objectLoad() {}
void objectUnload() {}
void objectApplyCommands(uint32_t, timeline::EffectCommandTable&) {}
void objectParseCommand(float*, timeline::ScriptStream&) {}

}  // namespace object
