/*
 * Keeps which table of effect-type rows is searched, effectTypes unless replaced, and finds a row
 * by name with a linear scan in row order.
 */
#include "timeline/effect_table.h"

#include <cstring>

namespace timeline {

namespace {
std::span<const effects::EffectType> rowsInUse = effectTypes;
}  // namespace

std::span<const effects::EffectType> effectTypeRows() { return rowsInUse; }

void useEffectTypeRows(std::span<const effects::EffectType> rows) { rowsInUse = rows; }

const effects::EffectType* findEffectType(const char* typeName) {
    for (const effects::EffectType& row : rowsInUse) {
        // The first matching row wins, so a later row with the same name is never found.
        if (std::strcmp(row.name, typeName) == 0) return &row;
    }
    return nullptr;
}

}  // namespace timeline
