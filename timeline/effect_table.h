// The effect types built into the program: one row per type holding all its
// operations, searched in row order. Adding a type is adding its row here.
#pragma once

#include <span>

#include "effects/effect.h"
#include "effects/object/object_effect.h"
#include "effects/overlay/fades.h"
#include "effects/overlay/flare_fx.h"
#include "effects/overlay/rtt.h"
#include "effects/overlay/text_writer.h"

namespace timeline {

// Slot order: draw, prepare, load, unload, applyCommands, parseCommand, then
// step and rewind. No two rows share a draw: the load and unload walks tell
// types apart by it. Null's draw is the only noOperation one.
inline constexpr effects::EffectType effectTypes[] = {
    {"Null", effects::noOperation, effects::noOperation, effects::noOperation, effects::noOperation,
     effects::noOperation, effects::noOperation, effects::noOperation, effects::noOperation},
    {"Flash", overlay::flashDraw, effects::noOperation, effects::noOperation, effects::noOperation,
     effects::noOperation, effects::noOperation, effects::noOperation, effects::noOperation},
    {"FadeFromWhite", overlay::fadeFromWhiteDraw, effects::noOperation, effects::noOperation, effects::noOperation,
     effects::noOperation, effects::noOperation, effects::noOperation, effects::noOperation},
    {"FadeToWhite", overlay::fadeToWhiteDraw, effects::noOperation, effects::noOperation, effects::noOperation,
     effects::noOperation, effects::noOperation, effects::noOperation, effects::noOperation},
    {"FadeFromBlack", overlay::fadeFromBlackDraw, effects::noOperation, effects::noOperation, effects::noOperation,
     effects::noOperation, effects::noOperation, effects::noOperation, effects::noOperation},
    {"FadeToBlack", overlay::fadeToBlackDraw, effects::noOperation, effects::noOperation, effects::noOperation,
     effects::noOperation, effects::noOperation, effects::noOperation, effects::noOperation},
    {"Object", object::objectDraw, object::objectPrepare, object::objectLoad, object::objectUnload,
     object::objectApplyCommands, object::objectParseCommand, object::objectStep, object::objectRewind},
    {"FlareFX", overlay::flareFxDraw, overlay::flareFxPrepare, overlay::flareFxLoad, overlay::flareFxUnload,
     overlay::flareFxApplyCommands, overlay::parseThreeFloats, overlay::flareFxStep, overlay::flareFxRewind},
    {"TextWriter", overlay::textWriterDraw, overlay::textWriterPrepare, overlay::textWriterLoad,
     overlay::textWriterUnload, effects::noOperation, effects::noOperation, overlay::textWriterStep,
     overlay::textWriterRewind},
    {"RTT", overlay::rttDraw, effects::noOperation, overlay::rttLoad, overlay::rttUnload, overlay::rttApplyCommands,
     overlay::parseThreeFloats, overlay::rttStep, effects::noOperation},
};

// The rows findEffectType and rewindShow search (and so the script parser,
// the registry and seeking): effectTypes, unless a test has put other rows in
// their place with useEffectTypeRows.
std::span<const effects::EffectType> effectTypeRows();

// Test seam: search `rows` (e.g. a copy of effectTypes with a test type's row
// added) until called again with effectTypes. The rows must outlive every
// entry made from them.
void useEffectTypeRows(std::span<const effects::EffectType> rows);

// The row whose name equals typeName exactly (case-sensitive), or null.
const effects::EffectType* findEffectType(const char* typeName);

}  // namespace timeline
