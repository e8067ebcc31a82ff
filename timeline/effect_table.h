// The effect types built into the program: one row per type holding all its
// operations, searched in row order. Adding a type is adding its row here.
#pragma once

#include <span>

#include "effects/effect.h"
#include "effects/object/layers.h"
#include "effects/object/object_effect.h"
#include "effects/overlay/fades.h"
#include "effects/overlay/flare_fx.h"
#include "effects/overlay/flare_image.h"
#include "effects/overlay/rtt.h"
#include "effects/overlay/text_writer.h"

namespace timeline {

// Slot order: draw, prepare, load, unload, applyCommands, parseCommand, then
// step and rewind, then the checker's facts: tone, commandFacts, loadAssets,
// commandNames, then what a reload under --watch may use: reloadChanged.
// No two rows share a draw: the load and unload walks tell types apart by it. Null's draw is the only noOperation one.
inline constexpr effects::EffectType effectTypes[] = {
    {"Null", effects::noOperation, effects::noOperation, effects::noOperation, effects::noOperation,
     effects::noOperation, effects::noOperation, effects::noOperation, effects::noOperation,
     overlay::nullTone, nullptr, nullptr, nullptr},
    {"Flash", overlay::flashDraw, effects::noOperation, effects::noOperation, effects::noOperation,
     effects::noOperation, effects::noOperation, effects::noOperation, effects::noOperation,
     overlay::flashTone, nullptr, nullptr, nullptr},
    {"FadeFromWhite", overlay::fadeFromWhiteDraw, effects::noOperation, effects::noOperation, effects::noOperation,
     effects::noOperation, effects::noOperation, effects::noOperation, effects::noOperation,
     overlay::fadeFromWhiteTone, nullptr, nullptr, nullptr},
    {"FadeToWhite", overlay::fadeToWhiteDraw, effects::noOperation, effects::noOperation, effects::noOperation,
     effects::noOperation, effects::noOperation, effects::noOperation, effects::noOperation,
     overlay::fadeToWhiteTone, nullptr, nullptr, nullptr},
    {"FadeFromBlack", overlay::fadeFromBlackDraw, effects::noOperation, effects::noOperation, effects::noOperation,
     effects::noOperation, effects::noOperation, effects::noOperation, effects::noOperation,
     overlay::fadeFromBlackTone, nullptr, nullptr, nullptr},
    {"FadeToBlack", overlay::fadeToBlackDraw, effects::noOperation, effects::noOperation, effects::noOperation,
     effects::noOperation, effects::noOperation, effects::noOperation, effects::noOperation,
     overlay::fadeToBlackTone, nullptr, nullptr, nullptr},
    {"Object", object::objectDraw, object::objectPrepare, object::objectLoad, object::objectUnload,
     object::objectApplyCommands, object::objectParseCommand, object::objectStep, object::objectRewind,
     nullptr, object::objectCommandFacts, object::objectLoadAssets, object::objectCommandNames,
     object::reloadChangedLayerSets},
    {"FlareFX", overlay::flareFxDraw, overlay::flareFxPrepare, overlay::flareFxLoad, overlay::flareFxUnload,
     overlay::flareFxApplyCommands, overlay::parseThreeFloats, overlay::flareFxStep, overlay::flareFxRewind,
     nullptr, overlay::flareFxCommandFacts, overlay::flareImageAssets, nullptr},
    {"TextWriter", overlay::textWriterDraw, overlay::textWriterPrepare, overlay::textWriterLoad,
     overlay::textWriterUnload, effects::noOperation, effects::noOperation, overlay::textWriterStep,
     overlay::textWriterRewind,
     nullptr, nullptr, overlay::flareImageAssets, nullptr},
    {"RTT", overlay::rttDraw, effects::noOperation, overlay::rttLoad, overlay::rttUnload, overlay::rttApplyCommands,
     overlay::parseThreeFloats, overlay::rttStep, effects::noOperation,
     nullptr, nullptr, nullptr, nullptr},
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
