#include "app/capture/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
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

// Runs argv with stdin from stdinFd (-1: ours), stdout to stdoutFd (-1:
// ours) and the music on kMusicFd, in its own process group, with SIGPIPE at
// its default. It gets SIGTERM when we die, however we die (a killed --jobs
// run must not leave its segments and their ffmpeg running to the end).
// Between fork and exec the child makes only async-signal-safe calls; an exec
// that fails sends its errno back through a pipe that closes on exec.
bool spawn(const std::vector<std::string>& args, int stdinFd, int stdoutFd, int musicFd, pid_t& child,
           std::string& error) {
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        error = "cannot run " + args[0] + ": " + std::strerror(errno);
        child = -1;
        return false;
    }
    const pid_t parent = ::getpid();
    child = ::fork();
    if (child == 0) {
        ::setpgid(0, 0);
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        ::sigaction(SIGPIPE, &fallback, nullptr);
        int failed = 0;
        if (stdinFd >= 0 && ::dup2(stdinFd, STDIN_FILENO) < 0) failed = errno;
        if (!failed && stdoutFd >= 0 && ::dup2(stdoutFd, STDOUT_FILENO) < 0) failed = errno;
        if (!failed && musicFd >= 0 && ::dup2(musicFd, kMusicFd) < 0) failed = errno;
        // The parent may have died before the death signal was set: then it never comes.
        if (!failed && (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || ::getppid() != parent)) failed = ESRCH;
        if (!failed) {
            ::execve(argv[0], argv.data(), environ);
            failed = errno;
        }
        while (::write(report[1], &failed, sizeof failed) < 0 && errno == EINTR) {
        }
        ::_exit(127);
    }
    ::close(report[1]);
    if (child < 0) {
        error = "cannot run " + args[0] + ": " + std::strerror(errno);
        ::close(report[0]);
        return false;
    }
    // The child's own process group, set on both sides so that a signal sent
    // to the group right after the fork already reaches it.
    ::setpgid(child, child);
    int childErrno = 0;
    ssize_t n;
    while ((n = ::read(report[0], &childErrno, sizeof childErrno)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    if (n > 0) {
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        child = -1;
        error = "cannot run " + args[0] + ": " + std::strerror(childErrno);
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
