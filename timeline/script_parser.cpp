#include "timeline/script_parser.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/diagnostics.h"
#include "core/settings.h"
#include "assets/display_lists.h"
#include "timeline/registry.h"

namespace timeline {

ObjectFileLoader objectFileLoader = assets::loadObjectFile;

namespace {

// A parser word: keywords, type names, numbers and file names fit in 255 characters.
using Word = char[effects::kMaxScriptWord + 1];

struct ParseState {
    std::string path;
    ScriptDiagnostics counts;
    std::vector<std::string> namesWarned;  // each unknown or orphan type name is reported once
    std::vector<const effects::EffectInstance*> entriesWarned;
};

ParseState parseState;

bool firstWarningFor(const std::string& key) {
    for (const std::string& seen : parseState.namesWarned) {
        if (seen == key) return false;
    }
    parseState.namesWarned.push_back(key);
    return true;
}

void noteEndedEarly(const char* item) {
    if (!parseState.counts.endedEarly) {
        core::warn("%s: the script ends inside a %s item; that item is ignored", parseState.path.c_str(), item);
    }
    parseState.counts.endedEarly = true;
}

}  // namespace

const ScriptDiagnostics& lastScriptDiagnostics() { return parseState.counts; }

void parseFxTime(Timeline& timeline, effects::ScriptStream& stream) {
    Word type, startWord, durationWord;
    if (!effects::readScriptWord(stream, type, sizeof type) || !effects::readScriptWord(stream, startWord, sizeof startWord) ||
        !effects::readScriptWord(stream, durationWord, sizeof durationWord)) {
        noteEndedEarly("FXTIME");
        return;
    }
    const uint32_t start = static_cast<uint32_t>(effects::scriptWordToInt(startWord));
    const uint32_t end = start + static_cast<uint32_t>(effects::scriptWordToInt(durationWord));
    switch (addEffectInstance(timeline, type, start, end)) {
        case AddResult::Added:
            break;
        case AddResult::UnknownType:
            ++parseState.counts.unknownTypeEntries;
            if (firstWarningFor(std::string("FXTIME ") + type)) {
                core::warn("%s:%u: FXTIME names the unknown effect type '%s'; no entry added", parseState.path.c_str(),
                           stream.wordLine, effects::printableScriptWord(type).c_str());
            }
            break;
        case AddResult::TimelineFull:
            if (parseState.counts.droppedEntries++ == 0) {
                core::warn("%s: more than %d FXTIME entries; the ones after that are ignored", parseState.path.c_str(),
                          kMaxTimelineEntries);
            }
            break;
    }
}

void parseFxCommand(Timeline& timeline, effects::ScriptStream& stream) {
    Word type;
    if (!effects::readScriptWord(stream, type, sizeof type)) {
        noteEndedEarly("FXCOMMAND");
        return;
    }
    effects::EffectInstance* entry = nullptr;
    for (int i = 0; i < kTimelineSlots && timeline.entries[i].draw; ++i) {
        if (std::strcmp(timeline.entries[i].name, type) == 0) {
            entry = &timeline.entries[i];
            break;
        }
    }
    if (!entry) {
        // The rest of the line is read by the main loop as ordinary words.
        ++parseState.counts.orphanCommands;
        if (firstWarningFor(std::string("FXCOMMAND ") + type)) {
            core::warn("%s:%u: FXCOMMAND for '%s' comes before any FXTIME entry of that type; the command is lost",
                       parseState.path.c_str(), stream.wordLine, effects::printableScriptWord(type).c_str());
        }
        return;
    }

    effects::EffectCommandTable& commands = entry->commands;
    int slot = 0;
    while (slot < effects::kCommandSlots && commands.used[slot]) ++slot;

    // A full table still reads the command's words, into scratch, so the
    // stream stays in step with the items that follow.
    float scratchValues[3] = {0.0f, 0.0f, 0.0f};
    const bool full = slot == effects::kCommandSlots;
    float* values = full ? scratchValues : commands.values[slot];
    if (!full) commands.used[slot] = 1;

    Word startWord, durationWord;
    if (!effects::readScriptWord(stream, startWord, sizeof startWord) ||
        !effects::readScriptWord(stream, durationWord, sizeof durationWord)) {
        if (!full) commands.used[slot] = 0;
        noteEndedEarly("FXCOMMAND");
        return;
    }
    const uint32_t start = static_cast<uint32_t>(effects::scriptWordToInt(startWord));
    const uint32_t end = start + static_cast<uint32_t>(effects::scriptWordToInt(durationWord));
    entry->parseCommand(values, stream);
    if (stream.endOfFile) {
        // The type's own values ran into the end of the file.
        if (!full) {
            commands.used[slot] = 0;
            values[0] = values[1] = values[2] = 0.0f;
        }
        noteEndedEarly("FXCOMMAND");
        return;
    }
    if (full) {
        ++parseState.counts.droppedCommands;
        bool warned = false;
        for (const effects::EffectInstance* seen : parseState.entriesWarned) warned = warned || seen == entry;
        if (!warned) {
            parseState.entriesWarned.push_back(entry);
            core::warn("%s: more than %d FXCOMMAND lines for '%s'; the ones after that are ignored",
                       parseState.path.c_str(), effects::kCommandSlots, effects::printableScriptWord(type).c_str());
        }
        return;
    }
    commands.start[slot] = start;
    commands.end[slot] = end;
    commands.applied[slot] = 0;
}

static void loadObjectFileItem(const char* fileName) {
    if (objectFileLoader) {
        objectFileLoader(fileName);
    } else {
        core::verbose("%s: FXLOADOBJ %s: no mesh loader in this build", parseState.path.c_str(), fileName);
    }
}

bool parseTimelineScript(Timeline& timeline, const char* path) {
    parseState = ParseState{};
    parseState.path = path;

    effects::ScriptStream stream;
    stream.file = std::fopen(path, "rb");
    if (!stream.file) {
        core::warn("%s: cannot open the timeline script: %s (the show ends at once; see --data-dir and --script)", path,
                  std::strerror(errno));
        return false;
    }

    Word word;
    bool readToEnd = false;
    static constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
    const bool gotFirst = effects::readScriptWord(stream, word, sizeof word);
    // Editors on Windows like to start UTF-8 files with a byte-order mark; the
    // script is plain ASCII, so the mark is read past.
    const bool marked = gotFirst && std::strncmp(word, kByteOrderMark, 3) == 0;
    if (marked && std::strcmp(word + 3, "INI_01") == 0) {
        core::verbose("%s: starts with a UTF-8 byte-order mark; read past it", path);
    } else if (!gotFirst || std::strcmp(word, "INI_01") != 0) {
        if (stream.limit != effects::ScriptLimit::None) {
            parseState.counts.limitPassed = true;
            core::warn("%s: not a timeline script: %s", path, effects::scriptLimitText(stream.limit));
        } else if (stream.endOfFile) {
            core::warn("%s: not a timeline script: the file is empty (expected INI_01)", path);
        } else if (marked) {
            core::warn("%s: not a timeline script: after its UTF-8 byte-order mark it starts with '%s', not INI_01",
                       path, effects::printableScriptWord(word + 3).c_str());
        } else {
            core::warn("%s: not a timeline script: it starts with '%s', not INI_01", path,
                       effects::printableScriptWord(word).c_str());
        }
        std::fclose(stream.file);
        parseState.counts.lastLine = stream.wordLine ? stream.wordLine : stream.line;
        return false;
    }

    while (effects::readScriptWord(stream, word, sizeof word)) {
        if (std::strcmp(word, "MUSIC") == 0) {
            Word name;
            if (effects::readScriptWord(stream, name, sizeof name)) {
                std::snprintf(core::appSettings.musicFileName, sizeof core::appSettings.musicFileName, "%s", name);
            } else {
                noteEndedEarly("MUSIC");
            }
        } else if (std::strcmp(word, "FXTIME") == 0) {
            parseFxTime(timeline, stream);
        } else if (std::strcmp(word, "FXCOMMAND") == 0) {
            parseFxCommand(timeline, stream);
        } else if (std::strcmp(word, "FXLOADOBJ") == 0) {
            // The word tested for END_01 after this item is the file name.
            if (effects::readScriptWord(stream, word, sizeof word)) {
                loadObjectFileItem(word);
            } else {
                noteEndedEarly("FXLOADOBJ");
            }
        } else if (std::strcmp(word, "END_01") != 0) {
            // Scripts carry prose between their items: counted, not listed
            // (--check points out the words that look like mistyped items).
            ++parseState.counts.skippedWords;
        }
        if (std::strcmp(word, "END_01") == 0) {
            readToEnd = true;
            break;
        }
    }
    std::fclose(stream.file);
    parseState.counts.lastLine = stream.line;

    if (stream.limit != effects::ScriptLimit::None) {
        parseState.counts.limitPassed = true;
        core::warn("%s:%u: reading stopped: %s", path, stream.line, effects::scriptLimitText(stream.limit));
        return false;
    }
    if (parseState.counts.skippedWords > 0) {
        core::verbose("%s: %u word(s) outside items skipped (prose is allowed; glimmerwake --check lists "
                      "words that look like mistyped items)",
                      path, parseState.counts.skippedWords);
    }
    if (!readToEnd && !parseState.counts.endedEarly) {
        core::warn("%s: the script ends without END_01; the items read so far are kept", path);
        parseState.counts.endedEarly = true;
    }
    if (stream.overlongWords > 0) {
        core::warn("%s: %u word(s) longer than %u characters were cut short", path, stream.overlongWords,
                  effects::kMaxScriptWord);
    }
    return readToEnd;
}

}  // namespace timeline
