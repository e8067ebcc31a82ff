// list, cat, test, extract (placeholder until implemented).
#include "tools/archive/commands.h"

namespace archivetool {

void registerReadCommands(CLI::App&, int&) {}

}  // namespace archivetool
