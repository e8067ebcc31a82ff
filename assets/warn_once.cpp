// Load-time warnings said once within a scope; see warn_once.h.
#include "assets/warn_once.h"

#include <cstdarg>
#include <cstdio>

#include "assets/fetch.h"
#include "core/diagnostics.h"

namespace assets {

// Top of a stack of open scopes, linked through outer_; while it is null, every warning is said.
static WarningsOnce* innermostScope = nullptr;

WarningsOnce::WarningsOnce() : outer_(innermostScope) { innermostScope = this; }

// Restoring outer_ means scopes must close in the reverse order of opening.
WarningsOnce::~WarningsOnce() { innermostScope = outer_; }

void sayAssetWarning(const char* text) {
    // Only the innermost scope's set is checked, so a text said in an outer scope is said again.
    if (innermostScope && !innermostScope->said_.insert(text).second) return;
    core::warn("%s", text);
}

void warnAsset(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    // Text past 1023 bytes is cut off, so messages that differ only after that point count as the
    // same.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    sayAssetWarning(text);
}

void warnEntry(const char* memberName, const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // This text is neither said nor recorded in the scope.
    if (lostToWrongPassword(memberName)) core::verbose("%s", text);
    else sayAssetWarning(text);
}

}  // namespace assets
