// The subcommands of glimmerwake-archive, one file each. Each registers itself
// on the command line and runs when chosen; a run returns the process exit
// status. What they share is in output.h.
#pragma once

#include <CLI/CLI.hpp>

namespace archivetool {

void registerListCommand(CLI::App& app, int& exitStatus);
void registerCatCommand(CLI::App& app, int& exitStatus);
void registerTestCommand(CLI::App& app, int& exitStatus);
// extract (x) and e
void registerExtractCommands(CLI::App& app, int& exitStatus);
void registerCreateCommand(CLI::App& app, int& exitStatus);

}  // namespace archivetool
