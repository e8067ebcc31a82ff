// The script checker. It walks the script word by word exactly as the parser
// does (the same reader, the same items, the same way of losing words), but
// keeps the line of every word and says what each mistake does to the show:
// a misspelt command acts as LAYER_CHG 0, a missing number swallows the next
// keyword, a window shorter than a frame is never applied. Then it fetches
// the assets the script needs from the archive, as the show would.
//
// Sections: word helpers (keywords, suggestions); the grammar walk; timing at
// the frame rate; assets; runScriptCheck.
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
#include "core/settings.h"
#include "effects/object/scene_state.h"
#include "effects/script_stream.h"
#include "platform/audio_stream.h"
#include "timeline/effect_table.h"
#include "timeline/player.h"

namespace app {

namespace {

// ---- word helpers ----

constexpr const char* kKeywords[] = {"MUSIC", "FXTIME", "FXCOMMAND", "FXLOADOBJ", "END_01"};

bool isKeyword(const char* word) {
    for (const char* k : kKeywords) {
        if (std::strcmp(word, k) == 0) return true;
    }
    return false;
}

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

std::string quoted(const char* word) { return "'" + effects::printableScriptWord(word) + "'"; }

// ---- the grammar walk ----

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

class ScriptWalk {
public:
    ScriptWalk(const std::string& path, std::vector<CheckProblem>& problems) : problems_(problems) {
        stream_.file = std::fopen(path.c_str(), "rb");
        if (!stream_.file) report(0, "cannot open the script: %s", std::strerror(errno));
    }
    ~ScriptWalk() {
        if (stream_.file) std::fclose(stream_.file);
    }

    void walk(ScriptFacts& facts) {
        if (!stream_.file) return;
        char word[effects::kMaxScriptWord + 1];
        if (!read(word)) {
            report(0, "%s", stream_.limit != effects::ScriptLimit::None ? effects::scriptLimitText(stream_.limit)
                                                                  : "the file is empty; a script starts with INI_01");
            return;
        }
        const char* first = std::strncmp(word, "\xEF\xBB\xBF", 3) == 0 ? word + 3 : word;
        if (std::strcmp(first, "INI_01") != 0) {
            report(line(), "the script starts with %s, not INI_01: the show reads nothing of it", quoted(first).c_str());
            return;
        }
        bool ended = false;
        while (read(word)) {
            // "music" is also an English word: a wrong-case MUSIC counts only
            // when a file name follows it.
            if (!pendingMusic_.empty()) {
                if (std::strchr(word, '\\') || std::strchr(word, '.'))
                    report(pendingMusicLine_, "%s is skipped: keywords are upper case (MUSIC)", quoted(pendingMusic_.c_str()).c_str());
                pendingMusic_.clear();
            }
            if (std::strcmp(word, "MUSIC") == 0) {
                if (read(word)) {
                    facts.music = word;
                    facts.musicLine = line();
                }
            } else if (std::strcmp(word, "FXTIME") == 0) {
                fxTime(facts);
            } else if (std::strcmp(word, "FXCOMMAND") == 0) {
                fxCommand(facts);
            } else if (std::strcmp(word, "FXLOADOBJ") == 0) {
                if (read(word)) {
                    const int number = assets::objectFileNumber(word);
                    if (number < 1 || number > assets::kObjectDisplayListCount) {
                        report(line(),
                               "FXLOADOBJ %s: the file number (its fourth and fifth characters) is %d, outside 1 to %d; "
                               "name the mesh like xx006.3ds",
                               quoted(word).c_str(), number, assets::kObjectDisplayListCount);
                    } else {
                        facts.meshes.emplace_back(word, line());
                    }
                }
            } else if (std::strcmp(word, "END_01") != 0) {
                skipped(word);
            }
            if (std::strcmp(word, "END_01") == 0) {
                ended = true;
                break;
            }
        }
        if (stream_.limit != effects::ScriptLimit::None) {
            report(stream_.line, "%s", effects::scriptLimitText(stream_.limit));
        } else if (!ended) {
            report(stream_.line, "the script ends without END_01 (an item cut short at the end is lost)");
        }
    }

private:
    bool read(char* word) { return effects::readScriptWord(stream_, word, effects::kMaxScriptWord + 1); }
    uint32_t line() const { return stream_.wordLine; }

    void report(uint32_t atLine, const char* format, ...) __attribute__((format(printf, 3, 4))) {
        char text[512];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        problems_.push_back({atLine, text});
    }

