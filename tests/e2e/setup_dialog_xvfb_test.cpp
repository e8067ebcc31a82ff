// The real program's setup dialog on a virtual X server: started with no options,
// it shows the dialog; Escape or "Die" end it with status 0 and no show window,
// and "Demo" with "Windowed" ticked opens the show's 640 x 480 window.
//
// Every top-level window the program creates or maps is logged with
// `xev -root -event substructure`; the input is synthetic (xdotool).
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/dialog_ui.h"

namespace {

namespace fs = std::filesystem;

bool haveProgram(const char* name) {
    const std::string command = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

std::string runAndCapture(const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return output;
    std::array<char, 4096> buffer;
    size_t got;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) output.append(buffer.data(), got);
    pclose(pipe);
    return output;
}

struct DialogRun {
    std::string transcript;  // everything the script printed, for failure messages
    bool dialogSeen = false;
    int status = -1;
    std::string dialogGeometry;          // "x,y wxh" as placed on the 1024 x 768 screen
    int mappedWindows = -1;              // top-level windows mapped during the run (-1: not logged)
    std::vector<std::string> created;    // sizes of the top-level windows created, in order
    std::string filesLeft = "?";         // what the program wrote into its working folder
};

// Starts glimmerwake with no options in an empty folder under xvfb-run, waits for
// the dialog, runs `action` (shell, with $id the dialog's window) and reports.
DialogRun runDialog(const std::string& action) {
    const fs::path folder = fs::temp_directory_path() / ("gw-dialog-e2e-" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    const std::string program = std::string(GW_BINARY_DIR) + "/app/glimmerwake";
    std::ofstream(folder / "run.sh") << R"SH(
cd ")SH" << folder.string() << R"SH("
if command -v xev >/dev/null; then xev -root -event substructure > xev.log 2>&1 & xevpid=$!; sleep 0.3; fi
")SH" << program << R"SH(" > out.log 2> err.log &
pid=$!
id=""
for i in $(seq 1 200); do
  id=$(xdotool search --name '^Glimmerwake setup$' 2>/dev/null | head -1)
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
echo "FILES [$(ls -A | grep -v -x -e run.sh -e xev.log -e out.log -e err.log | tr '\n' ' ')]"
if [ -n "$xevpid" ]; then
  sleep 0.2; kill $xevpid
  echo "MAPPED $(grep -c '^MapNotify' xev.log)"
  grep -A1 '^CreateNotify' xev.log | sed -n 's/.*width \([0-9]*\), height \([0-9]*\).*/CREATED \1x\2/p'
fi
echo "--- stderr"; cat err.log
)SH";
    DialogRun run;
    run.transcript = runAndCapture("timeout 120 xvfb-run -a -s '-screen 0 1024x768x24' sh '" +
                                   (folder / "run.sh").string() + "' 2>&1");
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
    fs::remove_all(folder);
    return run;
}

class SetupDialogXvfbTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"xvfb-run", "xdotool", "timeout"}) {
            if (!haveProgram(tool)) GTEST_SKIP() << tool << " is not installed";
        }
        if (!fs::exists(std::string(GW_BINARY_DIR) + "/app/glimmerwake")) GTEST_SKIP() << "glimmerwake not built";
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
    if (run.mappedWindows >= 0) {
        EXPECT_EQ(run.mappedWindows, 1) << run.transcript;
        EXPECT_EQ(run.created, std::vector<std::string>{"512x453"}) << run.transcript;
    }
}

TEST_F(SetupDialogXvfbTest, DieEndsTheProgramBeforeAnyShowWindow) {
    const DialogRun run = runDialog(clickAt(platform::kDialogUiDeclineButton));
    ASSERT_TRUE(run.dialogSeen) << run.transcript;
    EXPECT_EQ(run.status, 0) << run.transcript;
    if (run.mappedWindows >= 0) {
        EXPECT_EQ(run.mappedWindows, 1) << run.transcript;
    }
}

TEST_F(SetupDialogXvfbTest, DemoWithWindowedOpensTheShowWindowAfterTheDialog) {
    // No script in the folder: the show opens its window and ends on its first frame.
    const DialogRun run =
        runDialog(clickAt(platform::kDialogUiWindowedBox) + "; sleep 0.3; " + clickAt(platform::kDialogUiAcceptButton));
    ASSERT_TRUE(run.dialogSeen) << run.transcript;
    EXPECT_EQ(run.status, 0) << run.transcript;
    if (run.mappedWindows >= 0) {
        EXPECT_EQ(run.mappedWindows, 2) << run.transcript;
        EXPECT_EQ(run.created, (std::vector<std::string>{"512x453", "640x480"})) << run.transcript;
    }
}

}  // namespace
