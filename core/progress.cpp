/*
 * Keeps the loading bar's shared progress value and forwards each pump call to whichever handler
 * is installed.
 */
#include "core/progress.h"

namespace core {

float loadProgress = kInitialLoadProgress;
static PumpHandler pumpHandler = nullptr;

void pumpOneMessage() {
    if (pumpHandler) pumpHandler();
}

void setPumpHandler(PumpHandler handler) { pumpHandler = handler; }

}  // namespace core
