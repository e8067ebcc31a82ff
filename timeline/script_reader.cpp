/*
 * Reads a timeline script into a ScriptRecord without loading or printing anything. A Reader opens
 * the path, or the held text standing in for it, checks the first word for INI_01, then walks the
 * items up to END_01. Each item goes into its kind's list and into record.items in reading order.
 * Entries are marked kept or dropped as the Timeline's room allows, and each command is given to
 * the first kept entry of its type and to the next free slot there, with that type's own
 * parseCommand reading its values. HeldScriptText swaps a process-wide held text in and puts the
 * outer one back when it ends; openScript and scriptTextNow both consult it.
 */
#include "timeline/script_reader.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "effects/object/object_effect.h"
#include "effects/object/scene_state.h"
#include "timeline/effect_table.h"
#include "timeline/registry.h"

namespace timeline {

namespace {

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

// The text a HeldScriptText stands in with, and the path it stands in for.
struct HeldText {
    bool held = false;
    std::string path;
    std::string text;
};
// Written only by the HeldScriptText constructor and destructor; openScript and scriptTextNow read
// it.
HeldText heldText;

std::FILE* openScript(const std::string& path) {
    // Only an exact path match uses the held text; any other path opens the real file.
    if (!heldText.held || heldText.path != path) return std::fopen(path.c_str(), "rb");
    // fmemopen refuses an empty buffer on some C libraries: read an empty
    // script from an empty file instead.
    if (heldText.text.empty()) return std::fopen("/dev/null", "rb");
    // The stream reads straight from the held string's buffer, so the hold must stay alive until
    // read() has closed the stream.
    return fmemopen(heldText.text.data(), heldText.text.size(), "rb");
}

// A word of the grammar: keywords, type names, numbers and file names fit in 255 characters.
using Word = char[effects::kMaxScriptWord + 1];

class Reader {
public:
    explicit Reader(ScriptRecord& record) : record_(record) {}

    // A failed open records openErrno and leaves opened false. Items are read only after a valid
    // header, while the stream's limit and overlong-word count are copied out whether or not the
    // header passed.
    void read() {
        stream_.file = openScript(record_.path);
        if (!stream_.file) {
            record_.openErrno = errno;
            return;
        }
        record_.opened = true;
        if (readHeader()) readItems();
        record_.limit = stream_.limit;
        record_.overlongWords = stream_.overlongWords;
        std::fclose(stream_.file);
    }

private:
    // Copies the word's text together with the line and column where it began; false when
    // readScriptWord yields no word.
    bool next(ScriptWord& word) {
        Word text;
        if (!effects::readScriptWord(stream_, text, sizeof text)) return false;
        word = {text, stream_.wordLine, stream_.wordColumn};
        return true;
    }

    void add(ScriptItem::Kind kind, size_t index) { record_.items.push_back({kind, index}); }

    // Keeps only the first item the input ended inside; later calls leave it as it is.
    void endedInside(const char* item) {
        if (record_.endedInsideItem.empty()) record_.endedInsideItem = item;
    }

    bool readHeader() {
        ScriptWord& first = record_.firstWord;
        if (!next(first)) {
            // With no first word, the file counts as empty only if the stream did not stop on a
            // limit.
            record_.fileEmpty = stream_.limit == effects::ScriptLimit::None;
            // The line of the last word begun, or the stream's current line when no word was
            // begun.
            record_.lastLine = stream_.wordLine ? stream_.wordLine : stream_.line;
            return false;
        }
        // Editors on Windows like to start UTF-8 files with a byte-order mark;
        // the script is plain ASCII, so the mark is read past.
        record_.byteOrderMark = first.text.compare(0, 3, kByteOrderMark) == 0;
        // The first word must equal INI_01 exactly after the optional three-byte mark, so INI_01
        // followed by more characters does not start a script.
        record_.started = first.text.substr(record_.byteOrderMark ? 3 : 0) == "INI_01";
        if (!record_.started) record_.lastLine = stream_.wordLine;
        return record_.started;
    }

    // A start or a duration, read as atoi reads it.
    uint32_t timeNumber(const ScriptWord& word, ScriptNumberNote::Place place) {
        // A keyword in a number's place is noted as a keyword; other words are noted when they are
        // not a plain integer, but they are still converted rather than rejected.
        const bool keyword = isScriptKeyword(word.text.c_str());
        if (keyword || !effects::scriptWordIsPlainInteger(word.text.c_str())) note(place, word, "", keyword);
        return static_cast<uint32_t>(effects::scriptWordToInt(word.text.c_str()));
    }

