// The programs a capture runs (ffmpeg, ffprobe, the segments of --jobs):
// started directly, with no shell, so no file name can change the command,
// and in a process group of their own, so the terminal's Ctrl+C reaches only
// us and we close the output properly.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace app {

// The descriptor a program finds the music on (/dev/fd/3).
inline constexpr int kMusicFd = 3;

// Starts args (argv[0] a full path) with stdin from stdinFd (-1: ours) and
// musicFd on kMusicFd (-1: none); false with the reason.
bool spawnProgram(const std::vector<std::string>& args, int stdinFd, int musicFd, pid_t& child, std::string& error);
// Waits for the program to end; its wait status.
int waitForProcess(pid_t child);
// Runs a program as spawnProgram does and collects its standard output; true
// when it ran and exited with status 0.
bool programOutput(const std::vector<std::string>& args, std::string& text);
// A wait status as words ("exit status 1", "killed by signal 9").
std::string describeExitStatus(int status);

// The full path of an executable found on PATH, or "" (a name holding a '/' is
// taken as it is when it can be executed).
std::string findProgram(const char* name);

}  // namespace app
