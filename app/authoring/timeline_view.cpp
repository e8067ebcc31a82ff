// The timeline view's data: the script read again through the one reader
// (boxes, ticks and their lines), the player's Timeline for the current entry,
// the checker's findings, and the music's loudness measured once a run. The
// drawing and the mouse are platform's timeline panel.
#include "app/authoring/timeline_view.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <sstream>
#include <vector>

#include "app/authoring/authoring.h"
#include "app/authoring/check.h"
#include "assets/fetch.h"
#include "core/diagnostics.h"
#include "core/settings.h"
#include "core/show_options.h"
#include "core/text.h"
#include "platform/timeline_ui.h"
#include "timeline/frame_clock.h"
#include "timeline/music.h"
#include "timeline/music_loudness.h"
#include "timeline/player.h"
#include "timeline/registry.h"
#include "timeline/script_parser.h"
#include "timeline/script_reader.h"
#include "timeline/seek.h"
#include "timeline/show_clock.h"

namespace app {

namespace {

struct TimelineViewState {
    bool visible = false;
    bool built = false;
    uint64_t builtAtParse = 0;  // timeline::showScriptParses() when the content was built
    platform::TimelineUiContent content;
    std::vector<std::pair<size_t, size_t>> boxOfEntry;  // Timeline entry -> (row, box)
    int32_t findings = 0;
    // What the viewer did on the last frame drawn.
    bool seekDue = false;
    uint32_t seekMs = 0;
    bool pointerOnTrack = false;
    uint32_t pointerMs = 0;
    std::string hovered;
};

TimelineViewState view;

// Measured once a run: decoding the whole music takes a moment.
bool loudnessMeasured = false;
timeline::MusicLoudness loudness;

void measureLoudnessOnce() {
    if (loudnessMeasured) return;
    loudnessMeasured = true;
    const auto began = std::chrono::steady_clock::now();
    std::string error;
    bool measured = false;
    if (timeline::musicData()) {
        measured = timeline::measureMusicLoudness(timeline::musicData(), timeline::musicSize(), loudness, error);
    } else if (core::appSettings.musicFileName[0] != '\0') {
        // Muted or unheard: the music is fetched for this alone.
        uint32_t size = 0;
        uint8_t* data = assets::fetchAsset(core::appSettings.musicFileName, size, error);
        if (data) measured = timeline::measureMusicLoudness(data, size, loudness, error);
        std::free(data);
    } else {
        error = "the script has no MUSIC line";
    }
    if (!measured) {
        core::verbose("timeline: no loudness: %s", error.c_str());
        return;
    }
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
    core::verbose("timeline: the music's loudness measured in %lld ms, %zu onsets", static_cast<long long>(spent.count()),
                  loudness.onsetsMs.size());
}

std::vector<std::string> textLines(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

void buildContent() {
    const std::string path = core::timelineScriptPath();
    // The script the show plays, as it was read, not the file as it is now.
    std::string script;
    if (const std::string* played = timeline::playedScriptText(path)) script = *played;
    else timeline::scriptTextNow(path, script);
    const timeline::HeldScriptText held(path, script);
    const timeline::ScriptRecord record = timeline::readTimelineScript(path);
    const std::vector<std::string> lines = textLines(script);
    auto textOf = [&](uint32_t line) {
        const std::string text = line >= 1 && line <= lines.size() ? lines[line - 1] : "";
        return timelineItemText(path, line, text);
    };

    platform::TimelineUiContent content;
    view.boxOfEntry.clear();
    std::map<std::string, size_t> rowOf;
    std::vector<int32_t> keptIndex(record.entries.size(), -1);
    for (size_t i = 0; i < record.entries.size(); ++i) {
        const timeline::ScriptEntry& e = record.entries[i];
        if (!e.kept()) continue;
        keptIndex[i] = static_cast<int32_t>(view.boxOfEntry.size());
        auto [at, added] = rowOf.emplace(e.type.text, content.rows.size());
        if (added) content.rows.push_back({e.type.text, {}});
        platform::TimelineUiRow& row = content.rows[at->second];
        platform::TimelineUiBox box;
        box.startMs = e.start;
        box.endMs = e.end;
        box.text = textOf(e.type.line);
        view.boxOfEntry.emplace_back(at->second, row.boxes.size());
        row.boxes.push_back(std::move(box));
    }
    auto boxAt = [&](int32_t kept) -> platform::TimelineUiBox* {
        if (kept < 0 || static_cast<size_t>(kept) >= view.boxOfEntry.size()) return nullptr;
        const auto [row, box] = view.boxOfEntry[static_cast<size_t>(kept)];
        return &content.rows[row].boxes[box];
    };
    for (const timeline::ScriptCommand& c : record.commands) {
        if (!c.landed() || c.entry < 0 || static_cast<size_t>(c.entry) >= keptIndex.size()) continue;
        if (platform::TimelineUiBox* box = boxAt(keptIndex[static_cast<size_t>(c.entry)]))
            box->ticks.push_back({c.start, textOf(c.type.line)});
    }

    // The checker's findings on the script as it is now (the assets are loaded).
    CheckOptions options;
    options.scriptPath = path;
    options.assets = false;
    const std::vector<CheckFinding> findings = checkShow(options);
    // The check's run left the effects' state at the show's end: back to now,
    // as a run that never stopped has it (the clock does not move).
    timeline::seekShow(timeline::globalTimeline, timeline::showTimeMs(), kLiveStepFps);
    view.findings = static_cast<int32_t>(findings.size());
    for (const CheckFinding& f : findings) {
        platform::TimelineUiBox* box = boxAt(f.entry);
        if (!box) continue;
        const uint32_t at = f.timeMs >= 0 ? static_cast<uint32_t>(f.timeMs) : box->startMs;
        box->marks.push_back({at, f.file + ":" + std::to_string(f.line) + ": " +
                                      (f.severity == CheckSeverity::Error ? "error: " : "warning: ") + f.message});
    }

    measureLoudnessOnce();
    content.loudness = loudness.level;
    content.loudnessStepMs = loudness.stepMs;
    content.onsetsMs = loudness.onsetsMs;
    content.spanMs = std::max<uint32_t>(showEndMs(), 1);
    content.loopStartMs = core::showOptions.startMs;
    content.loopEndShown = core::showOptions.endGiven;
    content.loopEndMs = core::showOptions.endMs;
    view.content = std::move(content);
    view.builtAtParse = timeline::showScriptParses();
    view.built = true;
}

// The play head, the current entry and the status: every frame.
void refreshContent() {
    platform::TimelineUiContent& content = view.content;
    content.playHeadMs = timeline::showTimeMs();
    content.paused = timeline::showClockPaused();
    const int32_t current = timeline::currentEntry ? static_cast<int32_t>(timeline::currentEntry -
                                                                           timeline::globalTimeline.entries)
                                                   : -1;
    for (size_t i = 0; i < view.boxOfEntry.size(); ++i) {
        const auto [row, box] = view.boxOfEntry[i];
        content.rows[row].boxes[box].current = static_cast<int32_t>(i) == current;
    }
    char status[160];
    const uint32_t t = content.playHeadMs;
    std::snprintf(status, sizeof status, "%u.%03u s%s", t / 1000, t % 1000, content.paused ? "  paused" : "");
    content.status = status;
    if (view.pointerOnTrack) content.status += "  pointer " + std::to_string(view.pointerMs) + " ms (C copies)";
    if (view.findings > 0)
        content.status += "  " + std::to_string(view.findings) + (view.findings == 1 ? " finding" : " findings");
}

void drawView(int width, int height) {
    refreshContent();
    const platform::TimelineUiAction action = platform::drawTimelineUi(view.content, width, height);
    if (action.seek) {
        view.seekDue = true;
        view.seekMs = action.seekMs;
    }
    view.pointerOnTrack = action.pointerOnTrack;
    view.pointerMs = action.pointerMs;
    if (action.hovered != view.hovered) {
        view.hovered = action.hovered;
        if (!view.hovered.empty()) core::verbose("timeline: %s", view.hovered.c_str());
    }
}

}  // namespace

std::string timelineItemText(const std::string& file, uint32_t line, const std::string& lineText) {
    // Leading and trailing blanks go; runs of blanks inside stay as written.
    const size_t first = lineText.find_first_not_of(" \t");
    const size_t last = lineText.find_last_not_of(" \t");
    const std::string trimmed = first == std::string::npos ? "" : lineText.substr(first, last - first + 1);
    return core::printableText(file, 200) + ":" + std::to_string(line) + ": " + core::printableText(trimmed, 120);
}

void toggleTimelineView() {
    view.visible = !view.visible;
    if (view.visible && !view.built) buildContent();
    platform::setPresentOverlay(view.visible ? drawView : nullptr);
    platform::showPointer(view.visible);
}

bool timelineViewVisible() { return view.visible; }

void handleTimelineMouse(const platform::DisplayEvent& event) {
    // A release always reaches the panel, so a drag never outlives its button
    // while the view is hidden.
    const bool release = event.kind == platform::DisplayEvent::MouseButton && !event.pressed;
    if (view.visible || release) platform::timelineUiMouse(event);
}

void applyTimelineView() {
    if (!view.visible) return;
    if (view.seekDue) {
        view.seekDue = false;
        // On the frame grid live play steps on, as . and , step.
        view.seekMs = static_cast<uint32_t>(
            timeline::frameTimeMs(timeline::firstFrameAtOrAfter(view.seekMs, kLiveStepFps), kLiveStepFps));
        seekShowTo(view.seekMs);
        core::verbose("timeline: seek to %u ms", view.seekMs);
    }
    // A reload (--watch) parsed the show's script again.
    if (timeline::showScriptParses() != view.builtAtParse) buildContent();
}

uint32_t copyTimelineTime() {
    const uint32_t ms = view.visible && view.pointerOnTrack ? view.pointerMs : timeline::showTimeMs();
    std::string error;
    if (platform::setClipboardText(std::to_string(ms), error)) core::info("copied %u (ms) to the clipboard", ms);
    else core::warn("%s", error.c_str());
    return ms;
}

const platform::TimelineUiContent& timelineViewContent() { return view.content; }

void resetTimelineView() {
    platform::setPresentOverlay(nullptr);
    platform::showPointer(false);
    platform::resetTimelineUiView();
    view = TimelineViewState{};
}

void closeTimelineView() {
    resetTimelineView();
    platform::closeTimelineUi();
}

}  // namespace app
