// The command line of glimmerwake. Options that set a run setting write
// appSettings / runOptions directly (and mean the setup dialog is skipped);
// the rest lands in commandLine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace app {

struct CommandLine {
    bool noDialog = false;      // --no-dialog, or implied (below)
    bool settingGiven = false;  // an option set a setting the dialog would set
    bool headless = false;      // --headless: EGL surfaceless, no window
    std::string scriptPath;     // --script FILE; empty: scriptFileName in the data folder
    std::string framesDir;      // --frames DIR: one PNG per show frame, fixed clock
    std::string recordPath;     // --record FILE.mp4: a video with the music (ffmpeg), fixed clock
    uint32_t fps = 30;          // --fps N: frames per second of the fixed clock
    bool benchmark = false;     // --benchmark: frame-time statistics at the end
    bool vsync = true;          // --no-vsync turns it off (the show's clock never depends on it)
    // Authoring
    uint32_t startMs = 0;       // --start MS: the show begins here (state re-simulated from 0)
    uint32_t endMs = 0;         // --end MS: no frame at or after this time (with endGiven)
    bool endGiven = false;
    bool loop = false;          // --loop: --start..--end (or the whole show) again and again
    bool watch = false;         // --watch: reload the script or data.dat when they change
    bool check = false;         // --check: read the script and archive, print problems, no window
    // Capture (--frames, --record)
    bool overwrite = false;     // --overwrite: replace the numbered frames already in --frames DIR
    std::string videoCodec;     // --video-codec NAME; empty: the container's own
    int videoQuality = -1;      // --video-quality N; -1: the codec's default
    uint32_t supersample = 1;   // --supersample N: draw at N times the size, scale frames down
    // Capture in segments (--record)
    uint32_t jobs = 1;                   // --jobs N: N segments side by side, then joined
    bool videoOnly = false;              // --video-only: no sound track (a segment to join)
    std::vector<std::string> joinPaths;  // --join OUT PART...: OUT first
};

extern CommandLine commandLine;

inline constexpr int kRunTheShow = -1;

// Parses argv into appSettings, runOptions and commandLine. Returns
// kRunTheShow, or the status to exit with at once: 0 after --help, --version
// (printed on stdout) or --save-config, 1 when the config cannot be saved, 2
// after a usage error (one line on stderr, pointing at --help).
// Options also come from a config file: --config FILE, else
// configFilePath() when it exists.
int parseCommandLine(int argc, const char* const* argv);

// $XDG_CONFIG_HOME/glimmerwake/config.toml ($HOME/.config when unset).
std::string configFilePath();

// The setup dialog runs only when no option chose the settings or the mode.
bool setupDialogWanted();

// Renders frames on the fixed clock (n * 1000 / fps ms) instead of a live clock
// (--frames, --record).
bool fixedClockOutput();

// The timeline script to read: --script as given, else scriptFileName in the data folder.
std::string timelineScriptPath();

}  // namespace app
