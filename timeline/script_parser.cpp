/*
 * Turns a ScriptRecord from the script reader into Timeline entries, command slots, mesh loads and
 * the music name, warning once per distinct problem. parseTimelineScript reads the text once,
 * remembers it when the target is the show's own Timeline, and hands the record to
 * parseTimelineRecord. That function resets a file-wide ParseState, refuses non-scripts, then
 * applies the items in script order. Entries are mapped from record index to Timeline slot so
 * later commands find their entry; the counts gathered stay readable through
 * lastScriptDiagnostics.
 */
#include "timeline/script_parser.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/diagnostics.h"
#include "core/settings.h"
#include "assets/display_lists.h"
#include "core/text.h"
#include "timeline/registry.h"
#include "timeline/script_reader.h"

namespace timeline {

// Replaceable mesh loader; when it is set to null, FXLOADOBJ items only print a verbose line.
ObjectFileLoader objectFileLoader = assets::loadObjectFile;

namespace {

// Reset at the start of each parseTimelineRecord, so counts and once-only warnings cover one
// script.
struct ParseState {
    std::string path;
    ScriptDiagnostics counts;
    std::vector<std::string> namesWarned;  // each unknown or orphan type name is reported once
    std::vector<const effects::EffectInstance*> entriesWarned;
    const ScriptRecord* record = nullptr;  // the script being parsed
};

ParseState parseState;

// Records key and answers true only the first time; keys carry an FXTIME or FXCOMMAND prefix, so
// one type name can be warned about under each.
bool firstWarningFor(const std::string& key) {
    for (const std::string& seen : parseState.namesWarned) {
        if (seen == key) return false;
    }
    parseState.namesWarned.push_back(key);
    return true;
}

}  // namespace

const ScriptDiagnostics& lastScriptDiagnostics() { return parseState.counts; }

namespace {

void loadObjectFileItem(const char* fileName) {
    if (objectFileLoader) {
        objectFileLoader(fileName);
    } else {
        core::verbose("%s: FXLOADOBJ %s: no mesh loader in this build", parseState.path.c_str(), fileName);
    }
}

// Why the file is no script, as one warning; false for a script.
bool refuseHeader(const ScriptRecord& record) {
    const char* path = record.path.c_str();
    // An unopened file is reported with the errno text, and lastLine is left unset on this path.
    if (!record.opened) {
        core::warn("%s: cannot open the timeline script: %s (the show ends at once; see --data-dir and --script)", path,
                   std::strerror(record.openErrno));
        return true;
    }
    // When record.started is set the header is accepted; a byte-order mark then gets only a
    // verbose line.
    if (record.started) {
        if (record.byteOrderMark) core::verbose("%s: starts with a UTF-8 byte-order mark; read past it", path);
        return false;
    }
    if (record.limit != effects::ScriptLimit::None) {
        parseState.counts.limitPassed = true;
        core::warn("%s: not a timeline script: %s", path, effects::scriptLimitText(record.limit));
    } else if (record.fileEmpty) {
        core::warn("%s: not a timeline script: the file is empty (expected INI_01)", path);
    } else if (record.byteOrderMark) {
        // The + 3 steps over the three bytes of the UTF-8 byte-order mark at the front of the
        // first word.
        core::warn("%s: not a timeline script: after its UTF-8 byte-order mark it starts with '%s', not INI_01", path,
                   core::printableText(record.firstWord.text.c_str() + 3).c_str());
    } else {
        core::warn("%s: not a timeline script: it starts with '%s', not INI_01", path,
                   core::printableText(record.firstWord.text.c_str()).c_str());
    }
    parseState.counts.lastLine = record.lastLine;
    return true;
}

void addEntry(Timeline& timeline, const ScriptEntry& entry, std::vector<effects::EffectInstance*>& instances) {
    switch (addEffectInstance(timeline, entry.type.text.c_str(), entry.start, entry.end)) {
        case AddResult::Added:
            // The entry's index in record.entries comes from pointer difference, so entry must be
            // an element of that vector; commands later look their entry up by this index.
            instances[static_cast<size_t>(&entry - parseState.record->entries.data())] =
                &timeline.entries[timeline.instanceCount - 1];
            break;
        case AddResult::UnknownType:
            ++parseState.counts.unknownTypeEntries;
            if (firstWarningFor("FXTIME " + entry.type.text)) {
                core::warn("%s:%u: FXTIME names the unknown effect type '%s'; no entry added", parseState.path.c_str(),
                           entry.type.line, core::printableText(entry.type.text.c_str()).c_str());
            }
            break;
        case AddResult::TimelineFull:
            // Post-increment: the warning prints for the first dropped entry only, while every
            // dropped entry is counted.
            if (parseState.counts.droppedEntries++ == 0) {
                core::warn("%s: more than %d FXTIME entries; the ones after that are ignored", parseState.path.c_str(),
                           kMaxTimelineEntries);
            }
            break;
    }
}

void addCommand(const ScriptCommand& command, const std::vector<effects::EffectInstance*>& instances) {
    const char* type = command.type.text.c_str();
    if (command.entry < 0) {
        ++parseState.counts.orphanCommands;
        if (firstWarningFor("FXCOMMAND " + command.type.text)) {
            core::warn("%s:%u: FXCOMMAND for '%s' comes before any FXTIME entry of that type; the command is lost",
                       parseState.path.c_str(), command.type.line, core::printableText(type).c_str());
        }
        return;
    }
    // instances holds null for an entry whose type was unknown or that did not fit, which is
    // checked below before use.
    effects::EffectInstance* entry = instances[static_cast<size_t>(command.entry)];
    if (command.dropped) {
        ++parseState.counts.droppedCommands;
        bool warned = false;
        for (const effects::EffectInstance* seen : parseState.entriesWarned) warned = warned || seen == entry;
        if (!warned) {
            parseState.entriesWarned.push_back(entry);
            core::warn("%s: more than %d FXCOMMAND lines for '%s'; the ones after that are ignored",
                       parseState.path.c_str(), effects::kCommandSlots, core::printableText(type).c_str());
        }
        return;
    }
    // Commands that are not landed(), or whose entry was never added, are skipped without a
    // warning of their own.
    if (!command.landed() || !entry) return;
    effects::EffectCommandTable& commands = entry->commands;
    const size_t slot = static_cast<size_t>(command.slot);
    commands.used[slot] = 1;
    for (int i = 0; i < 3; ++i) commands.values[slot][i] = command.values[i];
    commands.start[slot] = command.start;
    commands.end[slot] = command.end;
    commands.applied[slot] = 0;
}

}  // namespace

namespace {

// The text of the script last parsed into globalTimeline; known is false when that text could not
// be read.
struct PlayedScript {
    bool known = false;
    std::string path, text;
};
PlayedScript played;
uint64_t showParses = 0;

}  // namespace

bool parseTimelineScript(Timeline& timeline, const char* path) {
    // Read the bytes once and parse those, so the show's script stays known
    // to the authoring tools whatever happens to the file afterwards.
    // Only the show's own Timeline counts: a scratch reading (a reload's
    // test of the new text) changes nothing that plays.
    const bool show = &timeline == &globalTimeline;
    if (show) ++showParses;
    std::string text;
    // When the text cannot be read now, the record is still read from path and refused or parsed
    // as usual, and the show's remembered text is cleared.
    if (!scriptTextNow(path, text)) {
        if (show) played = PlayedScript{};
        return parseTimelineRecord(timeline, readTimelineScript(path));
    }
    if (show) played = {true, path, text};
    // hold lives until this function returns, which covers the readTimelineScript call below.
    const HeldScriptText hold(path, std::move(text));
    return parseTimelineRecord(timeline, readTimelineScript(path));
}

const std::string* playedScriptText(const std::string& path) {
    return played.known && played.path == path ? &played.text : nullptr;
}

uint64_t showScriptParses() { return showParses; }

bool parseTimelineRecord(Timeline& timeline, const ScriptRecord& record) {
    parseState = ParseState{};
    parseState.path = record.path;
    const char* path = record.path.c_str();
    parseState.record = &record;
    // A refused header adds nothing to the Timeline and returns false.
    if (refuseHeader(record)) return false;

    // The items take effect in script order: entries, commands, mesh loads and MUSIC.
    std::vector<effects::EffectInstance*> instances(record.entries.size(), nullptr);
    for (const ScriptItem& item : record.items) {
        switch (item.kind) {
            case ScriptItem::Kind::Music:
                // The %s keeps the name from being read as a format, and snprintf cuts it to the
                // field and terminates it; a later MUSIC item overwrites an earlier one.
                std::snprintf(core::appSettings.musicFileName, sizeof core::appSettings.musicFileName, "%s",
                              record.music[item.index].name.c_str());
                break;
            case ScriptItem::Kind::Entry:
                addEntry(timeline, record.entries[item.index], instances);
                break;
            case ScriptItem::Kind::Command:
                addCommand(record.commands[item.index], instances);
                break;
            case ScriptItem::Kind::LoadObject:
                loadObjectFileItem(record.objectFiles[item.index].name.c_str());
                break;
            case ScriptItem::Kind::Skipped:
                // Scripts carry prose between their items: counted, not listed
                // (--check points out the words that look like mistyped items).
                ++parseState.counts.skippedWords;
                break;
            case ScriptItem::Kind::NumberNote:
                break;
        }
    }
    if (!record.endedInsideItem.empty()) {
        core::warn("%s: the script ends inside a %s item; that item is ignored", path, record.endedInsideItem.c_str());
        parseState.counts.endedEarly = true;
    }
    parseState.counts.lastLine = record.lastLine;
    // parseState outlives the record, so the pointer is dropped once the items are done.
    parseState.record = nullptr;

    // A passed limit makes the parse fail, yet the entries and commands applied before it stay in
    // the Timeline.
    if (record.limit != effects::ScriptLimit::None) {
        parseState.counts.limitPassed = true;
        core::warn("%s:%u: reading stopped: %s", path, record.lastLine, effects::scriptLimitText(record.limit));
        return false;
    }
    if (parseState.counts.skippedWords > 0) {
        core::verbose("%s: %u word(s) outside items skipped (prose is allowed; glimmerwake --check lists "
                      "words that look like mistyped items)",
                      path, parseState.counts.skippedWords);
    }
    // A record that ended inside an item already warned and set endedEarly, so the missing END_01
    // is not reported twice.
    if (!record.readToEnd && !parseState.counts.endedEarly) {
        core::warn("%s: the script ends without END_01; the items read so far are kept", path);
        parseState.counts.endedEarly = true;
    }
    if (record.overlongWords > 0) {
        core::warn("%s: %u word(s) longer than %u characters were cut short", path, record.overlongWords,
                   effects::kMaxScriptWord);
    }
    // True only when the reader reached the end; unknown types and dropped entries or commands do
    // not make it false.
    return record.readToEnd;
}

}  // namespace timeline
