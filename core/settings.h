// The run settings every part of the show reads, and the run flags beside them.
// One global record, statically initialised with the defaults; nothing is read
// from or written to disk.
#pragma once

#include <cstdint>
#include <string>

namespace core {

struct AppSettings {
    uint32_t screenWidth = 640;
    uint32_t screenHeight = 480;
    uint32_t renderTargetWidth = 512;
    uint32_t renderTargetHeight = 256;
    uint8_t fullScreen = 1;
    int32_t textureQuality = 0;  // 0 High, 1 Medium, 2 Low
    char scriptFileName[64] = "original.dat";
    char musicFileName[256] = "";
};

// The password every archive fetch uses unless the user sets another one
// (--archive-password or GLIMMERWAKE_ARCHIVE_PASSWORD). Never printed.
inline constexpr const char* kDefaultArchivePassword = "rakoTwilnex";

// What a Linux user adds on the command line; the original program has none of it.
struct RunOptions {
    std::string dataDir;               // folder of data.dat and the scripts; empty = working directory
    std::string assetsDir;             // --assets: loose files read instead of their archive entries; empty = none
    std::string archivePassword = kDefaultArchivePassword;
    int verbosity = 1;                 // 0 quiet, 1 normal, 2 verbose
    bool mute = false;                 // --mute: no sound, the show runs on the wall clock
};

extern AppSettings appSettings;
extern RunOptions runOptions;
extern uint8_t quitRequested;
extern uint8_t firstPassDone;

// Back to the built-in defaults (used by tests).
void resetAppSettings();

// The RTT texture size for a screen width: the largest powers of two not above
// the six dialog resolutions. False (and out untouched) for any other width.
struct RenderTargetSize {
    uint32_t width;
    uint32_t height;
};
bool renderTargetSizeFor(uint32_t screenWidth, RenderTargetSize& out);
// Halves the render target until it fits the screen (sizes the table does not list).
void fitRenderTargetToScreen(AppSettings& settings);
// The render target the screen size gets: the table's size for its width,
// fitted to the screen. Whatever draws the show at that size settles it first.
void settleRenderTargetSize(AppSettings& settings);

// A file of the show's data folder: dataDir/name, or name itself when no folder is set.
std::string dataFilePath(const char* name);

// The archive every asset comes from ("data.dat" in the data folder) and its password.
std::string archivePath();
const char* archivePassword();

}  // namespace core
