// glimmerwake --check: reads the timeline script and the archive without
// opening a window and prints every problem as FILE:LINE: message, then a
// summary. Exit status 0 when clean, 1 when anything was found.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace app {

struct CheckProblem {
    uint32_t line;  // 0: the file as a whole
    std::string message;
};

// The script's own problems (grammar, names, numbers, timing at fps), without
// the archive. Used by --check and its tests.
std::vector<CheckProblem> checkScriptText(const std::string& path, uint32_t fps);

// --check as a whole: the script, then the assets it needs from the archive.
// Prints the problems and the summary; returns the exit status.
int runScriptCheck();

}  // namespace app