    // A start or duration: read as atoi reads it; anything but a plain integer is suspicious.
    uint32_t timeNumber(const char* word, const char* what) {
        if (isKeyword(word)) {
            report(line(), "the %s is missing: the keyword %s is read as 0 and its item is lost", what, word);
        } else if (!effects::scriptWordIsPlainInteger(word)) {
            report(line(), "the %s %s is not a plain whole number of ms; it reads as %d", what, quoted(word).c_str(),
                   effects::scriptWordToInt(word));
        }
        return static_cast<uint32_t>(effects::scriptWordToInt(word));
    }

    // A command's own number; false when the word was a keyword (the item after it is lost).
    float valueNumber(const char* word, const char* command) {
        if (isKeyword(word)) {
            report(line(), "%s: its number is missing: the next word, the keyword %s, is read as the number (0) and "
                           "its item is lost",
                   command, word);
        } else if (!effects::scriptWordIsPlainDecimal(word)) {
            report(line(), "%s: %s is not a plain decimal number; it reads as %g", command, quoted(word).c_str(),
                   static_cast<double>(effects::scriptWordToFloat(word)));
        }
        return effects::scriptWordToFloat(word);
    }

    void fxTime(ScriptFacts& facts) {
        char type[effects::kMaxScriptWord + 1], startWord[effects::kMaxScriptWord + 1],
            durationWord[effects::kMaxScriptWord + 1];
        if (!read(type)) return;
        const uint32_t typeLine = line();
        if (!read(startWord)) return;
        const uint32_t start = timeNumber(startWord, "start");
        if (!read(durationWord)) return;
        const uint32_t end = start + timeNumber(durationWord, "duration");
        if (!timeline::findEffectType(type)) {
            const std::string guess = closestName(type, typeNames());
            report(typeLine, "FXTIME: unknown effect type %s%s; no entry is added", quoted(type).c_str(),
                   guess.empty() ? "" : (" (did you mean " + guess + "?)").c_str());
            return;
        }
        facts.entries.push_back({type, start, end, typeLine});
    }

    void fxCommand(ScriptFacts& facts) {
        char type[effects::kMaxScriptWord + 1], word[effects::kMaxScriptWord + 1];
        if (!read(type)) return;
        const uint32_t itemLine = line();
        size_t entry = facts.entries.size();
        for (size_t i = 0; i < facts.entries.size(); ++i) {
            if (facts.entries[i].type == type) {
                entry = i;
                break;
            }
        }
        if (entry == facts.entries.size()) {
            const std::string guess = timeline::findEffectType(type) ? "" : closestName(type, typeNames());
            report(itemLine, "FXCOMMAND for %s comes before any FXTIME entry of that type: the command is lost%s",
                   quoted(type).c_str(), guess.empty() ? "" : (" (did you mean " + guess + "?)").c_str());
            return;  // its other words are met as ordinary words, as the show reads them
        }
        if (!read(word)) return;
        const uint32_t start = timeNumber(word, "start");
        if (!read(word)) return;
        const uint32_t end = start + timeNumber(word, "duration");
        CheckedCommand command{entry, start, end, itemLine, -1, 0.0f};
        const std::string& typeName = facts.entries[entry].type;
        if (typeName == "Object") {
            if (!read(word)) return;
            int32_t code = -1;
            for (int32_t row = 0; row < object::kObjectCommandRows; ++row) {
                if (object::objectCommandTable[row].name[0] && std::strcmp(object::objectCommandTable[row].name, word) == 0)
                    code = row;
            }
            if (code < 0) {
                const std::string guess = closestName(word, objectCommandNames());
                report(line(), "unknown Object command %s: it acts as LAYER_CHG 0 (layer set 0 has no pictures)%s",
                       quoted(word).c_str(), guess.empty() ? "" : (" (did you mean " + guess + "?)").c_str());
                code = object::kLayerChg;  // what the slot holds: code 0, argument 0
                command.code = code;
                facts.commands.push_back(command);
                return;
            }
            command.code = code;
            const object::ObjectCommandRow& row = object::objectCommandTable[code];
            for (int32_t i = 0; i < row.argumentCount && i < 2; ++i) {
                if (!read(word)) return;
                const float value = valueNumber(word, row.name);
                if (i == 0) command.a1 = value;
            }
        } else if (typeName == "FlareFX" || typeName == "RTT") {
            for (int i = 0; i < 3; ++i) {
                if (!read(word)) return;
                valueNumber(word, typeName.c_str());
            }
        }
        facts.commands.push_back(command);
    }

