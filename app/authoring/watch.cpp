// A change is a new modification time or size of the script or the archive,
// or a new listing of the --assets folder (a file added, gone or with new
// stamps). The folders holding them, and every folder below --assets, are
// watched with inotify, so a save is noticed at
// once, whether the editor writes the file in place or writes a new one and
// renames it over the old; a slow look at the files' stamps stands in when
// inotify is not there and catches what it cannot see (a link's target).
//
// The script is read once into memory and everything after reads those bytes:
// the scratch reading that decides whether it still reads, the reload and the
// check. A reload keeps what the last load read and is unchanged: effect
// types stay loaded and meshes stay built unless an entry they read changed
// (name, size and CRC-32 from the headers, or of the loose file standing for
// it); so a script-only change reads nothing from the archive, and a change
// to data.dat or a loose file reads only what depends on the entries that
// changed (a layer set, not all of them), deleting the GL objects it replaces.
// While a reload runs, paints show the loading screen.
#include "app/authoring/watch.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "app/authoring/authoring.h"
#include "app/authoring/check.h"
#include "app/authoring/overlay.h"
#include "assets/display_lists.h"
#include "assets/fetch.h"
#include "assets/loose_files.h"
#include "core/diagnostics.h"
#include "core/progress.h"
#include "core/settings.h"
#include "core/show_options.h"
#include "core/text.h"
#include "effects/script_stream.h"
#include "timeline/music.h"
#include "timeline/player.h"
#include "timeline/registry.h"
#include "timeline/script_parser.h"
#include "timeline/script_reader.h"
#include "timeline/show_clock.h"
#include "platform/gl.h"

