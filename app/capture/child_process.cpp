#include "app/capture/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace app {

namespace {

// Runs argv with stdin from stdinFd (-1: /dev/null is not needed, it stays
// ours) and the music on kMusicFd, in its own process group.
bool spawn(const std::vector<std::string>& args, int stdinFd, int stdoutFd, int musicFd, pid_t& child,
           std::string& error) {
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdinFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdinFd, STDIN_FILENO);
    if (stdoutFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
    if (musicFd >= 0) posix_spawn_file_actions_adddup2(&actions, musicFd, kMusicFd);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);
    const int result = posix_spawn(&child, args[0].c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0) {
        child = -1;
        error = "cannot run " + args[0] + ": " + std::strerror(result);
        return false;
    }
    return true;
}

int waitFor(pid_t child) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// An exit status as words.
std::string describeExit(int status) {
    char text[64];
    if (WIFEXITED(status)) std::snprintf(text, sizeof text, "exit status %d", WEXITSTATUS(status));
    else if (WIFSIGNALED(status)) std::snprintf(text, sizeof text, "killed by signal %d", WTERMSIG(status));
    else std::snprintf(text, sizeof text, "status %d", status);
    return text;
}

}  // namespace

bool spawnProgram(const std::vector<std::string>& args, int stdinFd, int musicFd, pid_t& child, std::string& error) {
    return spawn(args, stdinFd, -1, musicFd, child, error);
}

int waitForProcess(pid_t child) { return waitFor(child); }

bool programOutput(const std::vector<std::string>& args, std::string& text) {
    text.clear();
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    pid_t child = -1;
    std::string error;
    const bool started = spawn(args, -1, fds[1], -1, child, error);
    ::close(fds[1]);
    char buffer[4096];
    for (ssize_t n; started && (n = ::read(fds[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    if (!started) return false;
    const int status = waitFor(child);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string describeExitStatus(int status) { return describeExit(status); }

std::string findProgram(const char* name) {
    auto executable = [](const std::string& path) {
        struct stat info {};
        return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
    };
    if (std::strchr(name, '/')) return executable(name) ? name : "";
    const char* path = std::getenv("PATH");
    if (!path) return "";
    const std::string dirs = path;
    size_t from = 0;
    while (from <= dirs.size()) {
        size_t to = dirs.find(':', from);
        if (to == std::string::npos) to = dirs.size();
        // An empty entry is the working directory.
        std::string dir = to > from ? dirs.substr(from, to - from) : std::string(".");
        dir += '/';
        dir += name;
        if (executable(dir)) return dir;
        from = to + 1;
    }
    return "";
}

}  // namespace app
