// The fixed table of the ten effect types, searched in row order.
#pragma once

#include "effects/effect.h"

namespace timeline {

extern const effects::EffectType effectTypes[effects::kEffectTypeCount];

// The step of a type's draw (state changes without GL calls); noOperation
// for a draw that is no row's (the fades' steps are noOperation too).
effects::StepOp stepOperationFor(effects::DrawOp draw);

// Every effect's show state back to the start of the show (GL objects kept).
void rewindEffectStates();

// The row whose name equals typeName exactly (case-sensitive), or null.
const effects::EffectType* findEffectType(const char* typeName);

}  // namespace timeline