namespace app {

namespace {

using Clock = std::chrono::steady_clock;

struct FileStamp {
    std::filesystem::file_time_type modified{};
    uintmax_t sizeBytes = 0;
    bool exists = false;
    bool operator==(const FileStamp&) const = default;
};

// What changed of the entries since the show last loaded them.
struct EntriesChanged {
    bool archive = false;  // data.dat
    bool loose = false;    // the --assets files
    bool any() const { return archive || loose; }
    std::string said() const {
        return archive && loose ? "data.dat and the --assets files" : archive ? "data.dat" : "the --assets files";
    }
};

struct WatchState {
    bool active = false;
    FileStamp script, archive;
    int inotifyFd = -1;
    std::vector<std::string> watchedNames;  // the file names (no folder) a folder event may concern
    std::set<int> looseWatches;             // the --assets folders: any event in them may concern a file
    std::string looseProblem;               // what the last listing of the --assets folder found wrong
    EntriesChanged entriesDue;              // changed since the last reload
    bool changeDue = false;
    Clock::time_point dueAt{};
    Clock::time_point lastLook{};
    // The archive's entries as the show last loaded them.
    assets::EntryStamps entries;
};

// The effect types loaded, each with the entries its load read. Kept apart
// from the watch state: the loads of the one-time start come first.
struct LoadedType {
    const effects::EffectType* type;
    std::vector<std::string> entries;
};
std::vector<LoadedType> loadedTypes;

WatchState watch;

// A burst of writes settles before the files are looked at; a finished write
// (closed, or renamed into place) is looked at at once.
constexpr auto kSettleTime = std::chrono::milliseconds(30);
// The stamps are looked at this often even when inotify says nothing.
constexpr auto kSlowLook = std::chrono::seconds(2);
constexpr auto kLookWithoutInotify = std::chrono::milliseconds(500);

FileStamp stampOf(const std::string& path) {
    FileStamp stamp;
    std::error_code error;
    stamp.modified = std::filesystem::last_write_time(path, error);
    if (error) return stamp;
    stamp.sizeBytes = std::filesystem::file_size(path, error);
    stamp.exists = !error;
    return stamp;
}

// The checker on the reloaded script, against what is loaded now: it reads
// nothing from the archive. Its run steps the effects' state to the show's
// end, so it goes before the reload, whose seek puts every state back at the
// show's time.
std::vector<CheckFinding> checkReloadedScript(const std::string& path) {
    CheckOptions options;
    options.scriptPath = path;
    options.fps = core::showOptions.fps;
    options.assets = false;
    return checkShow(options);
}

void reportFindings(const std::vector<CheckFinding>& findings) {
    CheckReportOptions report;
    report.quiet = true;  // the findings, then this one line in their place of a summary
    printCheckFindings(findings, report, nullptr, stderr);
    core::info("check after reload: %s", findings.empty() ? "no problems"
                                                           : (std::to_string(findings.size()) + " finding" +
                                                              (findings.size() == 1 ? "" : "s") + " (above)")
                                                                 .c_str());
    setOverlayFindings(static_cast<int32_t>(findings.size()));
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

// The distinct types of a Timeline's entries, told apart by their draw as the
// load and unload walks do.
std::vector<const effects::EffectType*> typesIn(const timeline::Timeline& shown) {
    std::vector<const effects::EffectType*> types;
    for (int i = 0; i < timeline::kTimelineSlots && shown.entries[i].draw; ++i) {
        const effects::EffectType* type = shown.entries[i].type;
        if (!type) continue;
        const bool seen =
            std::any_of(types.begin(), types.end(), [&](const effects::EffectType* t) { return t->draw == type->draw; });
        if (!seen) types.push_back(type);
    }
    return types;
}

bool holds(const std::vector<const effects::EffectType*>& types, const effects::EffectType* type) {
    return std::any_of(types.begin(), types.end(), [&](const effects::EffectType* t) { return t->draw == type->draw; });
}

void forgetLoaded(const effects::EffectType* type) {
    std::erase_if(loadedTypes, [&](const LoadedType& t) { return t.type->draw == type->draw; });
}

void loadType(const effects::EffectType* type) {
    assets::FetchRecorder reading;
    type->load();
    forgetLoaded(type);
    loadedTypes.push_back({type, reading.names()});
}

void unloadType(const effects::EffectType* type) {
    type->unload();
    forgetLoaded(type);
}

// Live textures and display lists among the first names GL hands out: what
// --verbose prints after a reload, so a leak across reloads shows.
void sayLiveGlObjects() {
    constexpr GLuint kNamesSwept = 8192;
    uint32_t textures = 0, lists = 0;
    for (GLuint name = 1; name <= kNamesSwept; ++name) {
        textures += glIsTexture(name) == GL_TRUE;
        lists += glIsList(name) == GL_TRUE;
    }
    core::verbose("live GL objects: %u textures, %u display lists", textures, lists);
}

// Reloads the show from the script. What the last load read and is still
// the same (name, size and CRC-32, of the archive's entry or of the loose
// file standing for it) stays: the effect types whose load read no changed
// entry stay loaded, a type that can reload a part of its load (a layer set)
// reloads just the parts that read one, and the meshes built from unchanged
// entries are taken again with their GL objects. The rest is unloaded (its GL
// objects deleted) and loaded afresh.
void reloadShow(const std::string& scriptPath, const EntriesChanged& entries) {
    const auto began = Clock::now();
    const uint32_t timeMs = timeline::showTimeMs();
    const std::string musicBefore = core::appSettings.musicFileName;
    const uint64_t fetchesBefore = assets::assetFetchCount(), looseReadsBefore = assets::looseReadCount();
    const std::vector<const effects::EffectType*> typesBefore = typesIn(timeline::globalTimeline);
    const assets::EntryStamps entriesNow = entries.any() ? assets::readEntryStamps() : watch.entries;
    const auto changed = [&](const std::string& name) { return assets::entryChanged(watch.entries, entriesNow, name); };

    // Paints during the loads draw the loading screen, not half a show.
    timeline::currentEntry = nullptr;
    std::vector<const effects::EffectType*> readAgain, readInPart;
    for (const LoadedType& loaded : loadedTypes) {
        if (std::none_of(loaded.entries.begin(), loaded.entries.end(), changed)) continue;
        (loaded.type->reloadChanged ? readInPart : readAgain).push_back(loaded.type);
    }
    for (const effects::EffectType* type : readAgain) unloadType(type);
    const uint32_t meshesReleased = entries.any() ? assets::releaseBuiltMeshesReading(changed) : 0;
    // The slots are filled again by the script's FXLOADOBJ lines, from the meshes kept.
    for (uint32_t& list : assets::objectDisplayLists) list = 0;
    timeline::resetTimeline(timeline::globalTimeline);
    core::appSettings.musicFileName[0] = '\0';
    core::loadProgress = core::kInitialLoadProgress;
    assets::reuseBuiltMeshes(true);
    timeline::parseTimelineScript(timeline::globalTimeline, scriptPath.c_str());
    assets::reuseBuiltMeshes(false);
    const std::vector<const effects::EffectType*> typesAfter = typesIn(timeline::globalTimeline);
    for (const effects::EffectType* type : typesBefore) {
        if (!holds(typesAfter, type) && !holds(readAgain, type)) unloadType(type);
    }
    uint32_t partsReadAgain = 0;
    for (const effects::EffectType* type : typesAfter) {
        if (!holds(typesBefore, type) || holds(readAgain, type)) {
            loadType(type);
        } else if (holds(readInPart, type)) {
            partsReadAgain += type->reloadChanged(changed);
        }
    }
    if (entries.any()) {
        core::verbose("%s changed: %zu effect types, %u of their parts and %u meshes read again",
                      entries.said().c_str(), readAgain.size(), partsReadAgain, meshesReleased);
        assets::sayEntriesLostToWrongPassword();
    }

    const bool musicChanged = core::appSettings.musicFileName[0] != '\0' && changed(core::appSettings.musicFileName);
    watch.entries = entriesNow;
    if (musicChanged || musicBefore != core::appSettings.musicFileName) {
        timeline::resetMusic();
        timeline::musicStream = timeline::startMusic();
        timeline::startShowClock(timeline::musicStream ? timeline::ClockMode::Music : timeline::ClockMode::Wall);
    }
    timeline::currentEntry = &timeline::globalTimeline.entries[0];
    seekShowTo(timeMs);
    // A reload frees as much as it takes (the scratch Timelines, the parse);
    // hand the freed pages back, or the process seems to grow with every reload.
    malloc_trim(0);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - began).count();
    core::info("reloaded %s%s; back at %u ms", scriptPath.c_str(),
               entries.any() ? (" and " + entries.said()).c_str() : "", timeMs);
    core::verbose("reload took %.0f ms and read %llu archive entries%s", ms,
                  static_cast<unsigned long long>(assets::assetFetchCount() - fetchesBefore),
                  core::runOptions.assetsDir.empty()
                      ? ""
                      : (" and " + std::to_string(assets::looseReadCount() - looseReadsBefore) + " loose files").c_str());
    if (core::runOptions.verbosity > 1) sayLiveGlObjects();
}

std::string folderOf(const std::string& path) {
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    return parent.empty() ? "." : parent.string();
}

constexpr uint32_t kChangeEvents =
    IN_CLOSE_WRITE | IN_MODIFY | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE | IN_ATTRIB;

// Every folder of the --assets tree (the real ones: links are not followed),
// so that a file saved, added or removed anywhere in it is noticed at once.
// A folder that cannot be watched is left to the slow look.
void listenToLooseFolders() {
    const std::string top = assets::looseFolder().realFolder;
    if (watch.inotifyFd < 0 || top.empty()) return;
    std::vector<std::string> folders = {top};
    std::error_code error;
    namespace fs = std::filesystem;
    for (fs::recursive_directory_iterator it(top, fs::directory_options::skip_permission_denied, error), end;
         !error && it != end; it.increment(error)) {
        if (it->is_directory(error) && !it->is_symlink(error)) folders.push_back(it->path().string());
    }
    for (const std::string& folder : folders) {
        const int wd = inotify_add_watch(watch.inotifyFd, folder.c_str(), kChangeEvents | IN_ONLYDIR | IN_DONT_FOLLOW);
        if (wd >= 0) watch.looseWatches.insert(wd);
    }
}

// Lists the --assets folder again: true when its files are no longer those
// of the listing in use, which the new one then replaces. A listing that
// finds a fault (a link leading out, two files for one entry) is said once
// and the files listed before stay in use.
bool looseFilesChanged() {
    if (core::runOptions.assetsDir.empty()) return false;
    assets::LooseFolder now;
    std::string error;
    if (!assets::scanLooseFolder(core::runOptions.assetsDir, now, error, &assets::looseFolder())) {
        if (error != watch.looseProblem)
            core::warn("--assets: %s; the show goes on with the files listed before", error.c_str());
        watch.looseProblem = error;
        return false;
    }
    watch.looseProblem.clear();
    if (assets::sameLooseFiles(now, assets::looseFolder())) return false;
    assets::setLooseFolder(std::move(now));
    listenToLooseFolders();
    return true;
}

void startListening(const std::vector<std::string>& paths) {
    watch.inotifyFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch.inotifyFd < 0) {
        core::verbose("no inotify (%s): looking at the files twice a second", std::strerror(errno));
        return;
    }
    for (const std::string& path : paths) {
        watch.watchedNames.push_back(std::filesystem::path(path).filename().string());
        const std::string folder = folderOf(path);
        if (inotify_add_watch(watch.inotifyFd, folder.c_str(), kChangeEvents) < 0) {
            core::verbose("cannot watch %s (%s): looking at the files twice a second", folder.c_str(),
                          std::strerror(errno));
            ::close(watch.inotifyFd);
            watch.inotifyFd = -1;
            return;
        }
    }
}

// Reads what inotify has queued; a change to one of the files makes a look due.
void drainEvents(Clock::time_point now) {
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(watch.inotifyFd, buffer, sizeof buffer);
        if (got <= 0) return;
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            const bool inLooseFolder = watch.looseWatches.count(event->wd) != 0;
            if (event->len == 0 && !inLooseFolder) continue;
            const std::string name = event->len == 0 ? "" : event->name;
            if (!inLooseFolder &&
                std::find(watch.watchedNames.begin(), watch.watchedNames.end(), name) == watch.watchedNames.end())
                continue;
            const bool finished = (event->mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) != 0;
            const Clock::time_point due = finished ? now : now + kSettleTime;
            watch.dueAt = watch.changeDue && !finished ? std::max(watch.dueAt, due) : due;
            watch.changeDue = true;
        }
    }
}

}  // namespace

