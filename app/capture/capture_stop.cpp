// The capture's signal handlers. Everything a handler touches is set up before
// the signal can come (plain sig_atomic_t flags, a fixed path buffer), and the
// immediate stop uses only async-signal-safe calls: kill, unlink, write, _exit.
#include "app/capture/capture_stop.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace app {

namespace {

// SIGHUP: the terminal was closed; it stops the capture as SIGTERM does.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kSignalCount = 3;

volatile sig_atomic_t stopSignal = 0;
volatile sig_atomic_t childGroup = -1;
// The unfinished file's path; pathReady is cleared while it is rewritten.
char unfinishedPath[4096];
volatile sig_atomic_t pathReady = 0;

struct sigaction previous[kSignalCount];
bool installed[kSignalCount] = {false, false, false};

void writeText(const char* text) {
    size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t n = ::write(STDERR_FILENO, text, left);
        if (n <= 0) return;
        text += n;
        left -= static_cast<size_t>(n);
    }
}

extern "C" void onCaptureSignal(int signalNumber) {
    if (stopSignal != 0) {
        // The second signal: no more waiting for the frame or for ffmpeg.
        const int savedErrno = errno;
        if (childGroup > 0) ::kill(-static_cast<pid_t>(childGroup), SIGKILL);
        writeText("glimmerwake: stopped at once");
        if (pathReady && ::unlink(unfinishedPath) == 0) {
            writeText("; removed the unfinished ");
            writeText(unfinishedPath);
        }
        writeText("\n");
        errno = savedErrno;
        ::_exit(128 + signalNumber);
    }
    stopSignal = signalNumber;
    // Let the display turn the signal into a close request, as without a
    // capture; a hang-up asks as SIGTERM does.
    const int asked = signalNumber == SIGHUP ? SIGTERM : signalNumber;
    for (int i = 0; i < kSignalCount; ++i) {
        if (kStopSignals[i] != asked || !installed[i]) continue;
        const struct sigaction& before = previous[i];
        if (before.sa_flags & SA_SIGINFO) continue;
        if (before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN) before.sa_handler(signalNumber);
    }
}

}  // namespace

void installCaptureSignals() {
    for (int i = 0; i < kSignalCount; ++i) {
        struct sigaction current {};
        if (sigaction(kStopSignals[i], nullptr, &current) != 0) continue;
        if (!(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_IGN) continue;
        struct sigaction mine {};
        mine.sa_handler = onCaptureSignal;
        sigemptyset(&mine.sa_mask);
        mine.sa_flags = SA_RESTART;
        if (sigaction(kStopSignals[i], &mine, &previous[i]) == 0) installed[i] = true;
    }
}

void restoreCaptureSignals() {
    for (int i = 0; i < kSignalCount; ++i) {
        if (installed[i]) sigaction(kStopSignals[i], &previous[i], nullptr);
        installed[i] = false;
    }
}

int captureStopSignal() { return stopSignal; }

void setCaptureChild(pid_t processGroup) { childGroup = processGroup; }

void setUnfinishedFile(const std::string& path) {
    pathReady = 0;
    if (path.empty() || path.size() >= sizeof unfinishedPath) return;
    std::memcpy(unfinishedPath, path.c_str(), path.size() + 1);
    pathReady = 1;
}

void resetCaptureStop() {
    restoreCaptureSignals();
    stopSignal = 0;
    childGroup = -1;
    pathReady = 0;
}

}  // namespace app