    void note(ScriptNumberNote::Place place, const ScriptWord& word, const std::string& owner, bool keyword) {
        record_.numberNotes.push_back({place, word, owner, keyword});
        // The note takes its place in items when it is found, so it comes before the entry or
        // command whose number it is, since that item is added afterwards.
        add(ScriptItem::Kind::NumberNote, record_.numberNotes.size() - 1);
    }

    void readItems() {
        ScriptWord word;
        while (next(word)) {
            const std::string& w = word.text;
            if (w == "MUSIC") {
                ScriptWord name;
                if (next(name)) {
                    record_.music.push_back({name.text, name.line});
                    add(ScriptItem::Kind::Music, record_.music.size() - 1);
                } else {
                    endedInside("MUSIC");
                }
            } else if (w == "FXTIME") {
                fxTime();
            } else if (w == "FXCOMMAND") {
                fxCommand();
            } else if (w == "FXLOADOBJ") {
                // The word tested for END_01 after this item is the file name.
                if (next(word)) {
                    record_.objectFiles.push_back({word.text, word.line});
                    add(ScriptItem::Kind::LoadObject, record_.objectFiles.size() - 1);
                } else {
                    endedInside("FXLOADOBJ");
                }
            } else if (w != "END_01") {
                record_.skippedWords.push_back(word);
                add(ScriptItem::Kind::Skipped, record_.skippedWords.size() - 1);
            }
            // Tests the word, not the keyword check above, so an END_01 taken inside FXTIME or
            // FXCOMMAND as a type or number does not end reading: word still holds the item
            // keyword.
            if (word.text == "END_01") {
                record_.readToEnd = true;
                break;
            }
        }
        // Set both on the END_01 break and at end of input.
        record_.lastLine = stream_.line;
    }

    void fxTime() {
        ScriptEntry entry;
        // An item cut short by end of input is not recorded; only endedInsideItem tells of it.
        if (!next(entry.type) || !next(entry.startWord)) return endedInside("FXTIME");
        entry.start = timeNumber(entry.startWord, ScriptNumberNote::Place::Start);
        if (!next(entry.durationWord)) return endedInside("FXTIME");
        // End is start plus duration, e.g. start 1000 and duration 500 give end 1500.
        entry.end = entry.start + timeNumber(entry.durationWord, ScriptNumberNote::Place::Duration);
        entry.row = findEffectType(entry.type.text.c_str());
        // Only known types count toward the room: the first kMaxTimelineEntries known entries are
        // kept and later ones are marked dropped. Unknown types (row null) are recorded but never
        // counted.
        if (entry.row) entry.dropped = keptCount_++ >= kMaxTimelineEntries;
        record_.entries.push_back(entry);
        // One counter per recorded entry, kept or not, so commandsIn_ indexes in step with
        // record_.entries.
        commandsIn_.push_back(0);
        add(ScriptItem::Kind::Entry, record_.entries.size() - 1);
    }

