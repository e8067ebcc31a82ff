// The timeline script parser over a table of scripts: keywords as whole
// words, entries and commands where they belong, the end of the file at any
// point, and the limits of the Timeline and of a command table.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/diagnostics.h"
#include "core/settings.h"
#include "timeline/effect_table.h"
#include "timeline/registry.h"
#include "timeline/script_parser.h"
#include "tests/support/test_files.h"

namespace {

using effects::EffectInstance;
using timeline::Timeline;

// Stands in for the object loader. It records each file name in the order the parser passes them.
std::vector<std::string> loadedObjects;
void recordObjectFile(const char* fileName) { loadedObjects.push_back(fileName); }

class ScriptParser : public ::testing::Test {
protected:
    void SetUp() override {
        core::resetAppSettings();
        // With verbosity 0, warnings only raise warningCount. This lets tests compare counts
        // without stderr output.
        core::runOptions.verbosity = 0;  // warnings are counted, not printed
        timeline_ = std::make_unique<Timeline>();
        loadedObjects.clear();
        timeline::objectFileLoader = recordObjectFile;
    }
    void TearDown() override { core::resetAppSettings(); }

    // Writes the script to show.dat in the temporary folder and returns what parseTimelineScript
    // returns.
    bool parse(const std::string& text) {
        testsupport::writeFileText(path_, text);
        return timeline::parseTimelineScript(*timeline_, path_.c_str());
    }

    // Counts leading slots that have a draw, up to kTimelineSlots. This is independent of
    // instanceCount, so the table test can check the two against each other.
    int entryCount() const {
        int n = 0;
        while (n < timeline::kTimelineSlots && timeline_->entries[n].draw) ++n;
        return n;
    }
    const EffectInstance& entry(int i) const { return timeline_->entries[i]; }
    // Counts leading command slots marked used, up to kCommandSlots.
    static int usedSlots(const EffectInstance& e) {
        int n = 0;
        while (n < effects::kCommandSlots && e.commands.used[n]) ++n;
        return n;
    }