bool readScriptOnce(const std::string& path, std::string& text, std::string& why) {
    text.clear();
    const auto kindOf = [](mode_t mode) -> const char* {
        if (S_ISDIR(mode)) return "is now a folder";
        if (S_ISFIFO(mode)) return "is now a FIFO (named pipe)";
        if (S_ISCHR(mode) || S_ISBLK(mode)) return "is now a device";
        if (S_ISSOCK(mode)) return "is now a socket";
        return S_ISREG(mode) ? nullptr : "is no longer a regular file";
    };
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        why = errno == ENOENT ? "is gone" : std::string("cannot be read: ") + std::strerror(errno);
        return false;
    }
    if (const char* kind = kindOf(info.st_mode)) {
        why = kind;
        return false;
    }
    // Non-blocking, so that a FIFO put there since the look above is not
    // waited on; the descriptor's own type decides.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        why = errno == ENOENT ? "is gone" : std::string("cannot be read: ") + std::strerror(errno);
        return false;
    }
    const char* kind = ::fstat(fd, &info) == 0 ? kindOf(info.st_mode) : "cannot be read";
    if (kind) {
        why = kind;
        ::close(fd);
        return false;
    }
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            why = std::string("cannot be read: ") + std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (got == 0) break;
        text.append(buffer, static_cast<size_t>(got));
        if (text.size() > effects::kMaxScriptBytes) {
            why = std::string("is no timeline script: ") + effects::scriptLimitText(effects::ScriptLimit::FileTooLarge);
            ::close(fd);
            return false;
        }
    }
    ::close(fd);
    return true;
}

