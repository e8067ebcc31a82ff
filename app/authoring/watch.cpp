// A change is a new modification time or size of the script or the archive.
// The new script is first read into a scratch Timeline without loading
// anything: only when it reads to END_01 is the show torn down (effects
// unloaded, Timeline emptied), read again with its meshes, loaded, and
// re-simulated to the time it was at. While that runs, paints show the loading
// screen, as at start-up.
#include "app/authoring/watch.h"

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "app/authoring/authoring.h"
#include "core/show_options.h"
#include "assets/display_lists.h"
#include "core/diagnostics.h"
#include "core/progress.h"
#include "core/settings.h"
#include "timeline/music.h"
#include "timeline/player.h"
#include "timeline/registry.h"
#include "timeline/script_parser.h"
#include "timeline/show_clock.h"

namespace app {

namespace {

struct FileStamp {
    std::filesystem::file_time_type modified{};
    uintmax_t sizeBytes = 0;
    bool exists = false;
    bool operator==(const FileStamp&) const = default;
};

struct WatchState {
    bool active = false;
    FileStamp script, archive;
    std::chrono::steady_clock::time_point lastLook{};
};

WatchState watch;

FileStamp stampOf(const std::string& path) {
    FileStamp stamp;
    std::error_code error;
    stamp.modified = std::filesystem::last_write_time(path, error);
    if (error) return stamp;
    stamp.sizeBytes = std::filesystem::file_size(path, error);
    stamp.exists = !error;
    return stamp;
}

// True when the script reads to END_01 (without loading anything).
bool scriptStillReads(const std::string& path) {
    auto scratch = std::make_unique<timeline::Timeline>();
    char music[sizeof core::appSettings.musicFileName];
    std::memcpy(music, core::appSettings.musicFileName, sizeof music);
    const timeline::ObjectFileLoader loader = timeline::objectFileLoader;
    timeline::objectFileLoader = nullptr;
    // Quietly first: a script that reads gets its warnings from the real reading.
    const int verbosity = core::runOptions.verbosity;
    core::runOptions.verbosity = 0;
    bool reads = timeline::parseTimelineScript(*scratch, path.c_str());
    core::runOptions.verbosity = verbosity;
    if (!reads) {
        scratch = std::make_unique<timeline::Timeline>();
        reads = timeline::parseTimelineScript(*scratch, path.c_str());
    }
    timeline::objectFileLoader = loader;
    std::memcpy(core::appSettings.musicFileName, music, sizeof music);
    if (!reads) {
        core::warn("%s:%u: the changed script does not read (see above); the show goes on with the one read before",
                   path.c_str(), timeline::lastScriptDiagnostics().lastLine);
    }
    return reads;
}

void reloadShow(const std::string& scriptPath, bool archiveChanged) {
    const uint32_t timeMs = timeline::showTimeMs();
    const std::string musicBefore = core::appSettings.musicFileName;

    // Paints during the loads draw the loading screen, not half a show.
    timeline::currentEntry = nullptr;
    timeline::unloadAllEffects(timeline::globalTimeline);
    timeline::resetTimeline(timeline::globalTimeline);
    core::appSettings.musicFileName[0] = '\0';
    core::loadProgress = core::kInitialLoadProgress;
    timeline::parseTimelineScript(timeline::globalTimeline, scriptPath.c_str());
    timeline::loadAllEffects(timeline::globalTimeline);

    if (archiveChanged || musicBefore != core::appSettings.musicFileName) {
        timeline::resetMusic();
        timeline::musicStream = timeline::startMusic();
        timeline::startShowClock(timeline::musicStream ? timeline::ClockMode::Music : timeline::ClockMode::Wall);
    }
    timeline::currentEntry = &timeline::globalTimeline.entries[0];
    seekShowTo(timeMs);
    core::info("reloaded %s%s; back at %u ms", scriptPath.c_str(), archiveChanged ? " and data.dat" : "", timeMs);
}

}  // namespace

void startWatching() {
    watch = WatchState{};
    if (!core::showOptions.watch) return;
    watch.active = true;
    watch.script = stampOf(core::timelineScriptPath());
    watch.archive = stampOf(core::archivePath());
    watch.lastLook = std::chrono::steady_clock::now();
    core::verbose("watching %s and %s", core::timelineScriptPath().c_str(), core::archivePath().c_str());
}

void pollWatchedFiles() {
    if (!watch.active || !core::firstPassDone || !timeline::currentEntry) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - watch.lastLook < std::chrono::milliseconds(500)) return;
    watch.lastLook = now;

    const std::string scriptPath = core::timelineScriptPath();
    const FileStamp script = stampOf(scriptPath);
    const FileStamp archive = stampOf(core::archivePath());
    if (script == watch.script && archive == watch.archive) return;
    // An editor may still be writing: look again next time if the file is
    // still changing, then act on what it holds.
    const bool archiveChanged = !(archive == watch.archive);
    watch.script = script;
    watch.archive = archive;
    if (!script.exists) {
        core::warn("%s: the script is gone; the show goes on with the one read before", scriptPath.c_str());
        return;
    }
    if (!scriptStillReads(scriptPath)) return;
    reloadShow(scriptPath, archiveChanged);
}

}  // namespace app
