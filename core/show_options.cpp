/*
 * Holds the parsed run options, and derives from them whether frames run on the fixed clock and
 * which script to read.
 */
#include "core/show_options.h"

#include "core/settings.h"

namespace core {

ShowOptions showOptions;

bool fixedClockOutput() { return !showOptions.framesDir.empty() || !showOptions.recordPath.empty(); }

std::string timelineScriptPath() {
    if (!showOptions.scriptPath.empty()) return showOptions.scriptPath;
    return dataFilePath(appSettings.scriptFileName);
}

}  // namespace core
