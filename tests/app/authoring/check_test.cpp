// The script checker over a table of small scripts with one fault each: the
// line it names and what it says; the sample show's scripts come out clean.
#include <gtest/gtest.h>

#include <string>

#include "app/authoring/check.h"
#include "tests/support/test_files.h"

namespace {

struct FaultCase {
    const char* name;
    std::string script;
    uint32_t line;
    const char* says;
};

std::string repeated(const std::string& line, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += line;
    return text;
}

const FaultCase kFaults[] = {
    {"misspelt command", "INI_01\nFXTIME Object 0 5000\nFXCOMMAND Object 0 1000 LAYR_CHG 3\nEND_01\n", 3,
     "unknown Object command 'LAYR_CHG': it acts as LAYER_CHG 0 (layer set 0 has no pictures) (did you mean LAYER_CHG?)"},
    {"missing number", "INI_01\nFXTIME Object 0 5000\nFXCOMMAND Object 0 1000 FOV\nFXTIME Null 0 100\nEND_01\n", 4,
     "FOV: its number is missing: the next word, the keyword FXTIME, is read as the number (0) and its item is lost"},
    {"lower-case keyword", "INI_01\nFXTIME Null 0 100\nfxtime Null 100 100\nEND_01\n", 3,
     "'fxtime' is skipped: keywords are upper case (FXTIME)"},
    {"lower-case MUSIC before a name", "INI_01\nmusic data\\music\\a.mp3\nFXTIME Null 0 100\nEND_01\n", 2,
     "'music' is skipped: keywords are upper case (MUSIC)"},
    {"misspelt keyword", "INI_01\nFXTIME Null 0 100\nFXTIM Null 100 100\nEND_01\n", 3,
     "'FXTIM' is skipped (did you mean FXTIME?)"},
    {"unknown type", "INI_01\nFXTIME Objekt 0 100\nEND_01\n", 2,
     "FXTIME: unknown effect type 'Objekt' (did you mean Object?); no entry is added"},
    {"hexadecimal argument", "INI_01\nFXTIME Object 0 5000\nFXCOMMAND Object 0 1000 FOV 0x10\nEND_01\n", 3,
     "FOV: '0x10' is not a plain decimal number; it reads as 0"},
    {"start not a whole number", "INI_01\nFXTIME Null 1e3 100\nEND_01\n", 2,
     "the start '1e3' is not a plain whole number of ms; it reads as 1"},
    {"mesh number out of range", "INI_01\nFXLOADOBJ cube.3ds\nEND_01\n", 2,
     "FXLOADOBJ 'cube.3ds': the file number (its fourth and fifth characters) is 0, outside 1 to 24"},
    {"window between frames", "INI_01\nFXTIME Object 0 5000\nFXCOMMAND Object 10 10 FOV 30\nEND_01\n", 3,
     "FXCOMMAND Object 10..20 ms: no frame at 30 fps falls in its window, so it is never applied"},
    {"entry shorter than a frame", "INI_01\nFXTIME Null 0 5000\nFXTIME TextWriter 1001 20\nEND_01\n", 3,
     "FXTIME TextWriter 1001..1021 ms: no frame at 30 fps falls in its span"},
    {"white turn after its span",
     "INI_01\nFXTIME Null 0 5000\nFXTIME FadeFromWhite 0 1000\nFXTIME Null 5000 1000\nEND_01\n", 3,
     "FXTIME FadeFromWhite 0..1000 ms is current for one frame at 5000 ms, after its span"},
    {"command before its entry", "INI_01\nFXCOMMAND FlareFX 0 100 0 1 0\nFXTIME FlareFX 0 100\nEND_01\n", 2,
     "FXCOMMAND for 'FlareFX' comes before any FXTIME entry of that type: the command is lost"},
    {"no END_01", "INI_01\nFXTIME Null 0 100\n", 3, "the script ends without END_01"},
    // What the show cannot hold is named once, where it starts.
    {"too many entries", "INI_01\n" + repeated("FXTIME Null 0 100\n", 257) + "END_01\n", 257,
     "the show holds at most 255 entries"},
    {"too many commands", "INI_01\nFXTIME Null 0 100\n" + repeated("FXCOMMAND Null 0 100\n", 1026) + "END_01\n", 1027,
     "its entry holds at most 1024 commands"},
    {"not a script", "\x1b[2JINI_01\nEND_01\n", 1, "the script starts with '\\x1b[2JINI_01', not INI_01"},
};

TEST(ScriptCheck, EachFaultIsNamedWithItsLine) {
    testsupport::TempFolder folder;
    for (const FaultCase& c : kFaults) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.file("show.dat");
        testsupport::writeFileText(path, c.script);
        const std::vector<app::CheckProblem> problems = app::checkScriptText(path, 30);
        ASSERT_EQ(problems.size(), 1u) << (problems.empty() ? "" : problems[0].message + " / " + problems.back().message);
        EXPECT_EQ(problems[0].line, c.line);
        EXPECT_NE(problems[0].message.find(c.says), std::string::npos) << problems[0].message;
    }
}

TEST(ScriptCheck, TheSampleScriptsAreClean) {
    for (const char* name : {"original.dat", "remix.dat"}) {
        const std::vector<app::CheckProblem> problems =
            app::checkScriptText(std::string(GW_SOURCE_DIR) + "/sample/" + name, 30);
        EXPECT_TRUE(problems.empty()) << name << ": " << (problems.empty() ? "" : problems[0].message);
    }
    // A byte-order mark is read past, as the show does.
    EXPECT_TRUE(app::checkScriptText(testsupport::badInputPath("script-utf8-bom.dat"), 30).empty());
}

}  // namespace
