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

// Each type's draw beside the step that changes the same state without
// drawing (the fades and Flash change nothing).
namespace {
struct DrawStep {
    effects::DrawOp draw;
    effects::StepOp step;
};
constexpr DrawStep drawSteps[effects::kEffectTypeCount] = {
    {noOperation, noOperation},
    {overlay::flashDraw, noOperation},
    {overlay::fadeFromWhiteDraw, noOperation},
    {overlay::fadeToWhiteDraw, noOperation},
    {overlay::fadeFromBlackDraw, noOperation},
    {overlay::fadeToBlackDraw, noOperation},
    {object::objectDraw, object::objectStep},
    {overlay::flareFxDraw, overlay::flareFxStep},
    {overlay::textWriterDraw, overlay::textWriterStep},
    {overlay::rttDraw, overlay::rttStep},
};
}  // namespace

effects::StepOp stepOperationFor(effects::DrawOp draw) {
    for (const DrawStep& row : drawSteps) {
        if (row.draw == draw) return row.step;
    }
    return noOperation;
}

void rewindEffectStates() {
    object::objectRewind();
    overlay::flareFxRewind();
    overlay::textWriterRewind();
}

const effects::EffectType* findEffectType(const char* typeName) {
    for (const effects::EffectType& row : effectTypes) {
        if (std::strcmp(row.name, typeName) == 0) return &row;
    }
    return nullptr;
}

}  // namespace timeline
