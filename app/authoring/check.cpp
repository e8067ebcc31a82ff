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
#include <set>

#include "core/show_options.h"
#include "assets/display_lists.h"
#include "assets/fetch.h"
#include "assets/model3ds.h"
#include "core/diagnostics.h"
#include "core/text.h"
#include "core/settings.h"
#include "effects/object/scene_state.h"
#include "effects/script_stream.h"
#include "platform/audio_stream.h"
#include "timeline/effect_table.h"
#include "timeline/frame_clock.h"
#include "timeline/player.h"
#include "timeline/registry.h"
#include "timeline/script_reader.h"

namespace app {

namespace {

// ---- word helpers ----


std::string upper(const char* word) {
    std::string out(word);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

size_t editDistance(const std::string& a, const std::string& b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The closest name to word among names (same letters in another case first,
// then at most two edits, or three for long names), or "".
std::string closestName(const char* word, const std::vector<std::string>& names) {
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
    const size_t limit = w.size() >= 7 ? 3 : 2;
    return bestDistance <= limit ? best : "";
}

std::vector<std::string> typeNames() {
    std::vector<std::string> names;
    for (const effects::EffectType& type : timeline::effectTypes) names.push_back(type.name);
    return names;
}

std::vector<std::string> objectCommandNames() {
    std::vector<std::string> names;
    for (const object::ObjectCommandRow& row : object::objectCommandTable) {
        if (row.name[0]) names.push_back(row.name);
    }
    return names;
}

std::string quoted(const char* word) { return "'" + core::printableText(word) + "'"; }

// ---- the findings of the reading ----

struct CheckedEntry {
    std::string type;
    uint32_t start, end, line;
};

struct CheckedCommand {
    size_t entry;  // index into entries
    uint32_t start, end, line;
    int32_t code;  // Object command code, -1 for others
    float a1;
};

struct ScriptFacts {
    std::vector<CheckedEntry> entries;
    std::vector<CheckedCommand> commands;
    std::string music;
    uint32_t musicLine = 0;
    std::vector<std::pair<std::string, uint32_t>> meshes;  // FXLOADOBJ name, line
};

// Formats a finding at a line.
void report(std::vector<CheckProblem>& problems, uint32_t atLine, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void report(std::vector<CheckProblem>& problems, uint32_t atLine, const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    problems.push_back({atLine, text});
}

std::string guessText(const std::string& guess) { return guess.empty() ? "" : " (did you mean " + guess + "?)"; }

void numberNote(const timeline::ScriptNumberNote& note, std::vector<CheckProblem>& problems) {
    const char* word = note.word.text.c_str();
    const uint32_t line = note.word.line;
    if (note.place == timeline::ScriptNumberNote::Place::Value) {
        if (note.keyword) {
            report(problems, line,
                   "%s: its number is missing: the next word, the keyword %s, is read as the number (0) and its item "
                   "is lost",
                   note.owner.c_str(), word);
        } else {
            report(problems, line, "%s: %s is not a plain decimal number; it reads as %g", note.owner.c_str(),
                   quoted(word).c_str(), static_cast<double>(effects::scriptWordToFloat(word)));
        }
        return;
    }
    const char* what = note.place == timeline::ScriptNumberNote::Place::Start ? "start" : "duration";
    if (note.keyword) {
        report(problems, line, "the %s is missing: the keyword %s is read as 0 and its item is lost", what, word);
    } else {
        report(problems, line, "the %s %s is not a plain whole number of ms; it reads as %d", what, quoted(word).c_str(),
               effects::scriptWordToInt(word));
    }
}

// A word outside items: prose is allowed, but a keyword in the wrong case or
// a near miss of one is a lost item. "music" is also an English word: a
// wrong-case MUSIC counts only when a file name follows it (next: the word
// read after it, or null).
void skippedWord(const timeline::ScriptWord& skipped, const std::string* next, std::vector<CheckProblem>& problems) {
    const char* word = skipped.text.c_str();
    const std::string w = upper(word);
    if (w == "MUSIC") {
        if (next && (next->find('\\') != std::string::npos || next->find('.') != std::string::npos))
            report(problems, skipped.line, "%s is skipped: keywords are upper case (MUSIC)", quoted(word).c_str());
        return;
    }
    for (const char* k : timeline::kScriptKeywords) {
        if (w == k) {
            report(problems, skipped.line, "%s is skipped: keywords are upper case (%s)", quoted(word).c_str(), k);
            return;
        }
    }
    bool keywordLike = std::strlen(word) >= 5;
    for (const char* p = word; *p; ++p) {
        if (!(std::isupper(static_cast<unsigned char>(*p)) || std::isdigit(static_cast<unsigned char>(*p)) || *p == '_'))
            keywordLike = false;
    }
    if (!keywordLike) return;
    for (const std::string& known : typeNames())
        if (w == upper(known.c_str())) return;
    for (const std::string& known : objectCommandNames())
        if (w == known) return;
    std::vector<std::string> keywords(std::begin(timeline::kScriptKeywords), std::end(timeline::kScriptKeywords));
    const std::string guess = closestName(word, keywords);
    if (!guess.empty()) report(problems, skipped.line, "%s is skipped (did you mean %s?)", quoted(word).c_str(), guess.c_str());
}

// The script as the show reads it, with what each mistake does to the show.
void checkGrammar(const timeline::ScriptRecord& record, ScriptFacts& facts, std::vector<CheckProblem>& problems) {
    if (!record.opened) {
        report(problems, 0, "cannot open the script: %s", std::strerror(record.openErrno));
        return;
    }
    if (!record.started) {
        if (record.limit != effects::ScriptLimit::None) {
            report(problems, 0, "%s", effects::scriptLimitText(record.limit));
        } else if (record.fileEmpty) {
            report(problems, 0, "%s", "the file is empty; a script starts with INI_01");
        } else {
            const char* first = record.firstWord.text.c_str() + (record.byteOrderMark ? 3 : 0);
            report(problems, record.firstWord.line, "the script starts with %s, not INI_01: the show reads nothing of it",
                   quoted(first).c_str());
        }
        return;
    }
    std::vector<size_t> factIndex(record.entries.size(), 0);  // record entry -> facts.entries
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
                const int number = assets::objectFileNumber(mesh.name.c_str());
                if (number < 1 || number > assets::kObjectDisplayListCount) {
                    report(problems, mesh.line,
                           "FXLOADOBJ %s: the file number (its fourth and fifth characters) is %d, outside 1 to %d; "
                           "name the mesh like xx006.3ds",
                           quoted(mesh.name.c_str()).c_str(), number, assets::kObjectDisplayListCount);
                } else {
                    facts.meshes.emplace_back(mesh.name, mesh.line);
                }
                break;
            }
            case timeline::ScriptItem::Kind::NumberNote:
                numberNote(record.numberNotes[item.index], problems);
                break;
            case timeline::ScriptItem::Kind::Skipped: {
                // The word read after this one: the next skipped word, or the keyword of the next item.
                const std::string* next = nullptr;
                static const std::string kItemKeyword = "MUSIC";
                for (size_t j = k + 1; j < record.items.size() && !next; ++j) {
                    const timeline::ScriptItem& after = record.items[j];
                    if (after.kind == timeline::ScriptItem::Kind::Skipped) next = &record.skippedWords[after.index].text;
                    else if (after.kind != timeline::ScriptItem::Kind::NumberNote) next = &kItemKeyword;
                }
                skippedWord(record.skippedWords[item.index], next, problems);
                break;
            }
            case timeline::ScriptItem::Kind::Entry: {
                const timeline::ScriptEntry& e = record.entries[item.index];
                if (!e.row) {
                    report(problems, e.type.line, "FXTIME: unknown effect type %s%s; no entry is added",
                           quoted(e.type.text.c_str()).c_str(), guessText(closestName(e.type.text.c_str(), typeNames())).c_str());
                } else if (e.kept()) {
                    factIndex[item.index] = facts.entries.size();
                    facts.entries.push_back({e.type.text, e.start, e.end, e.type.line});
                } else if (!entriesDroppedSaid) {
                    entriesDroppedSaid = true;
                    report(problems, e.type.line,
                           "FXTIME %s: the show holds at most %d entries; this one and the ones after it are ignored",
                           quoted(e.type.text.c_str()).c_str(), timeline::kMaxTimelineEntries);
                }
                break;
            }
            case timeline::ScriptItem::Kind::Command: {
                const timeline::ScriptCommand& c = record.commands[item.index];
                const char* type = c.type.text.c_str();
                if (c.entry < 0) {
                    const std::string guess = timeline::findEffectType(type) ? "" : closestName(type, typeNames());
                    report(problems, c.type.line,
                           "FXCOMMAND for %s comes before any FXTIME entry of that type: the command is lost%s",
                           quoted(type).c_str(), guessText(guess).c_str());
                    break;
                }
                CheckedCommand command{factIndex[static_cast<size_t>(c.entry)], c.start, c.end, c.type.line, -1, 0.0f};
                if (!c.commandName.empty()) {
                    command.code = c.commandCode;
                    if (c.commandCode < 0) {
                        const std::string guess = closestName(c.commandName.c_str(), objectCommandNames());
                        report(problems, c.words[0].line,
                               "unknown Object command %s: it acts as LAYER_CHG 0 (layer set 0 has no pictures)%s",
                               quoted(c.commandName.c_str()).c_str(), guessText(guess).c_str());
                        command.code = object::kLayerChg;  // what the slot holds: code 0, argument 0
                    } else {
                        command.a1 = c.values[1];
                    }
                }
                if (c.landed()) facts.commands.push_back(command);
                if (c.dropped && commandsDroppedSaid.insert(c.entry).second) {
                    report(problems, c.type.line,
                           "FXCOMMAND %s: its entry holds at most %d commands; this one and the ones after it are "
                           "ignored",
                           quoted(type).c_str(), effects::kCommandSlots);
                }
                break;
            }
        }
    }
    if (record.limit != effects::ScriptLimit::None) {
        report(problems, record.lastLine, "%s", effects::scriptLimitText(record.limit));
    } else if (!record.readToEnd) {
        report(problems, record.lastLine, "the script ends without END_01 (an item cut short at the end is lost)");
    }
}

// ---- timing at the frame rate ----

using timeline::firstFrameAtOrAfter;

// Is some frame time t in the window, with the window's ends open or closed as given?
bool frameInside(uint32_t start, uint32_t end, bool startIncluded, bool endIncluded, uint32_t fps) {
    uint64_t frame = firstFrameAtOrAfter(start, fps);
    if (!startIncluded && timeline::frameTimeMs(frame, fps) == start) ++frame;
    const uint64_t t = timeline::frameTimeMs(frame, fps);
    return endIncluded ? t <= end : t < end;
}

// White that a type draws as the current entry at this local time, on a black frame.
bool drawsWhite(const std::string& type, uint32_t localTimeMs) {
    const uint32_t remaining = 1000u - localTimeMs;
    const double fraction = static_cast<double>(remaining) * 0.001;
    if (type == "Flash") return true;
    if (type == "FadeFromWhite") return fraction > 0.0;
    if (type == "FadeToWhite") return 1.0 - fraction > 0.0;
    return false;
}

void checkTiming(const ScriptFacts& facts, uint32_t fps, std::vector<CheckProblem>& problems) {
    char text[512];
    for (const CheckedEntry& e : facts.entries) {
        if (e.end == e.start) {
            std::snprintf(text, sizeof text, "FXTIME %s has no duration: it is never drawn over another entry",
                          e.type.c_str());
            problems.push_back({e.line, text});
        } else if (!frameInside(e.start, e.end, false, true, fps)) {
            std::snprintf(text, sizeof text,
                          "FXTIME %s %u..%u ms: no frame at %u fps falls in its span, so it is never drawn over "
                          "another entry; make it at least %u ms long",
                          e.type.c_str(), e.start, e.end, fps, 1000 / fps + 1);
            problems.push_back({e.line, text});
        }
    }
    for (const CheckedCommand& c : facts.commands) {
        const std::string& type = facts.entries[c.entry].type;
        if (type != "Object" && type != "FlareFX" && type != "RTT") continue;
        // FlareFX tests start < t < end; Object and RTT start <= t < end.
        if (!frameInside(c.start, c.end, type != "FlareFX", false, fps)) {
            std::snprintf(text, sizeof text,
                          "FXCOMMAND %s %u..%u ms: no frame at %u fps falls in its window, so it is never applied; "
                          "make the window at least %u ms",
                          type.c_str(), c.start, c.end, fps, 1000 / fps + 1);
            problems.push_back({c.line, text});
        }
    }
    // Each entry becomes current as the player makes it (one advance per
    // frame). When its own span has passed by then, it is still drawn for that one frame.
    std::vector<uint32_t> ends;
    for (const CheckedEntry& e : facts.entries) ends.push_back(e.end);
    const std::vector<uint64_t> currentFrames = timeline::entryCurrentFrames(ends, fps);
    for (size_t k = 1; k < facts.entries.size(); ++k) {
        const uint64_t t = timeline::frameTimeMs(currentFrames[k], fps);
        const CheckedEntry& e = facts.entries[k];
        // At t == end the entry would be drawn over the frame anyway (an
        // overlay's span includes its end); only a later frame is a turn.
        if (t <= e.end || t > timeline::kShowEndMs) continue;
        if (!drawsWhite(e.type, static_cast<uint32_t>(t - e.start))) continue;
        // A Flash over that frame paints it white anyway.
        bool covered = false;
        for (size_t j = k + 1; j < facts.entries.size(); ++j) {
            const CheckedEntry& o = facts.entries[j];
            covered = covered || (o.type == "Flash" && o.start < t && t <= o.end);
        }
        if (covered) continue;
        std::snprintf(text, sizeof text,
                      "FXTIME %s %u..%u ms is current for one frame at %llu ms, after its span (the entry before "
                      "it ends then), and that frame is white; end the entry before it earlier, or move this one "
                      "before it",
                      e.type.c_str(), e.start, e.end, static_cast<unsigned long long>(t));
        problems.push_back({e.line, text});
    }
}

// ---- assets ----

struct AssetCheck {
    uint32_t fetched = 0;
    uint32_t damaged = 0;
    // Findings from the first damaged entry to the one that made the password
    // look wrong: all that wrong password's doing.
    size_t damagedFrom = SIZE_MAX, damagedTo = 0;
};

// Fetches an entry as the show does; a damaged entry shows as a warning.
uint8_t* fetchChecked(const std::string& name, uint32_t line, uint32_t& size, AssetCheck& tally,
                      std::vector<CheckProblem>& problems, const char* what) {
    std::string why;
    const int warningsBefore = core::warningCount();
    uint8_t* data = assets::fetchAsset(name.c_str(), size, why);
    if (!data) {
        if (!assets::lostToWrongPassword(name.c_str()))
            problems.push_back({line, std::string(what) + " " + core::printableText(name.c_str(), 200) + ": " + why});
        return nullptr;
    }
    ++tally.fetched;
    if (core::warningCount() != warningsBefore) {
        ++tally.damaged;
        tally.damagedFrom = std::min(tally.damagedFrom, problems.size());
        problems.push_back({line, std::string(what) + " " + core::printableText(name.c_str(), 200) +
                                      ": delivered damaged (see the warning above)"});
        if (assets::archivePasswordLooksWrong() && tally.damagedTo == 0) tally.damagedTo = problems.size();
    }
    return data;
}

void checkAssets(const ScriptFacts& facts, std::vector<CheckProblem>& problems) {
    AssetCheck tally;
    uint32_t size = 0;
    if (facts.music.empty()) {
        problems.push_back({0, "no MUSIC line: the show plays without sound, on the wall clock"});
    } else if (uint8_t* music = fetchChecked(facts.music, facts.musicLine, size, tally, problems, "MUSIC")) {
        std::string why;
        platform::AudioStream* stream = platform::openAudioStream(music, size, why);
        if (!stream) problems.push_back({facts.musicLine, "MUSIC " + facts.music + ": cannot be decoded: " + why});
        platform::closeAudioStream(stream);
        std::free(music);
    }

    bool usesObject = false, usesFlareImage = false;
    for (const CheckedEntry& e : facts.entries) {
        usesObject = usesObject || e.type == "Object";
        usesFlareImage = usesFlareImage || e.type == "FlareFX" || e.type == "TextWriter";
    }
    if (usesFlareImage) {
        if (uint8_t* flare = fetchChecked("data\\flare\\FLARE5.raw", 0, size, tally, problems, "flare image"))
            std::free(flare);
    }
    if (usesObject) {
        // The sets the show uses: set 1 from the start, and every LAYER_CHG.
        std::vector<std::pair<uint32_t, uint32_t>> sets = {{1u, 0u}};
        for (const CheckedCommand& c : facts.commands) {
            if (facts.entries[c.entry].type == "Object" && c.code == object::kLayerChg)
                sets.emplace_back(static_cast<uint32_t>(static_cast<int64_t>(c.a1)) % 24u, c.line);
        }
        std::set<uint32_t> seen;
        for (const auto& [set, line] : sets) {
            if (!seen.insert(set).second) continue;
            if (set == 0 || set == 9 || set >= 16) {
                problems.push_back({line, "LAYER_CHG selects layer set " + std::to_string(set) +
                                              ", which the show never loads (it loads 1 to 8 and 10 to 15): the "
                                              "frame turns white"});
                continue;
            }
            for (const char* layer : {"BG", "FG", "MSK"}) {
                const std::string name = std::string("data\\layers\\") + layer + "_layer_" + std::to_string(set) + ".jpg";
                if (uint8_t* picture = fetchChecked(name, line, size, tally, problems, "layer picture"))
                    std::free(picture);
            }
        }
    }
    for (const auto& [name, line] : facts.meshes) {
        const std::string entry = "data\\objects\\" + name;
        uint8_t* mesh = fetchChecked(entry, line, size, tally, problems, "FXLOADOBJ");
        if (!mesh) continue;
        // Reading the mesh also fetches the texture it names; its warnings say what is wrong.
        const int warningsBefore = core::warningCount();
        assets::Model3ds model;
        assets::readModel3dsFromMemory(model, mesh, size, entry.c_str());
        if (core::warningCount() != warningsBefore)
            problems.push_back({line, "FXLOADOBJ " + name + ": the mesh or its texture has problems (see above)"});
        assets::freeModel(model);
        std::free(mesh);
    }
    // Once the fetch has blamed the password it stops warning per entry, so
    // its own verdict counts too.
    if (assets::archivePasswordLooksWrong() || (tally.fetched > 0 && tally.damaged == tally.fetched)) {
        if (tally.damagedTo > tally.damagedFrom)
            problems.erase(problems.begin() + std::ptrdiff_t(tally.damagedFrom),
                           problems.begin() + std::ptrdiff_t(tally.damagedTo));
        problems.push_back({0, assets::wrongPasswordVerdict()});
    }
}

}  // namespace

std::vector<CheckProblem> checkScriptText(const std::string& path, uint32_t fps) {
    std::vector<CheckProblem> problems;
    ScriptFacts facts;
    checkGrammar(timeline::readTimelineScript(path), facts, problems);
    checkTiming(facts, fps ? fps : 30, problems);
    std::stable_sort(problems.begin(), problems.end(),
                     [](const CheckProblem& a, const CheckProblem& b) { return a.line < b.line; });
    return problems;
}

std::vector<CheckFinding> checkShow(const CheckOptions& options) {
    const std::string path = options.scriptPath.empty() ? core::timelineScriptPath() : options.scriptPath;
    std::vector<CheckProblem> problems;
    ScriptFacts facts;
    checkGrammar(timeline::readTimelineScript(path), facts, problems);
    checkTiming(facts, options.fps ? options.fps : 30, problems);
    if (options.assets) {
        const std::string archive = core::archivePath();
        std::FILE* probe = std::fopen(archive.c_str(), "rb");
        if (!probe) {
            problems.push_back({0, "cannot open the archive " + archive + ": " + std::strerror(errno) +
                                       " (see --data-dir)"});
        } else {
            std::fclose(probe);
            checkAssets(facts, problems);
        }
    }
    std::stable_sort(problems.begin(), problems.end(),
                     [](const CheckProblem& a, const CheckProblem& b) { return a.line < b.line; });
    std::vector<CheckFinding> findings;
    for (const CheckProblem& p : problems) {
        CheckFinding f;
        f.file = path;
        f.line = p.line;
        f.message = p.message;
        findings.push_back(f);
    }
    return findings;
}

bool isCheckError(const CheckFinding& finding, bool strict) {
    return strict || finding.severity == CheckSeverity::Error;
}

int printCheckFindings(const std::vector<CheckFinding>& findings, const CheckReportOptions& report, std::FILE* out) {
    size_t errors = 0;
    for (const CheckFinding& f : findings) {
        if (isCheckError(f, report.strict)) ++errors;
        const std::string shown = core::printableText(f.file.c_str(), 300);
        if (f.line) std::fprintf(out, "%s:%u: %s\n", shown.c_str(), f.line, f.message.c_str());
        else std::fprintf(out, "%s: %s\n", shown.c_str(), f.message.c_str());
    }
    if (!report.quiet) {
        std::fprintf(out, "%zu error(s), %zu warning(s)\n", errors, findings.size() - errors);
    }
    std::fflush(out);
    return errors ? 1 : 0;
}

int runScriptCheck() {
    const std::string path = core::timelineScriptPath();
    std::vector<CheckProblem> problems;
    ScriptFacts facts;
    checkGrammar(timeline::readTimelineScript(path), facts, problems);
    checkTiming(facts, core::showOptions.fps, problems);
    const size_t scriptProblems = problems.size();
    const std::string archive = core::archivePath();
    std::FILE* probe = std::fopen(archive.c_str(), "rb");
    if (!probe) {
        problems.push_back({0, "cannot open the archive " + archive + ": " + std::strerror(errno) +
                                   " (see --data-dir)"});
    } else {
        std::fclose(probe);
        checkAssets(facts, problems);
    }
    std::stable_sort(problems.begin(), problems.end(),
                     [](const CheckProblem& a, const CheckProblem& b) { return a.line < b.line; });
    const std::string shown = core::printableText(path.c_str(), 300);
    for (const CheckProblem& p : problems) {
        if (p.line) std::printf("%s:%u: %s\n", shown.c_str(), p.line, p.message.c_str());
        else std::printf("%s: %s\n", shown.c_str(), p.message.c_str());
    }
    std::printf("%s: %zu entries, %zu commands, %zu meshes checked at %u fps: %s\n", shown.c_str(),
                facts.entries.size(), facts.commands.size(), facts.meshes.size(), core::showOptions.fps,
                problems.empty() ? "no problems"
                                 : (std::to_string(scriptProblems) + " problem(s) in the script, " +
                                    std::to_string(problems.size() - scriptProblems) + " with the archive")
                                       .c_str());
    std::fflush(stdout);
    return problems.empty() ? 0 : 1;
}

}  // namespace app
