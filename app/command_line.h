// The command line of glimmerwake. Options that set a run setting write
// appSettings / runOptions directly (and mean the setup dialog is skipped);
// what the show, capture and authoring read lands in core::showOptions
// (core/show_options.h), and what only the program's shell reads in commandLine.
#pragma once

#include <string>

namespace app {

struct CommandLine {
    bool noDialog = false;      // --no-dialog, or implied (below)
    bool settingGiven = false;  // an option set a setting the dialog would set
    bool headless = false;      // --headless: EGL surfaceless, no window
    bool benchmark = false;     // --benchmark: frame-time statistics at the end
    bool vsync = true;          // --no-vsync turns it off (the show's clock never depends on it)
    bool check = false;         // --check: read the script and archive, print problems, no window
};

extern CommandLine commandLine;

inline constexpr int kRunTheShow = -1;

// Parses argv into appSettings, runOptions, showOptions and commandLine. Returns
// kRunTheShow, or the status to exit with at once: 0 after --help, --version
// (printed on stdout) or --save-config, 1 when the config cannot be saved, 2
// after a usage error (one line on stderr, pointing at --help).
// Options also come from a config file (app/config_file.h): --config FILE,
// else configFilePath() when it exists. The command line wins over it.
int parseCommandLine(int argc, const char* const* argv);

// $XDG_CONFIG_HOME/glimmerwake/config.toml ($HOME/.config when unset).
std::string configFilePath();

// The setup dialog runs only when no option chose the settings or the mode.
bool setupDialogWanted();

}  // namespace app