    // A word outside items: prose is allowed, but a keyword in the wrong case
    // or a near miss of one is a lost item.
    void skipped(const char* word) {
        const std::string w = upper(word);
        if (w == "MUSIC") {
            pendingMusic_ = word;
            pendingMusicLine_ = line();
            return;
        }
        for (const char* k : kKeywords) {
            if (w == k) {
                report(line(), "%s is skipped: keywords are upper case (%s)", quoted(word).c_str(), k);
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
        std::vector<std::string> keywords(std::begin(kKeywords), std::end(kKeywords));
        const std::string guess = closestName(word, keywords);
        if (!guess.empty()) report(line(), "%s is skipped (did you mean %s?)", quoted(word).c_str(), guess.c_str());
    }

    effects::ScriptStream stream_;
    std::vector<CheckProblem>& problems_;
    std::string pendingMusic_;
    uint32_t pendingMusicLine_ = 0;
};

// ---- timing at the frame rate ----

uint64_t firstFrameAtOrAfter(uint64_t timeMs, uint32_t fps) { return (timeMs * fps + 999) / 1000; }
uint64_t frameTime(uint64_t frame, uint32_t fps) { return frame * 1000 / fps; }

// Is some frame time t in the window, with the window's ends open or closed as given?
bool frameInside(uint32_t start, uint32_t end, bool startIncluded, bool endIncluded, uint32_t fps) {
    uint64_t frame = firstFrameAtOrAfter(start, fps);
    if (!startIncluded && frameTime(frame, fps) == start) ++frame;
    const uint64_t t = frameTime(frame, fps);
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
    // Each entry becomes current on the first frame at or after the end of the
    // one before (one advance per frame). When its own span has passed by
    // then, it is still drawn for that one frame.
    uint64_t frame = 0;
    for (size_t k = 1; k < facts.entries.size(); ++k) {
        frame = std::max(firstFrameAtOrAfter(facts.entries[k - 1].end, fps), frame + 1);
        const uint64_t t = frameTime(frame, fps);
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
};

// Fetches an entry as the show does; a damaged entry shows as a warning.
uint8_t* fetchChecked(const std::string& name, uint32_t line, uint32_t& size, AssetCheck& tally,
                      std::vector<CheckProblem>& problems, const char* what) {
    std::string why;
    const int warningsBefore = core::warningCount();
    uint8_t* data = assets::fetchAsset(name.c_str(), size, why);
    if (!data) {
        problems.push_back({line, std::string(what) + " " + effects::printableScriptWord(name.c_str(), 200) + ": " + why});
        return nullptr;
    }
    ++tally.fetched;
    if (core::warningCount() != warningsBefore) {
        ++tally.damaged;
        problems.push_back({line, std::string(what) + " " + effects::printableScriptWord(name.c_str(), 200) +
                                      ": delivered damaged (see the warning above)"});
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
        problems.push_back({0, "every entry fetched failed its check: the archive password is probably wrong; give "
                               "it with --archive-password PW or GLIMMERWAKE_ARCHIVE_PASSWORD"});
    }
}

}  // namespace

std::vector<CheckProblem> checkScriptText(const std::string& path, uint32_t fps) {
    std::vector<CheckProblem> problems;
    ScriptFacts facts;
    ScriptWalk(path, problems).walk(facts);
    checkTiming(facts, fps ? fps : 30, problems);
    std::stable_sort(problems.begin(), problems.end(),
                     [](const CheckProblem& a, const CheckProblem& b) { return a.line < b.line; });
    return problems;
}

bool readScriptSpan(const std::string& path, uint32_t& endMs, std::string& music) {
    std::vector<CheckProblem> problems;
    ScriptFacts facts;
    ScriptWalk(path, problems).walk(facts);
    music = facts.music;
    if (facts.entries.empty()) return false;
    endMs = 0;
    for (const CheckedEntry& e : facts.entries) endMs = std::max(endMs, e.end);
    endMs = std::min(endMs, timeline::kShowEndMs + 1);
    return true;
}

int runScriptCheck() {
    const std::string path = core::timelineScriptPath();
    std::vector<CheckProblem> problems;
    ScriptFacts facts;
    {
        ScriptWalk walk(path, problems);
        walk.walk(facts);
    }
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
    const std::string shown = effects::printableScriptWord(path.c_str(), 300);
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
