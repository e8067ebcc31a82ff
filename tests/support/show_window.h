// The real program's show window on a virtual X server, for tests that drive
// it with synthetic input (xdotool).
#pragma once

#include <string>

#include "tests/support/test_files.h"

namespace testsupport {

// Runs, under xvfb-run (one display at a time, see kXvfbLock) with a screen
// of `screen` ("WxHxD"), a shell script that starts the show program in
// `folder` with `arguments` (its output in out.log and err.log, the config
// folder there too), waits up to 20 s for its window, runs `steps` (the
// window's id in $id, empty when none came; $pid the program), then gives the
// program 10 s to end before it is killed and prints "STATUS n", its exit
// status. The script's own output comes back.
ProgramRun runShowWindow(const std::string& folder, const std::string& arguments, const std::string& steps,
                         const std::string& screen);

}  // namespace testsupport
