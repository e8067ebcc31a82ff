// The fixed table of the ten effect types, searched in row order.
#pragma once

#include "effects/effect.h"

namespace timeline {

extern const effects::EffectType effectTypes[effects::kEffectTypeCount];

// The row whose name equals typeName exactly (case-sensitive), or null.
const effects::EffectType* findEffectType(const char* typeName);

}  // namespace timeline