void startWatching() {
    stopWatching();
    if (!core::showOptions.watch) return;
    watch.active = true;
    const std::string scriptPath = core::timelineScriptPath(), archivePath = core::archivePath();
    watch.script = stampOf(scriptPath);
    watch.archive = stampOf(archivePath);
    watch.lastLook = Clock::now();
    watch.entries = assets::readEntryStamps();
    startListening({scriptPath, archivePath});
    listenToLooseFolders();
    setOverlayFindings(-1);
    core::verbose("watching %s and %s%s", scriptPath.c_str(), archivePath.c_str(),
                  core::runOptions.assetsDir.empty() ? ""
                                                     : (" and the files below " + core::runOptions.assetsDir).c_str());
}

void stopWatching() {
    if (watch.inotifyFd >= 0) ::close(watch.inotifyFd);
    watch = WatchState{};
}

void loadWatchedShow() {
    loadedTypes.clear();
    for (const effects::EffectType* type : typesIn(timeline::globalTimeline)) {
        loadType(type);
        core::loadProgress += 0.05f;
        core::pumpOneMessage();
    }
}

void pollWatchedFiles() {
    if (!watch.active || !core::firstPassDone || !timeline::currentEntry) return;
    const auto now = Clock::now();
    if (watch.inotifyFd >= 0) drainEvents(now);
    const auto slowLook = watch.inotifyFd >= 0 ? kSlowLook : kLookWithoutInotify;
    const bool eventDue = watch.changeDue && now >= watch.dueAt;
    if (!eventDue && now - watch.lastLook < slowLook) return;
    watch.changeDue = false;
    watch.lastLook = now;

    const std::string scriptPath = core::timelineScriptPath();
    const FileStamp script = stampOf(scriptPath);
    const FileStamp archive = stampOf(core::archivePath());
    const bool looseChanged = looseFilesChanged();
    if (script == watch.script && archive == watch.archive && !looseChanged) return;
    // Kept until a reload has read them: a script that does not read now
    // must not make the next reload miss them.
    watch.entriesDue.archive = watch.entriesDue.archive || !(archive == watch.archive);
    watch.entriesDue.loose = watch.entriesDue.loose || looseChanged;
    watch.script = script;
    watch.archive = archive;

    std::string text, why;
    if (!readScriptOnce(scriptPath, text, why)) {
        core::warn("%s: the script %s; the show goes on with the one read before",
                   core::printableText(scriptPath.c_str(), 300).c_str(), why.c_str());
        return;
    }
    // From here on every reading of the script reads these bytes.
    const timeline::HeldScriptText held(scriptPath, std::move(text));
    if (!scriptStillReads(scriptPath)) return;
    const std::vector<CheckFinding> findings = checkReloadedScript(scriptPath);
    reloadShow(scriptPath, watch.entriesDue);
    watch.entriesDue = EntriesChanged{};
    reportFindings(findings);
}

}  // namespace app
