// The subcommands of glimmerwake-archive. Each registers itself on the
// command line and runs when chosen; a run returns the process exit status.
#pragma once

#include <CLI/CLI.hpp>

namespace archivetool {

// list, cat, test, extract
void registerReadCommands(CLI::App& app, int& exitStatus);
// create
void registerCreateCommand(CLI::App& app, int& exitStatus);

}  // namespace archivetool
