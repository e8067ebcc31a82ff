// The one reader of the timeline script grammar: whitespace-separated words,
// first "INI_01", then items up to "END_01":
//   MUSIC name
//   FXTIME type start duration
//   FXCOMMAND type start duration values...   (the values as the type reads them)
//   FXLOADOBJ file
// Any other word outside an item is skipped (scripts carry prose). The
// reader loads nothing and prints nothing: it records every item with where
// it stands, decides which entry each command lands in as the player's
// Timeline will hold it, and keeps the facts a checker needs. The parser,
// --check, the start-up checks and capture all read scripts through it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "effects/effect.h"
#include "effects/script_stream.h"

namespace timeline {

using effects::ScriptWord;

// The five words that begin or end items.
inline constexpr const char* kScriptKeywords[] = {"MUSIC", "FXTIME", "FXCOMMAND", "FXLOADOBJ", "END_01"};
bool isScriptKeyword(const char* word);

struct ScriptEntry {
    ScriptWord type;
    ScriptWord startWord, durationWord;
    uint32_t start = 0, end = 0;
    const effects::EffectType* row = nullptr;  // null: no type of that name, no entry
    bool dropped = false;                      // a known type beyond the Timeline's room
    bool kept() const { return row && !dropped; }
};

struct ScriptCommand {
    ScriptWord type;
    int32_t entry = -1;  // index into ScriptRecord::entries of the entry it lands in; -1: none of its type
    ScriptWord startWord, durationWord;
    uint32_t start = 0, end = 0;
    std::vector<ScriptWord> words;  // the words the type's parseCommand read
    float values[3] = {0.0f, 0.0f, 0.0f};
    // For a type whose commands are named (Object): the name, and its row in
    // the command table (-1: unknown, the slot keeps its zeros).
    std::string commandName;
    int32_t commandCode = -1;
    int32_t slot = -1;     // the command slot of its entry; -1 when it does not land
    bool lost = false;     // the file ended inside its values
    bool dropped = false;  // its entry's slots were all used
    bool landed() const { return slot >= 0; }
};

// A number word that is not what its place asks for: a keyword read as a
// number (the item it begins is lost), or a word that is not a plain whole
// number (start, duration) or plain decimal (a command's value).
struct ScriptNumberNote {
    enum class Place { Start, Duration, Value } place = Place::Start;
    ScriptWord word;
    std::string owner;  // for values: the command name, or the type name when commands are unnamed
    bool keyword = false;
};

struct ScriptNamedWord {
    std::string name;
    uint32_t line = 0;
};

// The items and notes in the order they were read.
struct ScriptItem {
    enum class Kind { Music, Entry, Command, LoadObject, Skipped, NumberNote } kind;
    size_t index;  // into the record's list of that kind
};

struct ScriptRecord {
    std::string path;
    bool opened = false;
    int openErrno = 0;
    // The first word: INI_01 (after a UTF-8 byte-order mark, which is read past) starts a script.
    bool started = false;
    bool byteOrderMark = false;
    ScriptWord firstWord;  // as read, the mark included
    bool fileEmpty = false;

    std::vector<ScriptItem> items;
    std::vector<ScriptEntry> entries;
    std::vector<ScriptCommand> commands;
    std::vector<ScriptNamedWord> music;        // MUSIC names (the last one counts)
    std::vector<ScriptNamedWord> objectFiles;  // FXLOADOBJ names, in order
    std::vector<ScriptWord> skippedWords;
    std::vector<ScriptNumberNote> numberNotes;

    bool readToEnd = false;         // END_01 was reached
    std::string endedInsideItem;    // the first item the file ended inside ("FXTIME", ...), or ""
    effects::ScriptLimit limit = effects::ScriptLimit::None;
    uint32_t overlongWords = 0;
    uint32_t lastLine = 0;          // the line reading stopped on

    // The entries that are in the Timeline, in order.
    std::vector<const ScriptEntry*> keptEntries() const;
};

ScriptRecord readTimelineScript(const std::string& path);

// While one of these lives, reading `path` (parser, checker) reads `text`
// instead of the file: a reload reads the file once and checks and loads
// those same bytes, whatever happens to the file in between. Holds nest: the
// one before comes back when a later one ends.
class HeldScriptText {
public:
    HeldScriptText(std::string path, std::string text);
    ~HeldScriptText();
    HeldScriptText(const HeldScriptText&) = delete;
    HeldScriptText& operator=(const HeldScriptText&) = delete;

private:
    bool outerHeld_ = false;
    std::string outerPath_, outerText_;
};

// The bytes a reading of `path` sees now: the held text, or the file's
// (a regular file only). False, with `text` empty, when it cannot be read.
bool scriptTextNow(const std::string& path, std::string& text);

}  // namespace timeline
