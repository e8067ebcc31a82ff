// create (placeholder until implemented).
#include "tools/archive/commands.h"

namespace archivetool {

void registerCreateCommand(CLI::App&, int&) {}

}  // namespace archivetool