    void fxCommand() {
        ScriptCommand command;
        if (!next(command.type)) return endedInside("FXCOMMAND");
        // A command belongs to the first entry of its type in the Timeline.
        for (size_t i = 0; i < record_.entries.size() && command.entry < 0; ++i) {
            if (record_.entries[i].kept() && record_.entries[i].type.text == command.type.text)
                command.entry = static_cast<int32_t>(i);
        }
        if (command.entry < 0) {
            // The rest of the line is read as ordinary words.
            record_.commands.push_back(command);
            add(ScriptItem::Kind::Command, record_.commands.size() - 1);
            return;
        }
        if (!next(command.startWord)) return endedInside("FXCOMMAND");
        command.start = timeNumber(command.startWord, ScriptNumberNote::Place::Start);
        if (!next(command.durationWord)) return endedInside("FXCOMMAND");
        command.end = command.start + timeNumber(command.durationWord, ScriptNumberNote::Place::Duration);

        // The type reads its own values; the stream lists the words it took.
        const ScriptEntry& entry = record_.entries[static_cast<size_t>(command.entry)];
        // consumed points at the command's local words only while parseCommand runs, and it is
        // cleared before the command is copied into the record.
        stream_.consumed = &command.words;
        entry.row->parseCommand(command.values, stream_);
        stream_.consumed = nullptr;
        // A command whose values ran into end of input is still recorded, but it gets no slot.
        command.lost = stream_.endOfFile;

        size_t firstValue = 0;
        std::string owner = entry.type.text;
        // Object commands are recognized by comparing the function pointer, not the type name.
        if (entry.row->parseCommand == object::objectParseCommand && !command.words.empty()) {
            // Object commands are named: the first word is the name, looked up in its command table.
            command.commandName = command.words[0].text;
            firstValue = 1;
            for (int32_t row = 0; row < object::kObjectCommandRows && command.commandCode < 0; ++row) {
                const char* name = object::objectCommandTable[row].name;
                // Rows with an empty name are passed over, and the first row that matches wins.
                if (name[0] && command.commandName == name) command.commandCode = row;
            }
            // Only a known command name becomes the owner in value notes; an unknown name leaves
            // the type name.
            if (command.commandCode >= 0) owner = command.commandName;
        }
        // Values get the decimal test rather than the integer test used for start and duration;
        // the object command name at index 0 is not checked.
        for (size_t i = firstValue; i < command.words.size(); ++i) {
            const ScriptWord& value = command.words[i];
            const bool keyword = isScriptKeyword(value.text.c_str());
            if (keyword || !effects::scriptWordIsPlainDecimal(value.text.c_str()))
                note(ScriptNumberNote::Place::Value, value, owner, keyword);
        }
        if (command.lost) {
            endedInside("FXCOMMAND");
        } else {
            uint32_t& used = commandsIn_[static_cast<size_t>(command.entry)];
            // Slots are handed out in order from 0 per entry. Once kCommandSlots commands have
            // landed in an entry, each later one is recorded as dropped with slot -1.
            if (used < static_cast<uint32_t>(effects::kCommandSlots)) {
                command.slot = static_cast<int32_t>(used++);
            } else {
                command.dropped = true;
            }
        }
        record_.commands.push_back(command);
        add(ScriptItem::Kind::Command, record_.commands.size() - 1);
    }

    ScriptRecord& record_;
    effects::ScriptStream stream_;
    // Known-type entries seen so far, kept or dropped.
    int keptCount_ = 0;
    std::vector<uint32_t> commandsIn_;  // commands landed per entry
};

}  // namespace

bool isScriptKeyword(const char* word) {
    for (const char* k : kScriptKeywords) {
        if (std::strcmp(word, k) == 0) return true;
    }
    return false;
}

// The pointers point into entries and stay valid only while that vector is neither resized nor
// destroyed.
std::vector<const ScriptEntry*> ScriptRecord::keptEntries() const {
    std::vector<const ScriptEntry*> kept;
    for (const ScriptEntry& e : entries) {
        if (e.kept()) kept.push_back(&e);
    }
    return kept;
}

HeldScriptText::HeldScriptText(std::string path, std::string text)
    : outerHeld_(heldText.held), outerPath_(std::move(heldText.path)), outerText_(std::move(heldText.text)) {
    heldText = {true, std::move(path), std::move(text)};
}

HeldScriptText::~HeldScriptText() { heldText = {outerHeld_, std::move(outerPath_), std::move(outerText_)}; }

bool scriptTextNow(const std::string& path, std::string& text) {
    text.clear();
    if (heldText.held && heldText.path == path) {
        text = heldText.text;
        return true;
    }
    struct stat info {};
    // A script is a few kilobytes; a file far larger is read as a stream by
    // the reader, which stops at its limits, and is not kept whole.
    constexpr off_t kMostKept = 16 << 20;
    // Missing, non-regular and over-16 MiB files all return false with text empty.
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kMostKept) return false;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    char buffer[16384];
    size_t got = 0;
    // The size check in the loop stops reading once the text passes the cap, which catches a file
    // that grew after stat; the failure test below then discards the text.
    while (text.size() <= size_t(kMostKept) && (got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, got);
    const bool failed = std::ferror(file) != 0 || text.size() > size_t(kMostKept);
    std::fclose(file);
    if (failed) text.clear();
    return !failed;
}

ScriptRecord readTimelineScript(const std::string& path) {
    ScriptRecord record;
    record.path = path;
    // The temporary Reader fills record in place before it is returned.
    Reader(record).read();
    return record;
}

}  // namespace timeline
