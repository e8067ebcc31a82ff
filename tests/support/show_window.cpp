/*
 * Writes the run script into the folder, then runs it through flock and xvfb-run, with the show's
 * config folder set to that same folder; the 120 s watchdog covers the script's 20 s window wait,
 * the steps and its 10 s end wait.
 */
#include "tests/support/show_window.h"

#include <fstream>

#include "tests/support/programs.h"

namespace testsupport {

ProgramRun runShowWindow(const std::string& folder, const std::string& arguments, const std::string& steps,
                         const std::string& screen) {
    const std::string script = folder + "/run.sh";
    std::ofstream(script) << R"SH(
cd ")SH" << folder << R"SH("
")SH" << kShowProgram << R"SH(" )SH" << arguments << R"SH( > out.log 2> err.log &
pid=$!
for i in $(seq 1 200); do
  id=$(xdotool search --name '^Glimmerwake' 2>/dev/null | head -1)
  [ -n "$id" ] && break
  kill -0 $pid 2>/dev/null || break
  sleep 0.1
done
)SH" << steps << R"SH(
for i in $(seq 1 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
kill $pid 2>/dev/null
wait $pid
echo "STATUS $?"
)SH";
    RunOptions options;
    options.timeoutSeconds = 120;
    options.env = {{"XDG_CONFIG_HOME", folder}};
    return runProgram({"flock", kXvfbLock, "xvfb-run", "-a", "-s", "-screen 0 " + screen, "sh", script}, options);
}

}  // namespace testsupport
