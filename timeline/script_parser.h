// The timeline script into the show's Timeline: the script reader
// (timeline/script_reader.h) reads the items, this fills the Timeline with
// them in script order, loads the FXLOADOBJ meshes and reports what was lost.
#pragma once

#include <cstdint>
#include <string>

#include "effects/effect.h"
#include "timeline/registry.h"

namespace timeline {

// What FXLOADOBJ calls with the file name: reads that mesh and builds its
// display list: assets::loadObjectFile (tests put a recorder here); null loads nothing.
using ObjectFileLoader = void (*)(const char* fileName);
extern ObjectFileLoader objectFileLoader;

// Reads the script at path into timeline (and MUSIC into
// appSettings.musicFileName). True when the script was read to "END_01";
// false when the file cannot be opened or does not start with "INI_01" (the
// Timeline stays empty), and also when the file ends before "END_01" (the
// items read so far stay). Every problem is reported on stderr.
bool parseTimelineScript(Timeline& timeline, const char* path);

// The bytes the last parseTimelineScript of `path` read (what the show
// plays, whatever became of the file since), or null.
const std::string* playedScriptText(const std::string& path);
// How many times the show's own Timeline has been parsed: it changes exactly
// when what plays was read again (start-up, each reload).
uint64_t showScriptParses();
struct ScriptRecord;
// The same from a script already read (the checker reads it once for both).
bool parseTimelineRecord(Timeline& timeline, const ScriptRecord& record);

// What the last parse dropped or cut short (tests look at it).
struct ScriptDiagnostics {
    uint32_t unknownTypeEntries = 0;  // FXTIME lines of a type not in the table
    uint32_t droppedEntries = 0;      // FXTIME lines beyond the Timeline's room
    uint32_t orphanCommands = 0;      // FXCOMMAND lines with no entry of their type
    uint32_t droppedCommands = 0;     // FXCOMMAND lines beyond an entry's 1024 slots
    bool endedEarly = false;          // the file ended before END_01
    uint32_t skippedWords = 0;        // words outside items (prose), skipped
    bool limitPassed = false;         // too large or a line too long: no script at all
    uint32_t lastLine = 0;            // the line reading stopped on
};
const ScriptDiagnostics& lastScriptDiagnostics();

}  // namespace timeline
