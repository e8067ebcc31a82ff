// The program's entry: command line, setup dialog, window, loading, show, exit.
#pragma once

namespace app {

// Runs the whole program and returns the process exit status.
int runProgram(int argc, char** argv);

}  // namespace app
