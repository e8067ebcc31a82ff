// The real program's setup dialog on a virtual X server: started with no options,
// it shows the dialog; Escape or "Die" end it with status 0 and no show window,
// and "Demo" with "Windowed" ticked opens the show's 640 x 480 window.
//
// Every top-level window the program creates or maps is logged with
// `xev -root -event substructure`; the input is synthetic (xdotool).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "platform/dialog_ui.h"
#include "tests/support/programs.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;

struct DialogRun {
    std::string transcript;  // everything the script printed, for failure messages
    bool dialogSeen = false;
    int status = -1;
    std::string dialogGeometry;          // "x,y wxh" as placed on the 1024 x 768 screen
    int mappedWindows = -1;              // top-level windows mapped during the run (-1: no MAPPED line)
    std::vector<std::string> created;    // sizes of the top-level windows created, in order
    std::string filesLeft = "?";         // what the program wrote into its working folder
};

// Starts glimmerwake with no options under xvfb-run in a folder holding an
// archive and two scripts that end at once, waits for the dialog, runs
// `action` (shell, with $id the dialog's window) and reports.
// The script is a shell script on purpose: it drives the X server while the
// program runs.
DialogRun runDialog(const std::string& action) {
    const testsupport::TempFolder temp;
    const fs::path folder = temp.path();
    fs::create_symlink(std::string(GW_SAMPLE_DIR) + "/data.dat", folder / "data.dat");
    for (const char* script : {"original.dat", "remix.dat"}) std::ofstream(folder / script) << "INI_01\nEND_01\n";
    const std::string program = std::string(testsupport::kShowProgram);
    std::ofstream(folder / "run.sh") << R"SH(
cd ")SH" << folder.string() << R"SH("
xev -root -event substructure > xev.log 2>&1 & xevpid=$!; sleep 0.3
")SH" << program << R"SH(" > out.log 2> err.log &
pid=$!
id=""
for i in $(seq 1 200); do
  id=$(xdotool search --onlyvisible --name '^Glimmerwake setup$' 2>/dev/null | head -1)
  [ -n "$id" ] && break
  kill -0 $pid 2>/dev/null || break
  sleep 0.1
done
if [ -n "$id" ]; then
  echo "DIALOG"
  eval $(xdotool getwindowgeometry --shell $id)
  echo "GEOMETRY ${X},${Y} ${WIDTH}x${HEIGHT}"
  sleep 0.3
  )SH" << action << R"SH(
fi
# The show itself may run after "Demo"; give it time, then ask it to end.
for i in $(seq 1 150); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
if kill -0 $pid 2>/dev/null; then
  echo "STILL RUNNING"
  xdotool search --name 'Glimmerwake' windowfocus --sync %1 key Escape 2>/dev/null
  sleep 3; kill $pid 2>/dev/null
fi
wait $pid
echo "STATUS $?"
echo "FILES [$(ls -A | grep -v -x -e run.sh -e xev.log -e out.log -e err.log -e data.dat -e original.dat -e remix.dat | tr '\n' ' ')]"
sleep 0.2; kill $xevpid
echo "MAPPED $(grep -c '^MapNotify' xev.log)"
grep -A1 '^CreateNotify' xev.log | sed -n 's/.*width \([0-9]*\), height \([0-9]*\).*/CREATED \1x\2/p'
echo "--- stderr"; cat err.log
)SH";
    testsupport::RunOptions options;
    options.timeoutSeconds = 120;
    options.env = {{"XDG_CONFIG_HOME", folder.string()}};  // no user's config file chooses for the dialog
    const testsupport::ProgramRun script = testsupport::runProgram(
        {"flock", testsupport::kXvfbLock, "xvfb-run", "-a", "-s", "-screen 0 1024x768x24", "sh",
         (folder / "run.sh").string()},
        options);
    DialogRun run;
    run.transcript = script.out + script.err + (script.timedOut ? "\n(ended after 120 s)\n" : "");
    std::smatch match;
    run.dialogSeen = run.transcript.find("DIALOG\n") != std::string::npos;
    if (std::regex_search(run.transcript, match, std::regex("STATUS (\\d+)"))) run.status = std::stoi(match[1]);
    if (std::regex_search(run.transcript, match, std::regex("GEOMETRY ([^\n]+)"))) run.dialogGeometry = match[1];
    if (std::regex_search(run.transcript, match, std::regex("MAPPED (\\d+)"))) run.mappedWindows = std::stoi(match[1]);
    if (std::regex_search(run.transcript, match, std::regex("FILES \\[([^\\]]*)\\]"))) run.filesLeft = match[1];
    const std::regex createdLine("CREATED (\\d+x\\d+)");
    for (auto it = std::sregex_iterator(run.transcript.begin(), run.transcript.end(), createdLine);
         it != std::sregex_iterator(); ++it) {
        // SDL makes and drops a 32 x 32 helper window at start-up; it is never mapped.
        if ((*it)[1] != "32x32") run.created.push_back((*it)[1]);
    }
    return run;
}

class SetupDialogXvfbTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"xvfb-run", "xdotool", "xev"})
            ASSERT_TRUE(testsupport::haveProgram(tool)) << testsupport::notInstalled(tool);
        const std::string program = std::string(testsupport::kShowProgram);
        ASSERT_TRUE(fs::exists(program))
            << program << " is not built; build the glimmerwake target (gw_test_e2e depends on it)";
    }
};

std::string clickAt(const platform::DialogUiRect& rect) {
    return "xdotool mousemove --window $id " + std::to_string(rect.x + rect.width / 2) + " " +
           std::to_string(rect.y + rect.height / 2) + " click 1";
}

TEST_F(SetupDialogXvfbTest, EscapeEndsTheProgramBeforeAnyShowWindow) {
    const DialogRun run = runDialog("xdotool windowfocus --sync $id key Escape");
    ASSERT_TRUE(run.dialogSeen) << run.transcript;
    // Borderless 512 x 453, centred on the 1024 x 768 screen.
    EXPECT_EQ(run.dialogGeometry, "256,157 512x453") << run.transcript;
    EXPECT_EQ(run.status, 0) << run.transcript;
    EXPECT_EQ(run.filesLeft, "") << "nothing of the dialog is saved\n" << run.transcript;
    EXPECT_EQ(run.mappedWindows, 1) << run.transcript;
    EXPECT_EQ(run.created, std::vector<std::string>{"512x453"}) << run.transcript;
}

TEST_F(SetupDialogXvfbTest, DieEndsTheProgramBeforeAnyShowWindow) {
    const DialogRun run = runDialog(clickAt(platform::kDialogUiDeclineButton));
    ASSERT_TRUE(run.dialogSeen) << run.transcript;
    EXPECT_EQ(run.status, 0) << run.transcript;
    EXPECT_EQ(run.mappedWindows, 1) << run.transcript;
}

TEST_F(SetupDialogXvfbTest, DemoWithWindowedOpensTheShowWindowAfterTheDialog) {
    // The script is empty: the show opens its window and ends on its first frame.
    const DialogRun run =
        runDialog(clickAt(platform::kDialogUiWindowedBox) + "; sleep 0.3; " + clickAt(platform::kDialogUiAcceptButton));
    ASSERT_TRUE(run.dialogSeen) << run.transcript;
    EXPECT_EQ(run.status, 0) << run.transcript;
    EXPECT_EQ(run.mappedWindows, 2) << run.transcript;
    EXPECT_EQ(run.created, (std::vector<std::string>{"512x453", "640x480"})) << run.transcript;
}

TEST_F(SetupDialogXvfbTest, TheKeyboardAloneChoosesAndStartsTheShow) {
    // Down picks the next resolution (800x600); Tab three times reaches the
    // "Windowed" box, Space ticks it; Return is "Demo".
    const DialogRun run = runDialog("xdotool windowfocus --sync $id key Down; sleep 0.2; "
                                    "xdotool key Tab Tab Tab; sleep 0.2; xdotool key space; sleep 0.2; "
                                    "xdotool key Return");
    ASSERT_TRUE(run.dialogSeen) << run.transcript;
    EXPECT_EQ(run.status, 0) << run.transcript;
    EXPECT_EQ(run.mappedWindows, 2) << run.transcript;
    EXPECT_EQ(run.created, (std::vector<std::string>{"512x453", "800x600"})) << run.transcript;
}

TEST_F(SetupDialogXvfbTest, ShiftTabReachesDieAndSpacePressesIt) {
    const DialogRun run = runDialog("xdotool windowfocus --sync $id key shift+Tab; sleep 0.2; xdotool key space");
    ASSERT_TRUE(run.dialogSeen) << run.transcript;
    EXPECT_EQ(run.status, 0) << run.transcript;
    EXPECT_EQ(run.mappedWindows, 1) << "no show window after Die\n" << run.transcript;
}

}  // namespace
