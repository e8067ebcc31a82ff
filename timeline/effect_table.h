// The fixed table of the ten effect types, searched in row order.
#pragma once

#include "timeline/effect.h"

namespace timeline {

extern const EffectType effectTypes[kEffectTypeCount];

// The row whose name equals typeName exactly (case-sensitive), or null.
const EffectType* findEffectType(const char* typeName);

}  // namespace timeline
