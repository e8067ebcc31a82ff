// The script reader's record: where each item stands, the words each type's
// own command reader took, which entry a command lands in, and the notes a
// checker needs (prose, numbers that are not plain, keywords read as numbers).
#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_files.h"
#include "timeline/script_reader.h"

namespace {

using timeline::ScriptItem;
using timeline::ScriptNumberNote;

// Fixture whose read() overwrites the same show.dat in a fresh temporary folder on each call and
// hands back what readTimelineScript recorded, so a test can read several scripts in turn.
class ScriptReader : public ::testing::Test {
protected:
    timeline::ScriptRecord read(const std::string& text) {
        testsupport::writeFileText(path_, text);
        return timeline::readTimelineScript(path_);
    }
    testsupport::TempFolder folder_;
    // Declared after folder_ because members are built in declaration order, and folder_ must
    // exist before file() is called on it.
    const std::string path_ = folder_.file("show.dat");
};

TEST_F(ScriptReader, CommandsTakeTheWordsTheirTypeReadsAndLandInTheFirstEntryOfTheType) {
    const timeline::ScriptRecord r = read(
        "INI_01\n"
        "FXCOMMAND Object 0 10 LAYER_CHG 2\n"     // before any Object entry: lost, its words are prose
        "FXTIME Object 0 5000\n"
        "FXTIME Object 5000 1000\n"
        "FXCOMMAND Object 100 200 LAYER_CHG 3\n"
        "FXCOMMAND Object 100 200 NO_SUCH 7\n"    // an unknown name takes only itself
        "FXTIME FlareFX 0 100\n"
        "FXCOMMAND FlareFX 0 50 1 2.5 -3\n"
        "  FXCOMMAND Flash 0 1\n"                  // no Flash entry
        "END_01 ignored\n");
    ASSERT_TRUE(r.started);
    EXPECT_TRUE(r.readToEnd);
    ASSERT_EQ(r.entries.size(), 3u);
    ASSERT_EQ(r.commands.size(), 5u);

    EXPECT_EQ(r.commands[0].entry, -1);
    EXPECT_TRUE(r.commands[0].words.empty());

    // Two Object entries exist (0 and 1), but the command lands in entry 0, the first of its type;
    // slot 0 means it is that entry's first command.
    const timeline::ScriptCommand& layer = r.commands[1];
    EXPECT_EQ(layer.entry, 0);
    EXPECT_EQ(layer.slot, 0);
    EXPECT_EQ(layer.commandName, "LAYER_CHG");
    EXPECT_EQ(layer.commandCode, 0);
    // values runs parallel to words, so index 1 holds the number read from the word "3".
    EXPECT_EQ(layer.values[1], 3.0f);
    ASSERT_EQ(layer.words.size(), 2u);
    EXPECT_EQ(layer.words[1].text, "3");
    EXPECT_EQ(layer.words[1].line, 5u);
    EXPECT_EQ(layer.words[1].column, 36u);

    // Same entry, next slot; an unknown name gives code -1 and keeps only the name, so its "7"
    // becomes prose.
    const timeline::ScriptCommand& unknown = r.commands[2];
    EXPECT_EQ(unknown.entry, 0);
    EXPECT_EQ(unknown.slot, 1);
    EXPECT_EQ(unknown.commandCode, -1);
    EXPECT_EQ(unknown.words.size(), 1u);

    // Entries are numbered in reading order (Object 0, Object 1, FlareFX 2); a FlareFX command
    // reads three number words, here 1, 2.5 and -3.
    const timeline::ScriptCommand& flare = r.commands[3];
    EXPECT_EQ(flare.entry, 2);
    ASSERT_EQ(flare.words.size(), 3u);
    EXPECT_EQ(flare.values[1], 2.5f);
    EXPECT_EQ(flare.values[2], -3.0f);

    EXPECT_EQ(r.commands[4].entry, -1);
    EXPECT_EQ(r.commands[4].type.line, 9u);
    EXPECT_EQ(r.commands[4].type.column, 13u);

    // Prose: the orphan's own words, the unknown name's number, and so on.
    std::vector<std::string> skipped;
    for (const timeline::ScriptWord& w : r.skippedWords) skipped.push_back(w.text);
    // The keyword and type word of a command are not prose, and "ignored" after END_01 is never
    // read at all.
    EXPECT_EQ(skipped, (std::vector<std::string>{"0", "10", "LAYER_CHG", "2", "7", "0", "1"}));
}

TEST_F(ScriptReader, NumbersThatAreNotPlainAndKeywordsReadAsNumbers) {
    const timeline::ScriptRecord r = read(
        "INI_01\n"
        "FXTIME Flash 1e3 0x10\n"
        "FXTIME FlareFX 0 100\n"
        "FXCOMMAND FlareFX 0 50 1 2\n"
        "FXTIME Flash 0 10\n"   // swallowed as the third value: this item is lost
        "END_01\n");
    // Two notes come from Flash's start "1e3" and duration "0x10"; the third comes from the next
    // FXTIME being taken as FlareFX's third value, with "Flash 0 10" left as prose.
    ASSERT_EQ(r.numberNotes.size(), 3u);
    EXPECT_EQ(r.numberNotes[0].place, ScriptNumberNote::Place::Start);
    EXPECT_EQ(r.numberNotes[0].word.text, "1e3");
    EXPECT_FALSE(r.numberNotes[0].keyword);
    EXPECT_EQ(r.numberNotes[1].place, ScriptNumberNote::Place::Duration);
    EXPECT_EQ(r.numberNotes[2].place, ScriptNumberNote::Place::Value);
    EXPECT_TRUE(r.numberNotes[2].keyword);
    EXPECT_EQ(r.numberNotes[2].word.text, "FXTIME");
    EXPECT_EQ(r.numberNotes[2].word.line, 5u);
    EXPECT_EQ(r.numberNotes[2].owner, "FlareFX");
    EXPECT_EQ(r.entries.size(), 2u);  // the swallowed FXTIME's words are prose
    EXPECT_EQ(r.entries[0].start, 1u);
    EXPECT_EQ(r.entries[0].end, 1u);
    // The notes stand in reading order among the items.
    ASSERT_GE(r.items.size(), 3u);
    // Both notes from the Flash FXTIME come before its entry item, so items[1] is the second note
    // and the entry follows at index 2.
    EXPECT_EQ(r.items[0].kind, ScriptItem::Kind::NumberNote);
    EXPECT_EQ(r.items[2].kind, ScriptItem::Kind::Entry);
}

TEST_F(ScriptReader, StartsEndsAndLimits) {
    struct Case {
        const char* title;
        std::string text;
        bool started, mark, readToEnd;
        // The keyword of the item the text ended inside, or "" when it ended between items.
        const char* endedInside;
    } cases[] = {
        {"plain", "INI_01 END_01", true, false, true, ""},
        {"byte-order mark", "\xEF\xBB\xBFINI_01\nEND_01\n", true, true, true, ""},
        {"mark, then another word", "\xEF\xBB\xBFINI_02\n", false, true, false, ""},
        {"no END_01", "INI_01 MUSIC a.mp3\n", true, false, false, ""},
        {"cut inside FXTIME", "INI_01 FXTIME Flash 0", true, false, false, "FXTIME"},
        {"cut inside a command's values", "INI_01 FXTIME RTT 0 9 FXCOMMAND RTT 0 9 1 2", true, false, false,
         "FXCOMMAND"},
        {"FXLOADOBJ takes END_01 as its file", "INI_01 FXLOADOBJ END_01", true, false, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const timeline::ScriptRecord r = read(c.text);
        EXPECT_EQ(r.started, c.started);
        EXPECT_EQ(r.byteOrderMark, c.mark);
        EXPECT_EQ(r.readToEnd, c.readToEnd);
        EXPECT_EQ(r.endedInsideItem, c.endedInside);
    }
    // The RTT FXCOMMAND runs out of text before all of its values are read, so it is marked lost
    // and does not land, even though an RTT entry exists.
    const timeline::ScriptRecord lost = read("INI_01 FXTIME RTT 0 9 FXCOMMAND RTT 0 9 1 2");
    ASSERT_EQ(lost.commands.size(), 1u);
    EXPECT_TRUE(lost.commands[0].lost);
    EXPECT_FALSE(lost.commands[0].landed());

    // A single 70000-character line passes the line-length bound: reading stops with LineTooLong
    // and never reaches an END_01.
    const timeline::ScriptRecord longLine = read("INI_01\n" + std::string(70000, 'x'));
    EXPECT_EQ(longLine.limit, effects::ScriptLimit::LineTooLong);
    EXPECT_FALSE(longLine.readToEnd);
    // A file that does not exist is reported through opened rather than through a limit.
    EXPECT_FALSE(timeline::readTimelineScript(folder_.file("none.dat")).opened);
}

}  // namespace
