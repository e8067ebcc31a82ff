// The script checker over small scripts with one fault each: the line it
// names, what it says and how severe it is; the advice it gives, applied,
// makes the finding go without another; a correct script comes out clean; a
// test effect row is judged with no change to the checker.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/authoring/check.h"
#include "effects/overlay/fades.h"
#include "tests/support/test_files.h"
#include "timeline/effect_table.h"

namespace {

using app::CheckSeverity;

constexpr CheckSeverity kError = CheckSeverity::Error;
constexpr CheckSeverity kWarning = CheckSeverity::Warning;

// Writes the script to show.dat in one folder shared by every call and runs the checker on it,
// with the assets option off, at the given rate (30 fps unless a case says otherwise). Each call
// overwrites the same file, so the findings returned belong to the last script written.
std::vector<app::CheckFinding> checkText(const std::string& script, uint32_t fps = 30) {
    static testsupport::TempFolder folder;
    const std::string path = folder.file("show.dat");
    testsupport::writeFileText(path, script);
    app::CheckOptions options;
    options.scriptPath = path;
    options.fps = fps;
    options.assets = false;
    return app::checkShow(options);
}

// Joins the findings as "line: message" lines. It is used only as the failure text of an
// assertion, so a wrong count shows what was actually found.
std::string allMessages(const std::vector<app::CheckFinding>& findings) {
    std::string text;
    for (const app::CheckFinding& f : findings) text += std::to_string(f.line) + ": " + f.message + "\n";
    return text;
}

// One script built to hold exactly one fault. The checker must report it once, on line, with
// severity. The message must contain says as a substring, not equal it, so the rest of the wording
// may vary.
struct FaultCase {
    const char* name;
    std::string script;
    uint32_t line;
    CheckSeverity severity;
    const char* says;
};

// Concatenates line times over; the limit cases below use it to build scripts longer than the show
// can hold.
std::string repeated(const std::string& line, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += line;
    return text;
}

const FaultCase kFaults[] = {
    // What the reading loses.
    {"misspelt command", "INI_01\nFXTIME Object 0 5000\nFXCOMMAND Object 0 1000 LAYR_CHG 3\nEND_01\n", 3, kError,
     "unknown Object command 'LAYR_CHG': it acts as LAYER_CHG 0 (layer set 0 is never loaded (1 to 8 and 10 to 15 "
     "are): the layers show white) (did you mean LAYER_CHG?)"},
    {"missing number swallows the next keyword",
     "INI_01\nFXTIME Object 0 5000\nFXCOMMAND Object 0 1000 CAM_POS_Z\nFXCOMMAND Object 200 800 ROT_XY 90 0\nEND_01\n",
     3, kError,
     "CAM_POS_Z: its number is missing: 'FXCOMMAND' on line 4 is read as the number (0), and the item it begins "
     "(FXCOMMAND Object 200 800 ROT_XY 90 0) is lost"},
    {"missing number swallows a lower-case keyword",
     "INI_01\nFXTIME FlareFX 0 5000\nFXCOMMAND FlareFX 0 100 0 1\nfxtime FadeFromBlack 1000 500\nEND_01\n", 3, kError,
     "'fxtime' on line 4 is read as the number (0), and the item it begins (fxtime FadeFromBlack 1000 500) is lost"},
    {"lower-case keyword", "INI_01\nFXTIME Null 0 100\nfxtime Null 100 100\nEND_01\n", 3, kError,
     "'fxtime' is skipped: keywords are upper case (FXTIME)"},
    {"lower-case MUSIC before a name", "INI_01\nmusic data\\music\\a.mp3\nFXTIME Null 0 100\nEND_01\n", 2, kError,
     "'music' is skipped: keywords are upper case (MUSIC)"},
    {"misspelt keyword", "INI_01\nFXTIME Null 0 100\nFXTIM Null 100 100\nEND_01\n", 3, kError,
     "'FXTIM' is skipped (did you mean FXTIME?)"},
    {"unknown type", "INI_01\nFXTIME Objekt 0 100\nEND_01\n", 2, kError,
     "FXTIME: unknown effect type 'Objekt' (did you mean Object?); no entry is added"},
    {"hexadecimal argument", "INI_01\nFXTIME Object 0 5000\nFXCOMMAND Object 0 1000 FOV 0x10\nEND_01\n", 3, kError,
     "FOV: '0x10' is not a plain decimal number; it reads as 0"},
    {"start not a whole number", "INI_01\nFXTIME Null 0 100\nFXTIME Null 1e3 100\nEND_01\n", 3, kError,
     "the start: '1e3' is not a plain whole number of ms; it reads as 1"},
    {"mesh number out of range", "INI_01\nFXLOADOBJ cube.3ds\nEND_01\n", 2, kError,
     "FXLOADOBJ 'cube.3ds': the file number (its fourth and fifth characters) is 0, outside 1 to 24"},
    {"command before its entry", "INI_01\nFXCOMMAND FlareFX 0 100 0 1 0\nFXTIME FlareFX 0 100\nEND_01\n", 2, kError,
     "FXCOMMAND for 'FlareFX' comes before any FXTIME entry of that type: the command is lost"},
    {"no END_01", "INI_01\nFXTIME Null 0 100\n", 3, kError, "the script ends without END_01"},
    // What the show cannot hold is named once, where it starts.
    {"too many entries", "INI_01\n" + repeated("FXTIME Null 0 100\n", 257) + "END_01\n", 257, kError,
     "the show holds at most 255 entries"},
    {"too many commands", "INI_01\nFXTIME Object 0 100\n" + repeated("FXCOMMAND Object 0 100 FOV 30\n", 1026) + "END_01\n",
     1027, kError, "its entry holds at most 1024 commands"},
    {"not a script", "\x1b[2JINI_01\nEND_01\n", 1, kError, "the script starts with '\\x1b[2JINI_01', not INI_01"},
    // What the run shows.
    {"window between frames", "INI_01\nFXTIME Object 0 5000\nFXCOMMAND Object 10 10 FOV 30\nEND_01\n", 3, kError,
     "FXCOMMAND Object 10..20 ms FOV never acts: no frame at 30 fps falls in its window; make the window at least 35 ms"},
    {"entry shorter than a frame", "INI_01\nFXTIME Null 0 5000\nFXTIME TextWriter 1001 20\nEND_01\n", 3, kError,
     "FXTIME TextWriter 1001..1021 ms: no frame at 30 fps falls in its span, so it is never drawn over another entry; "
     "make it at least 34 ms long"},
    {"white frame after a span",
     "INI_01\nFXTIME Null 0 5000\nFXTIME FadeFromWhite 0 1000\nFXTIME Null 5000 1000\nEND_01\n", 3, kError,
     "the frame at 5000 ms is entirely white: FadeFromWhite (line 3) is current after its span"},
    {"black frames after spans",
     "INI_01\nFXTIME Flash 0 5000\nFXTIME FadeToBlack 1000 1000\nFXTIME Object 5000 1000\nEND_01\n", 3, kWarning,
     "the frame at 5000 ms is entirely black: FadeToBlack (line 3) is current after its span"},
    {"black frame where nothing paints",
     "INI_01\nFXTIME Flash 0 1000\nFXTIME Null 0 500\nFXTIME Object 1000 1000\nEND_01\n", 3, kWarning,
     "the frame at 1000 ms is entirely black: Null (line 3) is current after its span"},
    {"command for a second entry of its type",
     "INI_01\nFXTIME Object 0 1000\nFXTIME Null 1000 1000\nFXTIME Object 2000 1000\nFXCOMMAND Object 2100 500 FOV 30\n"
     "END_01\n",
     5, kError, "commands go to the first Object entry (line 2, 0..1000 ms), not to the one on line 4"},
    {"command outside its entry's span",
     "INI_01\nFXTIME Object 0 1000\nFXTIME Null 1000 1000\nFXCOMMAND Object 1500 100 FOV 30\nEND_01\n", 4, kError,
     "never acts: it lies outside its entry's span (line 2, 0..1000 ms)"},
    {"command after the show's end", "INI_01\nFXTIME Object 0 1000\nFXCOMMAND Object 5000 100 FOV 30\nEND_01\n", 3,
     kError, "never acts: it starts after the show's last frame (966 ms at 30 fps)"},
    {"command to a type without commands", "INI_01\nFXTIME Null 0 1000\nFXCOMMAND Null 0 100\nEND_01\n", 3, kError,
     "never acts: Null entries take no commands"},
    {"mesh no FXLOADOBJ loaded", "INI_01\nFXTIME Object 0 1000\nFXCOMMAND Object 0 100 OBJECT_CHG 20\nEND_01\n", 3,
     kWarning, "OBJECT_CHG shows mesh number 21, which no FXLOADOBJ loads"},
    {"layer set never loaded", "INI_01\nFXTIME Object 0 1000\nFXCOMMAND Object 0 100 LAYER_CHG 9\nEND_01\n", 3, kError,
     "layer set 9 is never loaded (1 to 8 and 10 to 15 are): the layers show white"},
    {"value outside its range", "INI_01\nFXTIME Object 0 1000\nFXCOMMAND Object 0 100 FOV 400\nEND_01\n", 3, kError,
     "FOV: 400 is outside what it can mean: 1 to 179 (field of view in degrees)"},
    {"turn on an entry not at 23000",
     "INI_01\nFXTIME Object 0 5000\nFXCOMMAND Object 1000 1000 ROT_XY 90 0\nEND_01\n", 3, kError,
     "ROT_XY does nothing: its entry (line 2) starts at 0 ms, so the change plays from -22000 to -21000 ms"},
    {"gap before an entry", "INI_01\nFXTIME Null 0 1000\nFXTIME Object 2000 1000\nEND_01\n", 3, kError,
     "FXTIME Object 2000..3000 ms is current from 1000 ms, before its start"},
    {"first entry after 0", "INI_01\nFXTIME Object 23000 1000\nEND_01\n", 2, kWarning,
     "the first entry starts at 23000 ms"},
    {"entry past the show's end",
     "INI_01\nFXTIME Null 0 209000\nFXTIME Null 209000 1000\nFXTIME Object 210000 1000\nEND_01\n", 4, kError,
     "is never drawn: the show ends at 209000 ms"},
};

// ASSERT_EQ returns from the whole test, so a case with the wrong count of findings stops the loop
// and leaves the later cases unchecked. SCOPED_TRACE adds the case name to any failure.
TEST(ScriptCheck, EachFaultIsNamedWithItsLineAndSeverity) {
    for (const FaultCase& c : kFaults) {
        SCOPED_TRACE(c.name);
        const std::vector<app::CheckFinding> findings = checkText(c.script);
        ASSERT_EQ(findings.size(), 1u) << allMessages(findings);
        EXPECT_EQ(findings[0].line, c.line);
        EXPECT_EQ(findings[0].severity, c.severity);
        EXPECT_NE(findings[0].message.find(c.says), std::string::npos) << findings[0].message;
    }
}

// Two findings come from one script. The first is the gap, reported at 1000 ms where the Null
// entry ends. The second is FOV 400, reported at the command's start of 2100 ms. Both carry entry
// index 1, the Object entry, since the Null entry is index 0.
TEST(ScriptCheck, FindingsOfTheRunCarryTheirEntryAndTime) {
    const std::vector<app::CheckFinding> findings =
        checkText("INI_01\nFXTIME Null 0 1000\nFXTIME Object 2000 1000\nFXCOMMAND Object 2100 100 FOV 400\nEND_01\n");
    ASSERT_EQ(findings.size(), 2u) << allMessages(findings);
    EXPECT_EQ(findings[0].entry, 1);
    EXPECT_EQ(findings[0].timeMs, 1000);
    EXPECT_EQ(findings[1].entry, 1);
    EXPECT_EQ(findings[1].timeMs, 2100);
    EXPECT_EQ(findings[1].column, 11u);
}

// Each kind of advice, applied: the finding goes and no other comes.
// Consecutive hand-over frames of two colours are two findings, each named
// for its own colour.
TEST(ScriptCheck, AWhiteFrameThenABlackOneAreTwoFindings) {
    // The white frame at 5000 ms is followed by the next frame at 30 fps, 5000 + 33.3 = 5033 ms.
    // Each is its own finding, and the white one is an error while the black one is a warning, as
    // in the fault table.
    const std::vector<app::CheckFinding> findings = checkText(
        "INI_01\nFXTIME Null 0 5000\nFXTIME FadeFromWhite 0 1000\nFXTIME FadeToBlack 1000 1000\nFXTIME Null 5000 1000\n"
        "END_01\n");
    ASSERT_EQ(findings.size(), 2u) << allMessages(findings);
    EXPECT_EQ(findings[0].severity, kError);
    EXPECT_NE(findings[0].message.find("the frame at 5000 ms is entirely white: FadeFromWhite (line 3)"),
              std::string::npos)
        << findings[0].message;
    EXPECT_EQ(findings[1].severity, kWarning);
    EXPECT_NE(findings[1].message.find("the frame at 5033 ms is entirely black: FadeToBlack (line 4)"),
              std::string::npos)
        << findings[1].message;
}

// Each piece of advice is applied by hand. The script before must give exactly one finding, and
// the script after, changed only as the advice says, must give none.
TEST(ScriptCheck, TheAdviceGivenMakesTheFindingGo) {
    // before holds the faulty script; after holds the same script changed only as the advice says.
    struct Fix {
        const char* name;
        std::string before, after;
    };
    const Fix fixes[] = {
        {"did you mean a command", "INI_01\nFXTIME Object 0 5000\nFXCOMMAND Object 0 1000 LAYR_CHG 3\nEND_01\n",
         "INI_01\nFXTIME Object 0 5000\nFXCOMMAND Object 0 1000 LAYER_CHG 3\nEND_01\n"},
        {"did you mean a keyword", "INI_01\nFXTIME Null 0 100\nFXTIM Null 100 100\nEND_01\n",
         "INI_01\nFXTIME Null 0 100\nFXTIME Null 100 100\nEND_01\n"},
        {"did you mean a type", "INI_01\nFXTIME Objekt 0 100\nEND_01\n", "INI_01\nFXTIME Object 0 100\nEND_01\n"},
        {"window at least 35 ms", "INI_01\nFXTIME Object 0 5000\nFXCOMMAND Object 10 10 FOV 30\nEND_01\n",
         "INI_01\nFXTIME Object 0 5000\nFXCOMMAND Object 10 35 FOV 30\nEND_01\n"},
        {"flare window at least 35 ms", "INI_01\nFXTIME FlareFX 0 5000\nFXCOMMAND FlareFX 10 20 0 1 0\nEND_01\n",
         "INI_01\nFXTIME FlareFX 0 5000\nFXCOMMAND FlareFX 10 35 0 1 0\nEND_01\n"},
        {"span at least 34 ms", "INI_01\nFXTIME Null 0 5000\nFXTIME TextWriter 1001 20\nEND_01\n",
         "INI_01\nFXTIME Null 0 5000\nFXTIME TextWriter 1001 34\nEND_01\n"},
        {"gap: start the entry earlier", "INI_01\nFXTIME Null 0 1000\nFXTIME Object 2000 1000\nEND_01\n",
         "INI_01\nFXTIME Null 0 1000\nFXTIME Object 1000 2000\nEND_01\n"},
        {"gap: end the entry before later", "INI_01\nFXTIME Null 0 1000\nFXTIME Object 2000 1000\nEND_01\n",
         "INI_01\nFXTIME Null 0 2000\nFXTIME Object 2000 1000\nEND_01\n"},
    };
    // checkText runs again inside the failure messages only to print what was found; it does not
    // affect the result.
    for (const Fix& fix : fixes) {
        SCOPED_TRACE(fix.name);
        EXPECT_EQ(checkText(fix.before).size(), 1u) << allMessages(checkText(fix.before));
        EXPECT_TRUE(checkText(fix.after).empty()) << allMessages(checkText(fix.after));
    }
    // At other frame rates too: the advice follows the rate.
    for (uint32_t fps : {5u, 24u, 60u}) {
        // A one-ms flare window is caught at every rate tried. The advised length is then read
        // from the message and written back into the script.
        const std::vector<app::CheckFinding> before =
            checkText("INI_01\nFXTIME FlareFX 0 5000\nFXCOMMAND FlareFX 10 1 0 1 0\nEND_01\n", fps);
        ASSERT_EQ(before.size(), 1u) << fps;
        const size_t at = before[0].message.find("at least ");
        ASSERT_NE(at, std::string::npos) << before[0].message;
        // The offset 9 is the length of "at least ". atoi stops at the first non-digit, so the "
        // ms" after the number is ignored.
        const int ms = std::atoi(before[0].message.c_str() + at + 9);
        // The window length is replaced by the advised number at the same rate, and the script
        // must then come out clean.
        EXPECT_TRUE(checkText("INI_01\nFXTIME FlareFX 0 5000\nFXCOMMAND FlareFX 10 " + std::to_string(ms) +
                                  " 0 1 0\nEND_01\n",
                              fps)
                        .empty())
            << fps;
    }
}

// Each script here comes close to a fault in the table but must give no finding at all.
TEST(ScriptCheck, CorrectScriptsAreClean) {
    const std::string clean[] = {
        // The Object entry's last frame would be white (the fade current
        // after its span), but the FadeToBlack listed later covers it.
        "INI_01\nFXTIME Object 0 5000\nFXTIME FadeToWhite 4000 900\nFXTIME FadeToBlack 4000 1100\n"
        "FXTIME Null 5000 1000\nEND_01\n",
        // TRANSPARENT takes 1 for on and anything else for off.
        "INI_01\nFXTIME Object 0 1000\nFXCOMMAND Object 0 100 TRANSPARENT 2\nEND_01\n",
        // A turn on an entry that starts at 23000 plays inside its window.
        "INI_01\nFXTIME Null 0 23000\nFXTIME Object 23000 5000\nFXCOMMAND Object 24000 1000 ROT_XY 90 0\nEND_01\n",
    };
    // On failure the script and the findings are both printed, so the case can be found without a
    // name.
    for (const std::string& script : clean) EXPECT_TRUE(checkText(script).empty()) << script << allMessages(checkText(script));
    // A byte-order mark is read past, as the show does.
    app::CheckOptions options;
    // The file comes from the bad-input set. fps is left at the CheckOptions default, since the
    // script has no timing for the rate to change.
    options.scriptPath = testsupport::badInputPath("script-utf8-bom.dat");
    options.assets = false;
    EXPECT_TRUE(app::checkShow(options).empty());
}

// GW_SOURCE_DIR comes from the build. The shipped samples may carry warnings but no error, and no
// "entirely" frame finding.
TEST(ScriptCheck, TheSampleScriptsHaveNoError) {
    for (const char* name : {"original.dat", "remix.dat"}) {
        app::CheckOptions options;
        options.scriptPath = std::string(GW_SOURCE_DIR) + "/sample/" + name;
        options.assets = false;
        // Every finding is checked, so one error or one "entirely" message fails the test with its
        // file, line and text.
        for (const app::CheckFinding& f : app::checkShow(options)) {
            EXPECT_EQ(f.severity, kWarning) << name << ":" << f.line << ": " << f.message;
            // The hand-over frames at the end follow frames only drawing can
            // judge; the quick check of a reload draws none and says nothing of them.
            EXPECT_EQ(f.message.find("entirely"), std::string::npos) << name << ":" << f.line << ": " << f.message;
        }
    }
}

// The script's only finding is the first-entry-after-0 warning. isCheckError with its second
// argument false does not count it as an error, but options.strict turns the same finding into
// one.
TEST(ScriptCheck, StrictMakesWarningsErrors) {
    app::CheckOptions options;
    testsupport::TempFolder folder;
    options.scriptPath = folder.file("show.dat");
    testsupport::writeFileText(options.scriptPath, "INI_01\nFXTIME Object 23000 1000\nEND_01\n");
    options.assets = false;
    ASSERT_EQ(app::checkShow(options).size(), 1u);
    // checkShow reads the file again on each call, so the three calls judge the same script.
    EXPECT_FALSE(app::isCheckError(app::checkShow(options)[0], false));
    options.strict = true;
    EXPECT_EQ(app::checkShow(options)[0].severity, kError);
}

// A type added by a test, with a flat white tone and commands of its own:
// the checker judges it from its row alone.
std::vector<uint32_t> testCommandsSeen;
// Walks the command slots up to the first unused one. Each command whose window [start, end) holds
// timeMs and has not yet acted is marked applied, so it acts once, and is reported through
// reportCommandActed.
void testApplyCommands(uint32_t timeMs, effects::EffectCommandTable& commands) {
    for (int i = 0; i < effects::kCommandSlots && commands.used[i]; ++i) {
        if (commands.start[i] <= timeMs && timeMs < commands.end[i] && !commands.applied[i]) {
            commands.applied[i] = 1;
            effects::reportCommandActed(commands, i, timeMs);
        }
    }
}
void testDraw(uint32_t) {}
// Each command takes three floats, which is why the script's FXCOMMAND lines end in three numbers
// such as "20 0 0".
void testParse(float* values, effects::ScriptStream& stream) { overlay::parseThreeFloats(values, stream); }
// A full fill at level 1.0 for every time. This is what lets the checker call a frame left on this
// entry entirely white.
effects::FrameTone testTone(uint32_t) { return {effects::FrameTone::Kind::Fill, 1.0f}; }
// One range, 0 to 10 labelled "test level", for the value at index 0. A command value of 20 is
// therefore outside what it can mean.
effects::CommandFacts testFacts(const float*, uint32_t, uint32_t, uint32_t) {
    effects::CommandFacts facts;
    facts.ranges.push_back({0, 0.0f, 10.0f, "test level"});
    return facts;
}

// The built-in rows are copied and the test row is appended, so the checker sees every usual type
// plus TestWhite.
TEST(ScriptCheck, ATestRowIsJudgedFromItsRow) {
    std::vector<effects::EffectType> rows(std::begin(timeline::effectTypes), std::end(timeline::effectTypes));
    // The fields are positional: the name, then the draw, apply, parse, tone and facts hooks in
    // their places, with no-ops and nulls for the rest.
    effects::EffectType row{"TestWhite", testDraw, effects::noOperation, effects::noOperation, effects::noOperation,
                            testApplyCommands, testParse, effects::noOperation, effects::noOperation,
                            testTone, testFacts, nullptr, nullptr};
    rows.push_back(row);
    timeline::useEffectTypeRows(rows);
    const std::vector<app::CheckFinding> findings = checkText(
        "INI_01\nFXTIME Object 0 2000\nFXTIME TestWhite 500 500\nFXTIME Null 2000 1000\n"
        "FXCOMMAND TestWhite 600 100 20 0 0\nFXCOMMAND TestWhite 1500 100 1 0 0\nEND_01\n");
    // The built-in rows are restored before any assertion. A failing ASSERT then cannot leave the
    // test row in place for later tests.
    timeline::useEffectTypeRows(timeline::effectTypes);
    // TestWhite spans 500..1000 ms, so the command at 600 ms acts with a value of 20 (outside 0 to
    // 10). The command at 1500 ms falls outside the span, and the white tone still shows at 2000
    // ms, when Object ends and the hand-over frame comes.
    ASSERT_EQ(findings.size(), 3u) << allMessages(findings);
    EXPECT_NE(findings[0].message.find("the frame at 2000 ms is entirely white: TestWhite (line 3)"), std::string::npos)
        << findings[0].message;
    EXPECT_NE(findings[1].message.find("20 is outside what it can mean: 0 to 10 (test level)"), std::string::npos)
        << findings[1].message;
    EXPECT_NE(findings[2].message.find("never acts: it lies outside its entry's span"), std::string::npos)
        << findings[2].message;
}

}  // namespace
