#include "timeline/effect_table.h"

#include <cstring>

#include "effects/object/object_effect.h"
#include "effects/overlay/fades.h"
#include "effects/overlay/flare_fx.h"
#include "effects/overlay/rtt.h"
#include "effects/overlay/text_writer.h"

namespace timeline {

using overlay::noOperation;

// Slot order: draw, prepare, load, unload, applyCommands, parseCommand.
constexpr effects::EffectType effectTypes[effects::kEffectTypeCount] = {
    {"Null", noOperation, noOperation, noOperation, noOperation, noOperation, noOperation},
    {"Flash", overlay::flashDraw, noOperation, noOperation, noOperation, noOperation, noOperation},
    {"FadeFromWhite", overlay::fadeFromWhiteDraw, noOperation, noOperation, noOperation, noOperation, noOperation},
    {"FadeToWhite", overlay::fadeToWhiteDraw, noOperation, noOperation, noOperation, noOperation, noOperation},
    {"FadeFromBlack", overlay::fadeFromBlackDraw, noOperation, noOperation, noOperation, noOperation, noOperation},
    {"FadeToBlack", overlay::fadeToBlackDraw, noOperation, noOperation, noOperation, noOperation, noOperation},
    {"Object", object::objectDraw, object::objectPrepare, object::objectLoad, object::objectUnload,
     object::objectApplyCommands, object::objectParseCommand},
    {"FlareFX", overlay::flareFxDraw, overlay::flareFxPrepare, overlay::flareFxLoad, noOperation,
     overlay::flareFxApplyCommands, overlay::parseThreeFloats},
    {"TextWriter", overlay::textWriterDraw, overlay::textWriterPrepare, overlay::textWriterLoad, noOperation,
     noOperation, noOperation},
    {"RTT", overlay::rttDraw, noOperation, overlay::rttLoad, overlay::rttUnload, overlay::rttApplyCommands,
     overlay::parseThreeFloats},
};

const effects::EffectType* findEffectType(const char* typeName) {
    for (const effects::EffectType& row : effectTypes) {
        if (std::strcmp(row.name, typeName) == 0) return &row;
    }
    return nullptr;
}

}  // namespace timeline
