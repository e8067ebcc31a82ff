// glimmerwake --check: reads the timeline script and the archive without
// opening a window, runs the show's own stepping over the whole show and
// reports what each line really does. Every finding is one line on standard
// output, FILE:LINE: SEVERITY: message (or one JSON object per finding), then a
// summary. Exit status 1 when there is an error, 0 otherwise.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace app {

enum class CheckSeverity { Warning, Error };

struct CheckFinding {
    std::string file;     // the script (or the archive for its own findings)
    uint32_t line = 0;    // 0: the file as a whole
    uint32_t column = 0;  // 0: not known
    CheckSeverity severity = CheckSeverity::Error;
    std::string message;
    int32_t entry = -1;     // index of the timeline entry it concerns, -1 none
    int64_t timeMs = -1;    // the show time it concerns, -1 none
};

struct CheckOptions {
    std::string scriptPath;  // empty: the show's script (core::timelineScriptPath)
    uint32_t fps = 30;
    // Fetch and read the assets from the archive. --watch, which has the
    // assets loaded already, checks the script and the run only.
    bool assets = true;
    bool strict = false;  // warnings count as errors
};

enum class CheckFormat { Text, Json };

struct CheckReportOptions {
    CheckFormat format = CheckFormat::Text;
    bool quiet = false;    // findings only, no summary
    bool strict = false;   // warnings are reported as errors
};

// What was checked, for the summary line.
struct CheckSummary {
    std::string file;
    size_t entries = 0, commands = 0, meshes = 0;
    uint32_t fps = 0;
    // Frames drawn to see what they show, where the script cannot tell, and
    // frames of that kind left unjudged beyond the number drawn.
    uint32_t framesDrawn = 0, framesNotJudged = 0;
};

// Checks the show: the script read and its Timeline built (nothing loaded),
// the whole show stepped at options.fps as the player steps it, and (with
// options.assets) what it needs fetched from the archive; then, when the
// archive reads, the hand-over frames the entries cannot tell drawn headless
// (FrameDrawer) and judged from their pixels. The findings are
// sorted by line; nothing is printed. The run uses the player's state: a
// show that goes on playing is sought back to its time afterwards.
std::vector<CheckFinding> checkShow(const CheckOptions& options, CheckSummary* summary = nullptr);

// True when a finding counts as an error under strict.
bool isCheckError(const CheckFinding& finding, bool strict);

// Prints the findings in the one report format (text lines or JSON), then the
// summary line unless quiet. Returns the exit status: 1 with an error, else 0.
int printCheckFindings(const std::vector<CheckFinding>& findings, const CheckReportOptions& report,
                       const CheckSummary* summary = nullptr, std::FILE* out = stdout);

// --check as a whole: checkShow on the command line's options, then
// printCheckFindings. Returns the exit status.
int runScriptCheck();

}  // namespace app
