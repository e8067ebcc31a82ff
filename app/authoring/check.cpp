// The script checker. It reads the script through the show's own script
// reader (the same items, the same way of losing words), with the line of
// every word, and says what each mistake does to the show:
// a misspelt command acts as LAYER_CHG 0, a missing number swallows the next
// keyword, a window shorter than a frame is never applied. Then it fetches
// the assets the script needs from the archive, as the show would.
//
// Sections: word helpers (suggestions); the findings of the reading; timing
// at the frame rate; assets; runScriptCheck.
#include "app/authoring/check.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include "app/authoring/frame_drawer.h"
#include "assets/display_lists.h"
#include "assets/fetch.h"
#include "assets/model3ds.h"
#include "core/diagnostics.h"
#include "core/json_text.h"
#include "core/settings.h"
#include "core/show_options.h"
#include "core/text.h"
#include "effects/script_stream.h"
#include "platform/audio_stream.h"
#include "timeline/effect_table.h"
#include "timeline/frame_clock.h"
#include "timeline/player.h"
#include "timeline/registry.h"
#include "timeline/script_parser.h"
#include "timeline/script_reader.h"
#include "timeline/show_simulation.h"

namespace app {

namespace {

// ---- word helpers ----


std::string upper(const char* word) {
    // Each byte is cast to unsigned char before std::toupper, because passing a negative char
    // value (a byte above 127 where char is signed) is undefined; the copy is returned and the
    // word itself is untouched.
    std::string out(word);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// Levenshtein distance, keeping one row of the table: row[j] holds the distance from the first i
// letters of a to the first j of b. Example: "FXTME" against "FXTIME" gives 1, one inserted
// letter.
size_t editDistance(const std::string& a, const std::string& b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        // Before row[0] is overwritten, its value from the previous row is saved as the diagonal,
        // which is the cost of reaching the first cell of the new row by a substitution.
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            // The three moves are a deletion (the cell above plus 1), an insertion (the cell to
            // the left plus 1) and a substitution (the diagonal, plus 1 only when the letters
            // differ); above then becomes the next cell's diagonal.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The closest name to word among names (same letters in another case first,
// then at most two edits, or three for long names), or "".
std::string closestName(const char* word, const std::vector<std::string>& names) {
    // Both sides are compared upper-cased, so a name differing only in case scores 0 and wins.
    // Ties keep the earlier name in the list, because only a strictly smaller distance replaces
    // best; 99 is simply larger than any limit.
    const std::string w = upper(word);
    std::string best;
    size_t bestDistance = 99;
    for (const std::string& name : names) {
        const size_t d = upper(name.c_str()) == w ? 0 : editDistance(w, upper(name.c_str()));
        if (d < bestDistance) {
            bestDistance = d;
            best = name;
        }
    }
    // The allowance depends on the length of the word as typed: a 6-letter word may be up to 2
    // edits from a name, a 7-letter word up to 3. A best distance above that returns "", which
    // guessText turns into no hint.
    const size_t limit = w.size() >= 7 ? 3 : 2;
    return bestDistance <= limit ? best : "";
}

// One name per effect type row, in the table's order; closestName's tie rule therefore prefers
// types earlier in the table.
std::vector<std::string> typeNames() {
    std::vector<std::string> names;
    for (const effects::EffectType& type : timeline::effectTypeRows()) names.push_back(type.name);
    return names;
}

// The command names of one type's row, or of every row (type null).
std::vector<std::string> commandNames(const effects::EffectType* type = nullptr) {
    // Rows without a commandNames callback are skipped. With a type given, rows are matched by
    // address, so only that exact row contributes; each returned name is moved out of the
    // callback's temporary vector.
    std::vector<std::string> names;
    for (const effects::EffectType& row : timeline::effectTypeRows()) {
        if ((type && &row != type) || !row.commandNames) continue;
        for (std::string& name : row.commandNames()) names.push_back(std::move(name));
    }
    return names;
}

// Words from the script go through printableText before being shown in a finding, and are wrapped
// in single quotes.
std::string quoted(const char* word) { return "'" + core::printableText(word) + "'"; }

// ---- findings ----

struct Findings {
    // Findings in the order they were added; file is stamped on every new finding, so set it
    // before the first add.
    std::vector<CheckFinding> list;
    std::string file;

    // Returns a reference to the finding just pushed so callers can set column, entry or timeMs on
    // it. The reference is only good until the next add, since push_back may reallocate the
    // vector.
    CheckFinding& add(CheckSeverity severity, uint32_t line, std::string message) {
        CheckFinding f;
        f.file = file;
        f.line = line;
        f.severity = severity;
        f.message = std::move(message);
        list.push_back(std::move(f));
        return list.back();
    }
    CheckFinding& error(uint32_t line, std::string message) { return add(CheckSeverity::Error, line, std::move(message)); }
    CheckFinding& warning(uint32_t line, std::string message) {
        return add(CheckSeverity::Warning, line, std::move(message));
    }
};

// Empty when there is no guess, so callers can append it to a message unconditionally.
std::string guessText(const std::string& guess) { return guess.empty() ? "" : " (did you mean " + guess + "?)"; }

// ---- the findings of the reading ----

struct ScriptFacts {
    // The last MUSIC item read wins, since checkGrammar overwrites this for each one.
    std::string music;
    uint32_t musicLine = 0;
    // Only meshes whose file number is in range are kept; these are the ones checkAssets fetches
    // and reads.
    std::vector<std::pair<std::string, uint32_t>> meshes;  // FXLOADOBJ name, line
    // Indexed by the record's entry index. Entries of an unknown type, and entries past the
    // Timeline's limit, stay -1.
    std::vector<int32_t> keptIndex;  // record entry -> Timeline entry, -1 when not in it
    // Commands already named as lost or misread (a swallowed keyword, an
    // unknown name): what they then do is not said again.
    std::set<size_t> commandsSaid;
};

// The item a swallowed keyword began: that word and the words skipped after
// the item that swallowed it ("FXCOMMAND Object 200 800 ROT_XY").
std::string lostItemText(const timeline::ScriptRecord& record, size_t noteItem, const std::string& keyword) {
    // Starts right after the note, skips any further notes, then steps over the item that
    // swallowed the keyword, and appends at most six skipped words after it. These are the words
    // the lost item would have used.
    std::string text = keyword;
    size_t k = noteItem + 1;
    while (k < record.items.size() && record.items[k].kind == timeline::ScriptItem::Kind::NumberNote) ++k;
    int words = 0;
    for (++k; k < record.items.size() && record.items[k].kind == timeline::ScriptItem::Kind::Skipped && words < 6;
         ++k, ++words) {
        text += " " + core::printableText(record.skippedWords[record.items[k].index].text.c_str());
    }
    return text;
}

// The line of the item a number note belongs to: the entry or command read with it.
uint32_t ownerLine(const timeline::ScriptRecord& record, size_t noteItem) {
    // Walks forward past further notes to the entry or command the notes were read with and takes
    // its line. If another kind of item comes first, it falls back to the note's own word line.
    for (size_t k = noteItem + 1; k < record.items.size(); ++k) {
        const timeline::ScriptItem& item = record.items[k];
        if (item.kind == timeline::ScriptItem::Kind::Entry) return record.entries[item.index].type.line;
        if (item.kind == timeline::ScriptItem::Kind::Command) return record.commands[item.index].type.line;
        if (item.kind != timeline::ScriptItem::Kind::NumberNote) break;
    }
    return record.numberNotes[record.items[noteItem].index].word.line;
}

// Two outcomes: a keyword read as a number (the item it began is lost), or a word that is not a
// plain number, reported with the value the show's own converters give it.
void numberNote(const timeline::ScriptRecord& record, size_t noteItem, Findings& out) {
    const timeline::ScriptNumberNote& note = record.numberNotes[record.items[noteItem].index];
    const char* word = note.word.text.c_str();
    const uint32_t line = ownerLine(record, noteItem);
    // A Value note names its owner ("X: its number"); otherwise the note is the start or the
    // duration of an entry or command.
    const std::string what = note.place == timeline::ScriptNumberNote::Place::Value
                                 ? note.owner + ": its number"
                                 : (note.place == timeline::ScriptNumberNote::Place::Start ? "the start" : "the duration");
    // A keyword, or a keyword in the wrong case, read as a number: the item it began is lost.
    const std::string upperWord = upper(word);
    // Only checked when the reader did not already flag the note as a keyword: the word
    // upper-cased is looked up, so a keyword in the wrong case counts as well.
    const bool keywordLike = !note.keyword && timeline::isScriptKeyword(upperWord.c_str());
    if (note.keyword || keywordLike) {
        // The error goes on the owner's line, while the column still points at the swallowed word,
        // whose own line is given in the text.
        out.error(line, core::formatText(
                            "%s is missing: %s on line %u is read as the number (0), and the item it begins (%s) "
                            "is lost",
                            what.c_str(), quoted(word).c_str(), note.word.line,
                            lostItemText(record, noteItem, note.word.text).c_str()))
            .column = note.word.column;
        return;
    }
    // The value is converted exactly as the show converts it (float for a value, whole number for
    // a start or duration), so the "reads as" part of the message is what the show then uses.
    const double value = note.place == timeline::ScriptNumberNote::Place::Value
                             ? static_cast<double>(effects::scriptWordToFloat(word))
                             : static_cast<double>(effects::scriptWordToInt(word));
    const char* kind = note.place == timeline::ScriptNumberNote::Place::Value ? "plain decimal number"
                                                                             : "plain whole number of ms";
    const std::string name = note.place == timeline::ScriptNumberNote::Place::Value ? note.owner : what;
    // Unlike the keyword case, this error is placed on the word's own line.
    out.error(note.word.line,
              core::formatText("%s: %s is not a %s; it reads as %g", name.c_str(), quoted(word).c_str(), kind, value))
        .column = note.word.column;
}

// A word outside items: prose is allowed, but a keyword in the wrong case or
// a near miss of one is a lost item. "music" is also an English word: a
// wrong-case MUSIC counts only when a file name follows it (next: the word
// read after it, or null).
void skippedWord(const timeline::ScriptWord& skipped, const std::string* next, Findings& out) {
    // Reports nothing for ordinary prose. It only reports words that match a keyword once
    // upper-cased, or look like a keyword and are close to one.
    const char* word = skipped.text.c_str();
    const std::string w = upper(word);
    // A wrong-case "music" is reported only when the next word contains a backslash or a dot, as a
    // file name would. Without a next word, or with any other next word, nothing is said.
    if (w == "MUSIC") {
        if (next && (next->find('\\') != std::string::npos || next->find('.') != std::string::npos))
            out.error(skipped.line, quoted(word) + " is skipped: keywords are upper case (MUSIC)").column = skipped.column;
        return;
    }
    // The word was skipped, so an exact match once upper-cased means a keyword written in another
    // case.
    for (const char* k : timeline::kScriptKeywords) {
        if (w == k) {
            out.error(skipped.line, core::formatText("%s is skipped: keywords are upper case (%s), so its item is lost",
                                                     quoted(word).c_str(), k))
                .column = skipped.column;
            return;
        }
    }
    // Keyword-like means at least 5 characters, every one an upper-case letter, a digit or '_'.
    // "ABC_1" qualifies; "Abc_1" and "AB_1" do not.
    bool keywordLike = std::strlen(word) >= 5;
    for (const char* p = word; *p; ++p) {
        if (!(std::isupper(static_cast<unsigned char>(*p)) || std::isdigit(static_cast<unsigned char>(*p)) || *p == '_'))
            keywordLike = false;
    }
    if (!keywordLike) return;
    // Type names are compared case-insensitively and command names exactly; a word naming either
    // is not reported.
    for (const std::string& known : typeNames())
        if (w == upper(known.c_str())) return;
    for (const std::string& known : commandNames())
        if (w == known) return;
    std::vector<std::string> keywords(std::begin(timeline::kScriptKeywords), std::end(timeline::kScriptKeywords));
    // Only the script keywords are candidates; if none is close enough, the skipped word passes
    // with no finding.
    const std::string guess = closestName(word, keywords);
    if (!guess.empty())
        out.error(skipped.line, quoted(word) + " is skipped (did you mean " + guess + "?)").column = skipped.column;
}

// The script as the show reads it, with what each mistake does to the show.
void checkGrammar(const timeline::ScriptRecord& record, ScriptFacts& facts, Findings& out) {
    if (!record.opened) {
        out.error(0, core::formatText("cannot open the script: %s", std::strerror(record.openErrno)));
        return;
    }
    // When reading never started there are three distinct reasons, one finding each: a hit limit,
    // an empty file, or a first word other than INI_01.
    if (!record.started) {
        if (record.limit != effects::ScriptLimit::None) {
            out.error(0, effects::scriptLimitText(record.limit));
        } else if (record.fileEmpty) {
            out.error(0, "the file is empty; a script starts with INI_01");
        } else {
            // A UTF-8 byte order mark is 3 bytes long; they are skipped so the quoted word shows
            // what the author typed.
            const char* first = record.firstWord.text.c_str() + (record.byteOrderMark ? 3 : 0);
            out.error(record.firstWord.line,
                      "the script starts with " + quoted(first) + ", not INI_01: the show reads nothing of it");
        }
        return;
    }
    // Every entry starts as not in the Timeline; only the Entry case below assigns an index.
    facts.keptIndex.assign(record.entries.size(), -1);
    int32_t kept = 0;
    // Once the Timeline is full every later entry is dropped; the flag keeps that to one finding,
    // on the first dropped entry.
    bool entriesDroppedSaid = false;
    std::set<int32_t> commandsDroppedSaid;  // entries whose full command table was named
    for (size_t k = 0; k < record.items.size(); ++k) {
        const timeline::ScriptItem& item = record.items[k];
        switch (item.kind) {
            case timeline::ScriptItem::Kind::Music: {
                const timeline::ScriptNamedWord& music = record.music[item.index];
                facts.music = music.name;
                facts.musicLine = music.line;
                break;
            }
            case timeline::ScriptItem::Kind::LoadObject: {
                const timeline::ScriptNamedWord& mesh = record.objectFiles[item.index];
                // The number comes from the name itself. A number outside 1 to
                // kObjectDisplayListCount gets an error and the mesh is not recorded, so it is
                // never fetched.
                const int number = assets::objectFileNumber(mesh.name.c_str());
                if (number < 1 || number > assets::kObjectDisplayListCount) {
                    out.error(mesh.line,
                              core::formatText(
                                  "FXLOADOBJ %s: the file number (its fourth and fifth characters) is %d, outside 1 "
                                  "to %d; name the mesh like xx006.3ds",
                                  quoted(mesh.name.c_str()).c_str(), number, assets::kObjectDisplayListCount));
                } else {
                    facts.meshes.emplace_back(mesh.name, mesh.line);
                }
                break;
            }
            case timeline::ScriptItem::Kind::NumberNote: {
                // After the note is reported, the first command following the run of notes is
                // marked as said, so checkRun does not report it a second time. If an entry or
                // another item comes first, nothing is marked.
                numberNote(record, k, out);
                for (size_t j = k + 1; j < record.items.size(); ++j) {
                    if (record.items[j].kind == timeline::ScriptItem::Kind::NumberNote) continue;
                    if (record.items[j].kind == timeline::ScriptItem::Kind::Command)
                        facts.commandsSaid.insert(record.items[j].index);
                    break;
                }
                break;
            }
            case timeline::ScriptItem::Kind::Skipped: {
                // The word read after this one: the next skipped word, or the keyword of the next item.
                const std::string* next = nullptr;
                // Any item other than a note counts as a following keyword and is given as
                // "MUSIC". That word has neither a backslash nor a dot, so a wrong-case "music"
                // followed by an item is not reported.
                static const std::string kItemKeyword = "MUSIC";
                for (size_t j = k + 1; j < record.items.size() && !next; ++j) {
                    const timeline::ScriptItem& after = record.items[j];
                    if (after.kind == timeline::ScriptItem::Kind::Skipped) next = &record.skippedWords[after.index].text;
                    else if (after.kind != timeline::ScriptItem::Kind::NumberNote) next = &kItemKeyword;
                }
                // A skipped word inside an item lost to a swallowed keyword was named with it.
                bool partOfLostItem = false;
                // Walks back over skipped words to the nearest other item. Only when that item is
                // an entry or command preceded by a keyword note (or a keyword-like one) does the
                // word belong to a lost item. The scan stops at the first non-skipped item either
                // way.
                for (size_t j = k; j-- > 0 && !partOfLostItem;) {
                    const timeline::ScriptItem& before = record.items[j];
                    if (before.kind == timeline::ScriptItem::Kind::Skipped) continue;
                    if (before.kind == timeline::ScriptItem::Kind::Entry ||
                        before.kind == timeline::ScriptItem::Kind::Command) {
                        for (size_t n = j; n-- > 0 && record.items[n].kind == timeline::ScriptItem::Kind::NumberNote;)
                            partOfLostItem = partOfLostItem ||
                                             record.numberNotes[record.items[n].index].keyword ||
                                             timeline::isScriptKeyword(upper(record.numberNotes[record.items[n].index]
                                                                                 .word.text.c_str())
                                                                           .c_str());
                    }
                    break;
                }
                if (!partOfLostItem) skippedWord(record.skippedWords[item.index], next, out);
                break;
            }
            case timeline::ScriptItem::Kind::Entry: {
                const timeline::ScriptEntry& e = record.entries[item.index];
                // A null row means the type name matched no effect type; no Timeline entry exists
                // for it, and its keptIndex stays -1.
                if (!e.row) {
                    out.error(e.type.line,
                              core::formatText("FXTIME: unknown effect type %s%s; no entry is added",
                                               quoted(e.type.text.c_str()).c_str(),
                                               guessText(closestName(e.type.text.c_str(), typeNames())).c_str()))
                        .column = e.type.column;
                } else if (e.kept()) {
                    facts.keptIndex[item.index] = kept++;
                } else if (!entriesDroppedSaid) {
                    entriesDroppedSaid = true;
                    out.error(e.type.line,
                              core::formatText(
                                  "FXTIME %s: the show holds at most %d entries; this one and the ones after it are "
                                  "ignored",
                                  quoted(e.type.text.c_str()).c_str(), timeline::kMaxTimelineEntries));
                }
                break;
            }
            case timeline::ScriptItem::Kind::Command: {
                const timeline::ScriptCommand& c = record.commands[item.index];
                const char* type = c.type.text.c_str();
                // A negative entry means no earlier FXTIME of that type. A guess is offered only
                // when the type itself is unknown; a known type is merely out of order.
                if (c.entry < 0) {
                    const std::string guess = timeline::findEffectType(type) ? "" : closestName(type, typeNames());
                    out.error(c.type.line,
                              core::formatText("FXCOMMAND for %s comes before any FXTIME entry of that type: the "
                                               "command is lost%s",
                                               quoted(type).c_str(), guessText(guess).c_str()))
                        .column = c.type.column;
                    break;
                }
                // A command name was given but the type did not recognise it (code below 0).
                if (!c.commandName.empty() && c.commandCode < 0) {
                    facts.commandsSaid.insert(item.index);
                    const effects::EffectType* row = record.entries[static_cast<size_t>(c.entry)].row;
                    const std::string guess = closestName(c.commandName.c_str(), commandNames(row));
                    // The slot keeps its zeros: what that command does, as the type reads it.
                    const float zeros[3] = {0.0f, 0.0f, 0.0f};
                    effects::CommandFacts acts;
                    // A row without commandFacts leaves acts empty, and the message then says the
                    // command does nothing.
                    if (row->commandFacts) acts = row->commandFacts(zeros, c.start, c.end, 0);
                    const std::string does =
                        acts.name.empty() ? "it does nothing"
                                          : "it acts as " + acts.name + " 0" +
                                                (acts.neverLoaded.empty() ? "" : " (" + acts.neverLoaded + ")");
                    CheckFinding& f =
                        out.error(c.words[0].line, core::formatText("unknown %s command %s: %s%s", type,
                                                                    quoted(c.commandName.c_str()).c_str(), does.c_str(),
                                                                    guessText(guess).c_str()));
                    f.column = c.words[0].column;
                    // The finding is tied to the Timeline entry. This is -1 when the command's
                    // entry was itself dropped.
                    f.entry = facts.keptIndex[static_cast<size_t>(c.entry)];
                    f.timeMs = c.start;
                }
                // The set's insert succeeds only the first time per entry, so each full command
                // table is named once.
                if (c.dropped && commandsDroppedSaid.insert(c.entry).second) {
                    out.error(c.type.line,
                              core::formatText("FXCOMMAND %s: its entry holds at most %d commands; this one and the "
                                               "ones after it are ignored",
                                               quoted(type).c_str(), effects::kCommandSlots));
                }
                break;
            }
        }
    }
    // One closing finding at the last line read: a hit limit takes priority over a missing END_01.
    if (record.limit != effects::ScriptLimit::None) {
        out.error(record.lastLine, effects::scriptLimitText(record.limit));
    } else if (!record.readToEnd) {
        out.error(record.lastLine, "the script ends without END_01 (an item cut short at the end is lost)");
    }
}

// ---- the run: what the show does with the script at the frame rate ----

// What a frame shows where the simulation can tell: every pixel between low
// and high (0 black, 1 white), and the entry that last made it one colour.
struct ComposedTone {
    // Every pixel of the frame lies between low and high. When the two are equal the whole frame
    // is that one tone; decidedBy is -1 until some entry sets that.
    float low = 0.0f, high = 0.0f;
    int32_t decidedBy = -1;
};

void applyTone(ComposedTone& c, effects::FrameTone tone, int32_t entry) {
    using Kind = effects::FrameTone::Kind;
    switch (tone.kind) {
        case Kind::Nothing:
            break;
        case Kind::Picture:
            c.low = 0.0f;
            c.high = 1.0f;
            c.decidedBy = -1;
            break;
        case Kind::Fill:
            c.low = c.high = tone.level;
            c.decidedBy = entry;
            break;
        case Kind::Add:
            c.low = std::min(1.0f, c.low + tone.level);
            c.high = std::min(1.0f, c.high + tone.level);
            if (c.low >= 1.0f) c.decidedBy = entry;
            break;
        case Kind::Multiply:
            c.low *= tone.level;
            c.high *= tone.level;
            if (c.high <= 0.0f) c.decidedBy = entry;
            break;
    }
}

// Types without a tone callback return the default tone. The callback receives the time measured
// from the entry's own start.
effects::FrameTone toneOf(const effects::EffectInstance& entry, uint32_t t) {
    if (!entry.type || !entry.type->tone) return {};
    return entry.type->tone(t - entry.start);
}

// The frame as composed from every entry drawn on it (cleared to black first).
ComposedTone composedTone(const timeline::Timeline& timeline, const timeline::SimulatedFrame& frame) {
    // The range starts at 0..0, black, as the cleared frame is. The current entry is applied
    // first, then the overlays in their order, so a later overlay can override an earlier
    // decision.
    ComposedTone c;
    applyTone(c, toneOf(timeline.entries[frame.current], frame.timeMs), frame.current);
    for (int32_t o : frame.overlays) applyTone(c, toneOf(timeline.entries[o], frame.timeMs), o);
    return c;
}

struct EntryInfo {
    const timeline::ScriptEntry* script = nullptr;
    // Indexes into run.frames, in frame order; the first one gives the time the entry first
    // becomes current.
    std::vector<size_t> currentFrames;  // frames on which it is current
};

std::string entryName(const timeline::ScriptEntry& e) {
    return core::formatText("FXTIME %s %u..%u ms", e.type.text.c_str(), e.start, e.end);
}

// True when the entry is the frame's current entry or one of the overlays drawn over it.
bool drawnAt(const timeline::SimulatedFrame& frame, int32_t entry) {
    if (frame.current == entry) return true;
    return std::find(frame.overlays.begin(), frame.overlays.end(), entry) != frame.overlays.end();
}

// The script's entry of each Timeline entry (null where none).
std::vector<const timeline::ScriptEntry*> scriptEntries(const timeline::ScriptRecord& record, const ScriptFacts& facts,
                                                        size_t entryCount) {
    // Reverses keptIndex. Timeline indices with no script entry stay null; keptIndex is empty when
    // checkGrammar returned before the entries were read, and then every slot is null.
    std::vector<const timeline::ScriptEntry*> scripts(entryCount, nullptr);
    for (size_t i = 0; i < record.entries.size(); ++i) {
        const int32_t k = facts.keptIndex.empty() ? -1 : facts.keptIndex[i];
        if (k >= 0 && static_cast<size_t>(k) < entryCount) scripts[static_cast<size_t>(k)] = &record.entries[i];
    }
    return scripts;
}

void checkRun(const timeline::ScriptRecord& record, const ScriptFacts& facts, const timeline::Timeline& timeline,
              const timeline::ShowRun& run, const std::set<int>& loadedMeshes, std::vector<std::pair<std::string, uint32_t>>& commandAssets,
              Findings& out) {
    const uint32_t fps = run.fps;
    // The run records first-acted times per Timeline entry, so the size of that table is the entry
    // count.
    const size_t entryCount = run.firstActed.size();
    std::vector<EntryInfo> entries(entryCount);
    const std::vector<const timeline::ScriptEntry*> scripts = scriptEntries(record, facts, entryCount);
    for (size_t k = 0; k < entryCount; ++k) entries[k].script = scripts[k];
    // Each frame's current entry is used as an index here, so current must be a valid Timeline
    // index on every simulated frame.
    for (size_t f = 0; f < run.frames.size(); ++f) entries[static_cast<size_t>(run.frames[f].current)].currentFrames.push_back(f);
    // The time of the run's last frame; 0 for a run with no frames.
    const uint32_t lastFrameMs = run.frames.empty() ? 0 : run.frames.back().timeMs;

    // Entries: never current, current before their start, and frames turned one colour.
    for (size_t k = 0; k < entryCount; ++k) {
        const EntryInfo& info = entries[k];
        if (!info.script) continue;
        const timeline::ScriptEntry& e = *info.script;
        const int32_t index = static_cast<int32_t>(k);
        // An entry that is never current can still show as an overlay; it is reported only if no
        // frame draws it at all.
        if (info.currentFrames.empty()) {
            bool drawn = false;
            for (const timeline::SimulatedFrame& frame : run.frames) drawn = drawn || drawnAt(frame, index);
            if (!drawn) {
                CheckFinding& f =
                    out.error(e.type.line,
                              core::formatText("%s is never drawn: the show ends at %u ms (its last frame at %u fps) "
                                               "before it becomes current",
                                               entryName(e).c_str(), lastFrameMs, fps));
                f.entry = index;
                f.timeMs = e.start;
            }
            continue;
        }
        // Drawn over the current entry needs a frame with start < t <= end.
        const uint64_t firstInside = timeline::firstFrameAtOrAfter(uint64_t{e.start} + 1, fps);
        // The first entry is skipped: it is current from 0 and is never drawn over another.
        if (k > 0 && timeline::frameTimeMs(firstInside, fps) > e.end) {
            CheckFinding& f = out.error(
                e.type.line,
                e.end == e.start
                    ? core::formatText("%s has no duration: it is never drawn over another entry", entryName(e).c_str())
                    : core::formatText("%s: no frame at %u fps falls in its span, so it is never "
                                       "drawn over another entry; make it at least %u ms long",
                                       entryName(e).c_str(), fps, 1000 / fps + 1));
            f.entry = index;
            f.timeMs = e.start;
        }
        // The entry's first current frame. Before the start means the player fell through to it
        // while a gap was left after the previous entry.
        const uint32_t from = run.frames[info.currentFrames.front()].timeMs;
        if (from < e.start) {
            // For the first entry this is only a warning: being current from 0 is how the player
            // starts, not a gap between entries.
            if (k == 0) {
                CheckFinding& f =
                    out.warning(e.type.line, core::formatText("the first entry starts at %u ms: it is current from 0 "
                                                              "and is drawn before its start",
                                                              e.start));
                f.entry = index;
                f.timeMs = 0;
            } else {
                const timeline::ScriptEntry* before = entries[k - 1].script;
                CheckFinding& f = out.error(
                    e.type.line,
                    core::formatText(
                        "%s is current from %u ms, before its start: the entry before it (line %u) ends at %u ms, and "
                        "the gap is drawn by this entry; start this entry at %u ms or end the one before it at %u ms",
                        entryName(e).c_str(), from, before ? before->type.line : 0, before ? before->end : 0,
                        before ? before->end : 0, e.start));
                f.entry = index;
                f.timeMs = from;
            }
        }
    }

    // Commands: those that never act, and what those that act mean.
    std::set<int32_t> noCommandsSaid;
    for (size_t ci = 0; ci < record.commands.size(); ++ci) {
        const timeline::ScriptCommand& c = record.commands[ci];
        // Skipped: commands that did not land in a slot, have no entry, or were already reported
        // by the grammar check.
        if (!c.landed() || c.entry < 0 || facts.commandsSaid.count(ci)) continue;
        const int32_t index = facts.keptIndex[static_cast<size_t>(c.entry)];
        // The command's entry was dropped from the Timeline, so there is nothing to simulate
        // against.
        if (index < 0 || static_cast<size_t>(index) >= entryCount) continue;
        const effects::EffectInstance& instance = timeline.entries[index];
        const timeline::ScriptEntry& e = *entries[static_cast<size_t>(index)].script;
        const char* type = e.type.text.c_str();
        const std::string what = core::formatText("FXCOMMAND %s %u..%u ms%s%s", type, c.start, c.end,
                                                  c.commandName.empty() ? "" : " ", c.commandName.c_str());
        // Every command finding shares the command's line, column, entry and start time.
        auto finding = [&](CheckSeverity severity, std::string message) -> CheckFinding& {
            CheckFinding& f = out.add(severity, c.type.line, std::move(message));
            f.column = c.type.column;
            f.entry = index;
            f.timeMs = c.start;
            return f;
        };
        effects::CommandFacts meaning;
        // The type reads the command's values against the entry start; without commandFacts,
        // meaning stays empty and only the acted checks apply.
        if (instance.type && instance.type->commandFacts)
            meaning = instance.type->commandFacts(c.values, c.start, c.end, e.start);
        bool outOfRange = false;
        // Each value is checked against every range the type gives for it, and each value out of
        // range is its own error.
        for (const effects::ValueRange& range : meaning.ranges) {
            const float v = c.values[range.index];
            if (v >= range.low && v <= range.high) continue;
            outOfRange = true;
            finding(CheckSeverity::Error,
                    core::formatText("%s: %g is outside what it can mean: %g to %g (%s)", what.c_str(),
                                     static_cast<double>(v), static_cast<double>(range.low),
                                     static_cast<double>(range.high), range.what));
        }
        // The first time this slot acted during the run, or kNeverActed.
        const uint32_t acted = run.firstActed[static_cast<size_t>(index)][static_cast<size_t>(c.slot)];
        if (acted == timeline::kNeverActed) {
            // An out-of-range value has already been reported, so why it never acts is not added.
            if (outOfRange) continue;
            // Entries whose apply step is noOperation ignore every command; one finding per entry
            // covers all of them.
            if (instance.applyCommands == static_cast<effects::ApplyCommandsOp>(effects::noOperation)) {
                // Said once per entry.
                if (noCommandsSaid.insert(index).second)
                    finding(CheckSeverity::Error,
                            core::formatText("%s never acts: %s entries take no commands (nor do the "
                                             "ones after it for this entry)",
                                             what.c_str(), type));
                continue;
            }
            // Why: the show's end, another entry of the type, its own span, or the frames.
            const timeline::ScriptEntry* holder = nullptr;
            for (size_t k = 0; k < entryCount && !holder; ++k) {
                const timeline::ScriptEntry* other = entries[k].script;
                if (other && other != &e && other->type.text == e.type.text && other->start <= c.start && c.end <= other->end)
                    holder = other;
            }
            // Whether any frame falls in the window, and whether the entry is drawn on one of
            // those frames.
            bool frameInWindow = false, entryDrawnInWindow = false;
            for (const timeline::SimulatedFrame& frame : run.frames) {
                if (frame.timeMs < c.start || frame.timeMs > c.end) continue;
                frameInWindow = true;
                entryDrawnInWindow = entryDrawnInWindow || drawnAt(frame, index);
            }
            // The causes are tried in a fixed order: past the show's end, held by another entry,
            // outside its own span, entry not drawn, and otherwise a window too short for any
            // frame. The suggested width is one frame interval plus 2 ms, for example 35 ms at 30
            // fps.
            if (c.start > lastFrameMs) {
                finding(CheckSeverity::Error,
                        core::formatText("%s never acts: it starts after the show's last frame (%u ms at %u fps)",
                                         what.c_str(), lastFrameMs, fps));
            } else if (holder) {
                finding(CheckSeverity::Error,
                        core::formatText(
                            "%s never acts: commands go to the first %s entry (line %u, %u..%u ms), not to the one "
                            "on line %u whose span holds it; that entry gets no commands",
                            what.c_str(), type, e.type.line, e.start, e.end, holder->type.line));
            } else if (c.end < e.start || c.start > e.end) {
                finding(CheckSeverity::Error,
                        core::formatText("%s never acts: it lies outside its entry's span (line %u, %u..%u ms)",
                                         what.c_str(), e.type.line, e.start, e.end));
            } else if (frameInWindow && !entryDrawnInWindow) {
                finding(CheckSeverity::Error, core::formatText("%s never acts: its entry (line %u) is not drawn then",
                                                               what.c_str(), e.type.line));
            } else {
                finding(CheckSeverity::Error,
                        core::formatText("%s never acts: no frame at %u fps falls in its window; make the "
                                         "window at least %u ms",
                                         what.c_str(), fps, 1000 / fps + 2));
            }
            continue;
        }
        // A mesh number no FXLOADOBJ loaded only warns, since the command still acts, from the
        // acted time on.
        if (meaning.mesh >= 0 && !loadedMeshes.count(meaning.mesh)) {
            finding(CheckSeverity::Warning,
                    core::formatText("%s shows mesh number %d, which no FXLOADOBJ loads: nothing is drawn "
                                     "for it from %u ms",
                                     what.c_str(), meaning.mesh, acted));
        }
        if (!meaning.neverLoaded.empty()) {
            finding(CheckSeverity::Error, what + ": " + meaning.neverLoaded);
        }
        // Assets the command switches to are checked later with the rest, at this command's line.
        for (const std::string& asset : meaning.assets) commandAssets.emplace_back(asset, c.type.line);
        // An animated change counts as seen when any frame in the half-open range [playsFromMs,
        // playsToMs) draws the entry.
        if (meaning.animates) {
            bool shown = false;
            for (const timeline::SimulatedFrame& frame : run.frames) {
                const int64_t t = frame.timeMs;
                if (t >= meaning.playsFromMs && t < meaning.playsToMs && drawnAt(frame, index)) shown = true;
            }
            if (!shown) {
                finding(CheckSeverity::Error,
                        core::formatText(
                            "%s does nothing: its entry (line %u) starts at %u ms, so the change plays from %lld to "
                            "%lld ms of the show, when that entry is not drawn",
                            what.c_str(), e.type.line, e.start, static_cast<long long>(meaning.playsFromMs),
                            static_cast<long long>(meaning.playsToMs)));
            }
        }
    }
}

// What a whole frame shows, as far as the hand-overs go.
enum class Look { Unknown, White, Black, Other };

// Unknown whenever the range is not a single tone. A single tone is White at 1 or above, Black at
// 0 or below, and Other anywhere between.
Look lookOfTone(const ComposedTone& c) {
    if (c.low != c.high) return Look::Unknown;
    if (c.low >= 1.0f) return Look::White;
    if (c.high <= 0.0f) return Look::Black;
    return Look::Other;
}

// Drawing a frame re-simulates the show up to it; the show is loaded once.
// The frames drawn are few in a sound script: a bound keeps a script full of
// hand-overs quick to check.
constexpr size_t kMostFramesDrawn = 16;

// What frame n of the run shows when drawn (Unknown: not drawn).
using DrawnLook = std::function<Look(size_t frame)>;

void checkHandOvers(const timeline::ScriptRecord& record, const ScriptFacts& facts, const timeline::Timeline& timeline,
                    const timeline::ShowRun& run, const DrawnLook& drawnLook, Findings& out) {
    const std::vector<const timeline::ScriptEntry*> entries = scriptEntries(record, facts, run.firstActed.size());
    // Frames turned one colour by an entry current after its span: the
    // player leaves one entry per frame, so entries that end before the one
    // before them are each current for a frame when it ends. Judged from the
    // whole frame (drawn where the entries' tones cannot tell it, when
    // drawnLook is given); a run of such frames of one colour is one finding,
    // an error when white (the entry paints it), a warning when black (the
    // cleared frame shows).
    struct HandOver {
        size_t first = 0, last = 0;
        bool white = false;
        std::vector<int32_t> entries;
    };
    std::vector<HandOver> handOvers;
    // Frames are visited in order, so adjacent frames of one colour can be merged into a single
    // run below.
    for (size_t fi = 0; fi < run.frames.size(); ++fi) {
        const timeline::SimulatedFrame& frame = run.frames[fi];
        const timeline::ScriptEntry* e = entries[static_cast<size_t>(frame.current)];
        // Only frames whose current entry's span is already over; entries with no script entry are
        // skipped.
        if (!e || frame.timeMs <= e->end) continue;
        const ComposedTone c = composedTone(timeline, frame);
        Look look = lookOfTone(c);
        // The tones could not settle it, so the frame is drawn if drawing is allowed; otherwise it
        // is passed over.
        if (look == Look::Unknown) {
            if (!drawnLook) continue;
            look = drawnLook(fi);
        } else if (c.decidedBy != frame.current && c.decidedBy >= 0) {
            // An entry drawn over it in its own span decides the frame. (Decided
            // by none: nothing on it paints, and the cleared frame shows.)
            continue;
        }
        if (look != Look::White && look != Look::Black) continue;
        // A black frame is only worth reporting when the frame before it was known to look
        // different.
        if (look == Look::Black && fi > 0) {
            // Black after a black frame changes nothing to see.
            Look before = lookOfTone(composedTone(timeline, run.frames[fi - 1]));
            if (before == Look::Unknown && drawnLook) before = drawnLook(fi - 1);
            // A frame before it that could not be judged (the quick check of a
            // reload draws nothing) leaves the change unknown: no finding.
            if (before == Look::Black || before == Look::Unknown) continue;
        }
        // A run is one colour: white next to black is two findings.
        const bool white = look == Look::White;
        // A new run starts when this frame is not right after the last one or has the other
        // colour.
        if (handOvers.empty() || handOvers.back().last + 1 != fi || handOvers.back().white != white)
            handOvers.push_back({fi, fi, white, {}});
        HandOver& h = handOvers.back();
        h.last = fi;
        h.entries.push_back(frame.current);
    }
    for (const HandOver& h : handOvers) {
        // The finding goes on the line of the run's first entry; the other entries appear in the
        // message.
        const timeline::ScriptEntry& e = *entries[static_cast<size_t>(h.entries.front())];
        std::string lines;
        for (int32_t k : h.entries) {
            const timeline::ScriptEntry& other = *entries[static_cast<size_t>(k)];
            lines += (lines.empty() ? "" : ", ") + other.type.text + core::formatText(" (line %u)", other.type.line);
        }
        const uint32_t from = run.frames[h.first].timeMs, to = run.frames[h.last].timeMs;
        // "the frame at X ms is" for one frame, or a count and a range for several.
        const std::string when =
            h.first == h.last ? core::formatText("the frame at %u ms is", from)
                              : core::formatText("the %zu frames from %u to %u ms are", h.last - h.first + 1, from, to);
        const std::string message = core::formatText(
            "%s entirely %s: %s %s current after %s span%s (the player moves on one entry per frame once the entries "
            "before end), and nothing drawn over %s covers it",
            when.c_str(), h.white ? "white" : "black", lines.c_str(), h.entries.size() == 1 ? "is" : "are each",
            h.entries.size() == 1 ? "its" : "their", h.entries.size() == 1 ? "" : " for one frame",
            h.first == h.last ? "that frame" : "them");
        // White is an error because an entry painted it; black is a warning because only the
        // cleared frame shows.
        CheckFinding& f = h.white ? out.error(e.type.line, message) : out.warning(e.type.line, message);
        f.entry = h.entries.front();
        f.timeMs = from;
    }
}

// ---- assets ----

// The warnings the asset code gives while `work` runs (at any verbosity),
// without their prefix: the checker reports them itself, on standard output,
// at the line that needs the asset.
template <typename Work>
std::vector<std::string> warningsOf(Work work) {
    // Diagnostics the work emits while collected is in scope are captured; the captured lines are
    // returned for the checker to report itself.
    core::CollectedDiagnostics collected;
    work();
    return std::move(collected.lines);
}

// Counts of entries fetched and entries fetched with warnings; seen keeps each asset name to a
// single fetch.
struct AssetCheck {
    uint32_t fetched = 0;
    uint32_t damaged = 0;
    std::set<std::string> seen;
};

// Fetches an entry as the show does; what goes wrong is a finding at line.
uint8_t* fetchChecked(const std::string& name, uint32_t line, uint32_t& size, AssetCheck& tally, Findings& out,
                      const std::string& what) {
    // Returns the fetched bytes, to be released with std::free, or null. size receives the length.
    std::string why;
    uint8_t* data = nullptr;
    const std::vector<std::string> said = warningsOf([&] { data = assets::fetchAsset(name.c_str(), size, why); });
    const std::string shown = what + " " + core::printableText(name.c_str(), 200);
    if (!data) {
        // A failed fetch is reported unless it was lost to a wrong password, which checkAssets
        // reports once for all entries.
        if (!assets::lostToWrongPassword(name.c_str())) out.error(line, shown + ": " + why);
        return nullptr;
    }
    ++tally.fetched;
    // Any warning while fetching counts the entry as damaged; only the first warning is quoted.
    if (!said.empty()) {
        ++tally.damaged;
        if (!assets::archivePasswordLooksWrong()) out.error(line, shown + ": delivered damaged: " + said.front());
    }
    return data;
}

// Findings are gathered in a local list first and merged into found only when the archive password
// does not look wrong.
void checkAssets(const ScriptFacts& facts, const std::vector<const effects::EffectType*>& types,
                 const std::vector<std::pair<std::string, uint32_t>>& commandAssets, Findings& found) {
    AssetCheck tally;
    Findings out;
    out.file = found.file;
    uint32_t size = 0;
    // Without MUSIC only a warning is given; with it, the track must fetch and must open as an
    // audio stream.
    if (facts.music.empty()) {
        out.warning(0, "no MUSIC line: the show plays without sound, on the wall clock");
    } else if (uint8_t* music = fetchChecked(facts.music, facts.musicLine, size, tally, out, "MUSIC")) {
        std::string why;
        platform::AudioStream* stream = platform::openAudioStream(music, size, why);
        if (!stream) out.error(facts.musicLine, "MUSIC " + facts.music + ": cannot be decoded: " + why);
        // The stream is closed whether or not it opened, and the fetched bytes are freed in either
        // case.
        platform::closeAudioStream(stream);
        std::free(music);
    }
    // What each type's load needs whatever the script does, then what the commands that act switch to.
    std::vector<std::pair<std::string, uint32_t>> needed;
    for (const effects::EffectType* type : types) {
        if (!type->loadAssets) continue;
        for (const std::string& name : type->loadAssets()) needed.emplace_back(name, 0);
    }
    needed.insert(needed.end(), commandAssets.begin(), commandAssets.end());
    for (const auto& [name, line] : needed) {
        // A name already fetched is skipped, so the first line that needed it is the one reported.
        if (!tally.seen.insert(name).second) continue;
        if (uint8_t* data = fetchChecked(name, line, size, tally, out, line ? "needs" : "the show needs"))
            std::free(data);
    }
    for (const auto& [name, line] : facts.meshes) {
        // Mesh names from FXLOADOBJ are looked up under this folder of the archive.
        const std::string entry = "data\\objects\\" + name;
        uint8_t* mesh = fetchChecked(entry, line, size, tally, out, "FXLOADOBJ");
        if (!mesh) continue;
        // Reading the mesh also fetches the texture it names.
        assets::Model3ds model;
        const std::vector<std::string> said =
            warningsOf([&] { assets::readModel3dsFromMemory(model, mesh, size, entry.c_str()); });
        if (!assets::archivePasswordLooksWrong()) {
            for (const std::string& text : said) out.error(line, "FXLOADOBJ " + name + ": " + text);
        }
        assets::freeModel(model);
        std::free(mesh);
    }
    // Once the password looks wrong every entry fails for that one cause:
    // one finding in place of what was found about each.
    if (assets::archivePasswordLooksWrong() || (tally.fetched > 1 && tally.damaged == tally.fetched)) {
        found.error(0, assets::wrongPasswordVerdict()).file = core::archivePath();
        return;
    }
    found.list.insert(found.list.end(), out.list.begin(), out.list.end());
}

}  // namespace

// Runs in this order: read the script, grammar, parse and simulate, assets, then the hand-over
// frames (which may draw), strict, the summary, and finally a sort.
std::vector<CheckFinding> checkShow(const CheckOptions& options, CheckSummary* summary) {
    const std::string path = options.scriptPath.empty() ? core::timelineScriptPath() : options.scriptPath;
    // An fps of 0 in the options means 30.
    const uint32_t fps = options.fps ? options.fps : 30;
    Findings out;
    out.file = path;
    const timeline::ScriptRecord record = timeline::readTimelineScript(path);
    ScriptFacts facts;
    checkGrammar(record, facts, out);

    std::vector<std::pair<std::string, uint32_t>> commandAssets;
    std::vector<const effects::EffectType*> types;
    std::unique_ptr<timeline::Timeline> timelineHeld;
    timeline::ShowRun run;
    // The parse and the run happen only when reading got past INI_01; otherwise the findings are
    // the grammar's alone.
    if (record.started) {
        // The Timeline as the parser builds it, loading nothing: the mesh
        // loads are only noted.
        static std::set<int> loadedMeshes;
        loadedMeshes.clear();
        timelineHeld = std::make_unique<timeline::Timeline>();
        parseRecordQuietly(*timelineHeld, record,
                           [](const char* fileName) { loadedMeshes.insert(assets::objectFileNumber(fileName)); });
        // Each distinct effect type once, in first-seen order, for the asset check's per-type
        // loads.
        for (int i = 0; i < timelineHeld->instanceCount; ++i) {
            const effects::EffectType* type = timelineHeld->entries[i].type;
            if (type && std::find(types.begin(), types.end(), type) == types.end()) types.push_back(type);
        }
        // The player's place is kept; the effects' state is the run's end (a
        // show that goes on playing seeks back to its time).
        effects::EffectInstance* const current = timeline::currentEntry;
        const int32_t needsPrepare = timeline::currentNeedsPrepare;
        run = timeline::runShow(*timelineHeld, fps);
        timeline::currentEntry = current;
        timeline::currentNeedsPrepare = needsPrepare;
        checkRun(record, facts, *timelineHeld, run, loadedMeshes, commandAssets, out);
    }
    // Frames are drawn only when the assets were checked and the password did not look wrong.
    bool archiveRead = false;
    if (options.assets) {
        const std::string archive = core::archivePath();
        // The archive is opened once just to report a missing one with its errno before any asset
        // is fetched.
        std::FILE* probe = std::fopen(archive.c_str(), "rb");
        if (!probe) {
            out.error(0, "cannot open the archive " + archive + ": " + std::strerror(errno) + " (see --data-dir)");
        } else {
            std::fclose(probe);
            checkAssets(facts, types, commandAssets, out);
            archiveRead = !assets::archivePasswordLooksWrong();
        }
    }
    // The hand-over frames last: drawing one needs the archive to read.
    uint32_t framesDrawn = 0, framesNotJudged = 0;
    std::string drawError;
    if (record.started) {
        std::unique_ptr<FrameDrawer> drawer;
        std::map<size_t, Look> drawn;
        // Looks are cached per frame. Beyond kMostFramesDrawn frames, or after the drawer has
        // failed, a frame is counted as not judged. The drawer is opened on first need, and a
        // failed open sets drawError.
        const DrawnLook drawnLook = [&](size_t frame) {
            if (const auto known = drawn.find(frame); known != drawn.end()) return known->second;
            if (drawn.size() >= kMostFramesDrawn || !drawError.empty()) {
                ++framesNotJudged;
                return Look::Unknown;
            }
            if (!drawer) {
                drawer = std::make_unique<FrameDrawer>();
                if (!drawer->open(record, fps, drawError)) {
                    ++framesNotJudged;
                    return Look::Unknown;
                }
            }
            const FrameLook look = drawer->draw(run.frames[frame].timeMs);
            core::verbose("check: drew the frame at %u ms: %s", run.frames[frame].timeMs,
                          look == FrameLook::White ? "white" : (look == FrameLook::Black ? "black" : "not one colour"));
            return drawn[frame] = look == FrameLook::White ? Look::White
                                                           : (look == FrameLook::Black ? Look::Black : Look::Other);
        };
        // An empty DrawnLook turns drawing off for the whole hand-over check.
        checkHandOvers(record, facts, *timelineHeld, run, archiveRead ? drawnLook : DrawnLook(), out);
        if (drawer) framesDrawn = drawer->framesDrawn();
        // A failed drawer gives one warning carrying the number of frames left unjudged.
        if (!drawError.empty()) {
            out.warning(
                0, core::formatText("%u frame%s where an entry is current after its span could not be drawn to judge: "
                                    "%s",
                                    framesNotJudged, framesNotJudged == 1 ? "" : "s", drawError.c_str()));
        }
    }
    // Under strict every finding becomes an error, so printCheckFindings counts all of them as
    // errors.
    if (options.strict) {
        for (CheckFinding& f : out.list) f.severity = CheckSeverity::Error;
    }
    if (summary) {
        summary->file = path;
        summary->fps = fps;
        summary->entries = record.keptEntries().size();
        summary->commands = 0;
        for (const timeline::ScriptCommand& c : record.commands) summary->commands += c.landed() ? 1 : 0;
        summary->meshes = facts.meshes.size();
        summary->framesDrawn = framesDrawn;
        // When the drawer failed, the count is already in the warning, so the summary shows none.
        summary->framesNotJudged = drawError.empty() ? framesNotJudged : 0;
    }
    std::stable_sort(out.list.begin(), out.list.end(), [](const CheckFinding& a, const CheckFinding& b) {
        if (a.file != b.file) return a.file < b.file;
        return a.line < b.line;
    });
    return out.list;
}

// Under strict every finding counts as an error whatever its severity.
bool isCheckError(const CheckFinding& finding, bool strict) {
    return strict || finding.severity == CheckSeverity::Error;
}

namespace {

const char* severityName(const CheckFinding& f, bool strict) { return isCheckError(f, strict) ? "error" : "warning"; }

}  // namespace

// Returns 1 when any finding counts as an error, else 0; warnings alone return 0.
int printCheckFindings(const std::vector<CheckFinding>& findings, const CheckReportOptions& report,
                       const CheckSummary* summary, std::FILE* out) {
    size_t errors = 0;
    for (const CheckFinding& f : findings) errors += isCheckError(f, report.strict) ? 1 : 0;
    const size_t warnings = findings.size() - errors;
    // JSON gives one object per finding, one per line, with no summary line.
    if (report.format == CheckFormat::Json) {
        for (const CheckFinding& f : findings) {
            core::Json j;
            core::putBytes(j, "file", f.file);
            j["line"] = f.line;
            // The column is written only when non-zero; entry and time are null when negative.
            if (f.column) j["column"] = f.column;
            j["severity"] = severityName(f, report.strict);
            j["message"] = f.message;
            j["entry"] = f.entry >= 0 ? core::Json(f.entry) : core::Json(nullptr);
            j["time_ms"] = f.timeMs >= 0 ? core::Json(f.timeMs) : core::Json(nullptr);
            std::fprintf(out, "%s\n", core::jsonText(j).c_str());
        }
    } else {
        for (const CheckFinding& f : findings) {
            const std::string shown = core::printableText(f.file.c_str(), 300);
            const char* severity = severityName(f, report.strict);
            if (f.line) std::fprintf(out, "%s:%u: %s: %s\n", shown.c_str(), f.line, severity, f.message.c_str());
            else std::fprintf(out, "%s: %s: %s\n", shown.c_str(), severity, f.message.c_str());
        }
        // quiet drops the closing count and summary line only; the findings are still printed.
        if (!report.quiet) {
            std::string counted = findings.empty()
                                      ? "no problems"
                                      : core::formatText("%zu error%s, %zu warning%s", errors, errors == 1 ? "" : "s",
                                                         warnings, warnings == 1 ? "" : "s");
            if (summary) {
                std::string drawn;
                // The frames-drawn part appears only when at least one frame was drawn.
                if (summary->framesDrawn) {
                    drawn = core::formatText(", %u frame%s drawn", summary->framesDrawn,
                                             summary->framesDrawn == 1 ? "" : "s");
                    if (summary->framesNotJudged)
                        drawn += core::formatText(" (%u more not judged)", summary->framesNotJudged);
                }
                std::fprintf(out, "%s: %zu entries, %zu commands, %zu meshes checked at %u fps%s: %s\n",
                             core::printableText(summary->file.c_str(), 300).c_str(), summary->entries,
                             summary->commands, summary->meshes, summary->fps, drawn.c_str(), counted.c_str());
            } else {
                std::fprintf(out, "%s\n", counted.c_str());
            }
        }
    }
    std::fflush(out);
    return errors ? 1 : 0;
}

// Builds the options from the show options; quiet applies when verbosity is below 1. The return
// value is printCheckFindings' 1 or 0.
int runScriptCheck() {
    CheckOptions options;
    options.fps = core::showOptions.fps;
    options.strict = core::showOptions.checkStrict;
    CheckSummary summary;
    const std::vector<CheckFinding> findings = checkShow(options, &summary);
    CheckReportOptions report;
    report.strict = options.strict;
    report.quiet = core::runOptions.verbosity < 1;
    report.format = core::showOptions.checkJson ? CheckFormat::Json : CheckFormat::Text;
    return printCheckFindings(findings, report, &summary);
}

}  // namespace app