    std::unique_ptr<Timeline> timeline_;
    testsupport::TempFolder folder_;
    // Members are initialised in declaration order. folder_ is declared first, so it exists before
    // path_ asks it for a file name.
    const std::string path_ = folder_.file("show.dat");
};

struct ExpectedEntry {
    const char* name;
    uint32_t start;
    uint32_t end;
};

// One table row: the script text, the parser's expected return, the entries in slot order, and the
// music file name expected afterwards ("" when none is set).
struct ScriptCase {
    const char* title;
    const char* script;
    bool result;
    std::vector<ExpectedEntry> entries;
    const char* music;
};

class ScriptTable : public ScriptParser, public ::testing::WithParamInterface<ScriptCase> {};

TEST_P(ScriptTable, FillsTheTimeline) {
    const ScriptCase& c = GetParam();
    EXPECT_EQ(parse(c.script), c.result);
    ASSERT_EQ(entryCount(), static_cast<int>(c.entries.size()));
    EXPECT_EQ(timeline_->instanceCount, static_cast<int>(c.entries.size()));
    for (size_t i = 0; i < c.entries.size(); ++i) {
        EXPECT_STREQ(entry(static_cast<int>(i)).name, c.entries[i].name) << "entry " << i;
        EXPECT_EQ(entry(static_cast<int>(i)).start, c.entries[i].start) << "entry " << i;
        EXPECT_EQ(entry(static_cast<int>(i)).end, c.entries[i].end) << "entry " << i;
    }
    EXPECT_STREQ(core::appSettings.musicFileName, c.music);
}

// FXTIME takes a type, a start and a length, and the entry ends at start + length. "Flash 0 250"
// ends at 250 and "Null 5 5" at 10. "Flash 12abc -5" gives 12 + (−5) = 7, and "Null 4294967295 2"
// wraps to an end of 1. Scripts lacking a valid INI_01, or ending before END_01, return false.
INSTANTIATE_TEST_SUITE_P(
    Scripts, ScriptTable,
    ::testing::Values(
        ScriptCase{"OnlyMarkers", "INI_01 END_01", true, {}, ""},
        ScriptCase{"LowerCaseMarker", "ini_01 FXTIME Flash 0 10 END_01", false, {}, ""},
        ScriptCase{"MarkerWithSuffix", "INI_01x FXTIME Flash 0 10 END_01", false, {}, ""},
        ScriptCase{"EmptyFile", "", false, {}, ""},
        ScriptCase{"LinesMeanNothing", "INI_01\n\tFXTIME   Flash\n0\n\n250 MUSIC\ttune.mp3 END_01\n", true,
                   {{"Flash", 0, 250}}, "tune.mp3"},
        ScriptCase{"KeywordPrefixIsNoKeyword", "INI_01 MUSICX a.mp3 FXTIMES Flash 0 10 FXTIME Null 5 5 END_01", true,
                   {{"Null", 5, 10}}, ""},
        ScriptCase{"UnknownTypesAddNothing", "INI_01 FXTIME Fade 0 10 FXTIME object 0 10 FXTIME Object2 0 1 END_01",
                   true, {}, ""},
        ScriptCase{"NothingAfterTheEndIsRead", "INI_01 FXTIME Flash 0 10 END_01 FXTIME Null 0 10 MUSIC late.mp3", true,
                   {{"Flash", 0, 10}}, ""},
        ScriptCase{"LaterMusicReplacesEarlier", "INI_01 MUSIC a.mp3 MUSIC b.mp3 END_01", true, {}, "b.mp3"},
        // The word after MUSIC is the name, even END_01; the tested word is MUSIC.
        ScriptCase{"MusicNamedEnd", "INI_01 MUSIC END_01 FXTIME Flash 1 2 END_01", true, {{"Flash", 1, 3}}, "END_01"},
        // atoi: digits up to the first other character, a sign, 0 without digits, modulo 2^32.
        ScriptCase{"NumbersReadLikeAtoi",
                   "INI_01 FXTIME Flash 12abc -5 FXTIME Null x 10 FXTIME Flash +7 3ms "
                   "FXTIME Null 4294967295 2 END_01",
                   true, {{"Flash", 12, 7}, {"Null", 0, 10}, {"Flash", 7, 10}, {"Null", 4294967295u, 1}}, ""},
        // An orphan FXCOMMAND leaves its words to the main loop: MUSIC is an item again.
        ScriptCase{"OrphanCommandWordsAreItems", "INI_01 FXCOMMAND Flash MUSIC m.mp3 FXTIME Flash 0 1 END_01", true,
                   {{"Flash", 0, 1}}, "m.mp3"},
        // The end of the file inside an item: the item is dropped, earlier ones stay.
        ScriptCase{"EndInsideFxTime", "INI_01 FXTIME Null 0 5 FXTIME Flash 0", false, {{"Null", 0, 5}}, ""},
        ScriptCase{"EndAfterTypeWord", "INI_01 FXTIME Flash", false, {}, ""},
        ScriptCase{"EndInsideMusic", "INI_01 MUSIC", false, {}, ""},
        ScriptCase{"NoEndMarker", "INI_01 FXTIME Flash 0 100 MUSIC x.mp3", false, {{"Flash", 0, 100}}, "x.mp3"}),
    [](const ::testing::TestParamInfo<ScriptCase>& param) { return std::string(param.param.title); });

// A path that cannot be opened returns false and adds no entry. It raises the warning count by
// one.
TEST_F(ScriptParser, MissingFileGivesFalseAndAWarning) {
    const int before = core::warningCount();
    EXPECT_FALSE(timeline::parseTimelineScript(*timeline_, "/nonexistent/gw/original.dat"));
    EXPECT_EQ(entryCount(), 0);
    EXPECT_EQ(core::warningCount(), before + 1);
}

// An entry copies every operation from its type's row, points back at that row, and starts with no
// commands.
TEST_F(ScriptParser, EntriesCopyTheirTypeRow) {
    ASSERT_TRUE(parse("INI_01 FXTIME RTT 100 50 END_01"));
    const effects::EffectType* rtt = timeline::findEffectType("RTT");
    ASSERT_NE(rtt, nullptr);
    EXPECT_EQ(entry(0).draw, rtt->draw);
    EXPECT_EQ(entry(0).prepare, rtt->prepare);
    EXPECT_EQ(entry(0).load, rtt->load);
    EXPECT_EQ(entry(0).unload, rtt->unload);
    EXPECT_EQ(entry(0).applyCommands, rtt->applyCommands);
    EXPECT_EQ(entry(0).parseCommand, rtt->parseCommand);
    EXPECT_EQ(entry(0).type, rtt);
    EXPECT_EQ(usedSlots(entry(0)), 0);
}

// Both commands go to entry 0, the first FlareFX entry, and entry 1 gets none. Each command ends
// at start + length: 31000 + 500 = 31500, and 100 + 20 = 120. The three numbers after the length
// are its values, and the new slots start not yet applied.
TEST_F(ScriptParser, CommandsGoToTheFirstEntryOfTheirType) {
    ASSERT_TRUE(parse("INI_01 FXTIME FlareFX 0 5000 FXTIME FlareFX 6000 1000 "
                      "FXCOMMAND FlareFX 31000 500 0 1 0 FXCOMMAND FlareFX 100 20 2.5 -1 3 END_01"));
    ASSERT_EQ(entryCount(), 2);
    const auto& commands = entry(0).commands;
    ASSERT_EQ(usedSlots(entry(0)), 2);
    EXPECT_EQ(commands.start[0], 31000u);
    EXPECT_EQ(commands.end[0], 31500u);
    EXPECT_FLOAT_EQ(commands.values[0][1], 1.0f);
    EXPECT_EQ(commands.start[1], 100u);
    EXPECT_EQ(commands.end[1], 120u);
    EXPECT_FLOAT_EQ(commands.values[1][0], 2.5f);
    EXPECT_FLOAT_EQ(commands.values[1][1], -1.0f);
    EXPECT_FLOAT_EQ(commands.values[1][2], 3.0f);
    EXPECT_EQ(commands.applied[0], 0);
    EXPECT_EQ(usedSlots(entry(1)), 0);
}

// TextWriter commands read no values after the start and length. The next word, MUSIC, is
// therefore read as a keyword, and the slot's values stay zero.
TEST_F(ScriptParser, CommandOfAValuelessTypeLeavesTheNextWordToTheLoop) {
    ASSERT_TRUE(parse("INI_01 FXTIME TextWriter 0 100 FXCOMMAND TextWriter 10 20 MUSIC t.mp3 END_01"));
    ASSERT_EQ(usedSlots(entry(0)), 1);
    EXPECT_EQ(entry(0).commands.start[0], 10u);
    EXPECT_EQ(entry(0).commands.end[0], 30u);
    for (float v : entry(0).commands.values[0]) EXPECT_EQ(v, 0.0f);
    EXPECT_STREQ(core::appSettings.musicFileName, "t.mp3");
}

// RTT commands take three values. A second command that reaches the end of the file after one
// value takes no slot and leaves values[1] untouched, and the early end is recorded. A Flash
// command with only its start is dropped as well.
TEST_F(ScriptParser, CommandCutShortByTheEndOfTheFileIsDropped) {
    EXPECT_FALSE(parse("INI_01 FXTIME RTT 0 100 FXCOMMAND RTT 1 2 0.5 0.25 3 FXCOMMAND RTT 5 6 1"));
    EXPECT_EQ(usedSlots(entry(0)), 1);
    EXPECT_EQ(entry(0).commands.values[1][0], 0.0f);
    EXPECT_TRUE(timeline::lastScriptDiagnostics().endedEarly);
    timeline::resetTimeline(*timeline_);
    EXPECT_FALSE(parse("INI_01 FXTIME Flash 0 100 FXCOMMAND Flash 5"));
    EXPECT_EQ(usedSlots(entry(0)), 0);
}

// The word after FXLOADOBJ is always passed to the loader as a file name, even END_01. Unlike
// MUSIC, that name also ends the script, so the FXTIME after it is never read.
TEST_F(ScriptParser, ObjectFilesLoadInScriptOrderAndTheNameCanEndTheScript) {
    EXPECT_TRUE(parse("INI_01 FXLOADOBJ xx006.3ds FXLOADOBJ xx007.3ds FXLOADOBJ END_01 FXTIME Flash 0 1 END_01"));
    EXPECT_EQ(loadedObjects, (std::vector<std::string>{"xx006.3ds", "xx007.3ds", "END_01"}));
    EXPECT_EQ(entryCount(), 0);
}

// Both unknown-type entries and both orphan commands are counted. The warnings number one per
// distinct name (Fade, Flash), two in all.
TEST_F(ScriptParser, UnknownTypeAndOrphanCommandWarnOncePerName) {
    const int before = core::warningCount();
    ASSERT_TRUE(parse("INI_01 FXTIME Fade 0 1 FXTIME Fade 2 3 FXCOMMAND Flash 0 1 FXCOMMAND Flash 0 1 END_01"));
    EXPECT_EQ(timeline::lastScriptDiagnostics().unknownTypeEntries, 2u);
    EXPECT_EQ(timeline::lastScriptDiagnostics().orphanCommands, 2u);
    EXPECT_EQ(core::warningCount(), before + 2);
}

// Of 300 entries, 255 are kept and 300 − 255 = 45 are counted as dropped, with a single warning.
// The MUSIC word after them is still read, and slot 255 stays the terminator.
TEST_F(ScriptParser, ExtraEntriesAreDroppedAndTheTerminatorStays) {
    std::string script = "INI_01";
    for (int i = 0; i < 300; ++i) script += " FXTIME Null " + std::to_string(i) + " 1";
    script += " MUSIC after.mp3 END_01";
    const int before = core::warningCount();
    ASSERT_TRUE(parse(script));
    EXPECT_EQ(timeline_->instanceCount, timeline::kMaxTimelineEntries);
    EXPECT_EQ(entryCount(), 255);
    EXPECT_EQ(entry(254).start, 254u);
    EXPECT_EQ(entry(255).draw, nullptr);
    EXPECT_EQ(timeline::lastScriptDiagnostics().droppedEntries, 45u);
    EXPECT_EQ(core::warningCount(), before + 1);
    EXPECT_STREQ(core::appSettings.musicFileName, "after.mp3");
}

// Of 1030 commands, 1024 fill every slot (start[1023] = 1023) and 6 are dropped, with one warning.
// Since MUSIC is only ever consumed as a value, the music name stays empty.
TEST_F(ScriptParser, ExtraCommandsAreReadAndDropped) {
    // FlareFX commands carry three values ("7 MUSIC 9" here): a dropped command
    // must still consume them, or MUSIC would be read as an item.
    std::string script = "INI_01 FXTIME FlareFX 0 10";
    for (int i = 0; i < 1030; ++i) script += " FXCOMMAND FlareFX " + std::to_string(i) + " 1 7 MUSIC 9";
    script += " END_01";
    const int before = core::warningCount();
    ASSERT_TRUE(parse(script));
    EXPECT_EQ(usedSlots(entry(0)), effects::kCommandSlots);
    EXPECT_EQ(entry(0).commands.start[1023], 1023u);
    EXPECT_FLOAT_EQ(entry(0).commands.values[1023][0], 7.0f);
    EXPECT_EQ(timeline::lastScriptDiagnostics().droppedCommands, 6u);
    EXPECT_EQ(core::warningCount(), before + 1);
    EXPECT_STREQ(core::appSettings.musicFileName, "");
}

// A 300-character word is cut to 255 characters with one warning. Its remaining characters are
// skipped rather than read as the next word, so the FXTIME after it still adds its entry.
TEST_F(ScriptParser, OverlongWordsAreCutNotSplit) {
    const std::string longName(300, 'm');
    const int before = core::warningCount();
    ASSERT_TRUE(parse("INI_01 MUSIC " + longName + " FXTIME Flash 0 1 END_01"));
    EXPECT_EQ(std::strlen(core::appSettings.musicFileName), 255u);
    EXPECT_EQ(entryCount(), 1);
    EXPECT_EQ(core::warningCount(), before + 1);
}

}  // namespace
