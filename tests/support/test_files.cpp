// The helpers of test_files.h: temporary folders, whole files, child
// processes run without a shell, and PNG reading.
#include "tests/support/test_files.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

namespace testsupport {

// mkdtemp replaces the XXXXXX in place, so the name needs a writable, terminated copy. An unset or
// empty TMPDIR falls back to /tmp, and a failure throws.
TempFolder::TempFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && tmp[0] ? tmp : "/tmp") + "/glimmerwake-test-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data())) throw std::runtime_error("cannot make a temporary folder from " + pattern);
    path_ = name.data();
}

// The error_code overload reports a failed removal there instead of throwing from the destructor.
TempFolder::~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

// A file that cannot be opened reads as empty, the same as an empty file.
std::vector<uint8_t> readFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string readFileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void writeFileText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

namespace {

// The test's environment with the changes made: built before fork, since the
// child may only call async-signal-safe functions.
std::vector<std::string> childEnvironment(const EnvChanges& changes) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        // The name is the text before the first '='. Every name in the changes is dropped here,
        // which is how std::nullopt removes a variable, and only set values are added back: {HOME:
        // "/x", DISPLAY: nullopt} drops both and adds HOME=/x.
        if (!changes.count(text.substr(0, text.find('=')))) env.push_back(text);
    }
    for (const auto& [name, value] : changes)
        if (value) env.push_back(name + "=" + *value);
    return env;
}

// Waits for the child; with a timeout, ends its process group when time is up.
int waitForChild(pid_t pid, int timeoutSeconds, bool& timedOut) {
    int status = 0;
    // With no timeout the wait blocks, and it is retried when a signal interrupts it; any other
    // error gives -1.
    if (timeoutSeconds <= 0) {
        while (waitpid(pid, &status, 0) != pid) {
            if (errno != EINTR) return -1;
        }
        return status;
    }
    using Clock = std::chrono::steady_clock;
    // Polls every 10 ms without blocking. An error other than EINTR also ends the poll, so no
    // deadline loop spins on a child that is gone.
    const auto pollUntil = [&](Clock::time_point deadline) {
        while (Clock::now() < deadline) {
            const pid_t got = waitpid(pid, &status, WNOHANG);
            if (got == pid) return true;
            if (got < 0 && errno != EINTR) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    };
    if (pollUntil(Clock::now() + std::chrono::seconds(timeoutSeconds))) return status;
    timedOut = true;
    // A negative pid signals the whole process group, which runProgram made with the child as its
    // leader, so the processes the child started get the signal too.
    kill(-pid, SIGTERM);
    if (pollUntil(Clock::now() + std::chrono::seconds(5))) return status;
    kill(-pid, SIGKILL);
    // After SIGKILL the wait blocks, because the child can no longer ignore the signal.
    while (waitpid(pid, &status, 0) != pid) {
        if (errno != EINTR) return -1;
    }
    return status;
}

// Waits until the test's condition holds, then sends the signals. True when
// the child ended first (its status in `status`).
bool interruptChild(pid_t pid, const RunOptions& options, int& status) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::seconds(120);
    // If the condition never holds within 120 s, the loop still falls through and the signals are
    // sent anyway.
    while (!options.interruptWhen() && Clock::now() < deadline) {
        if (waitpid(pid, &status, WNOHANG) == pid) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (int i = 0; i < options.interrupts; ++i) {
        kill(-pid, options.interruptSignal);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

}  // namespace

ProgramRun runProgram(const std::vector<std::string>& argv, const RunOptions& options) {
    ProgramRun run;
    if (argv.empty()) return run;
    TempFolder capture;
    const std::string outPath = capture.file("out");
    const std::string errPath = capture.file("err");
    std::vector<char*> args;
    // exec takes non-const char pointers; the strings belong to argv and envText, which live until
    // the exec.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const std::vector<std::string> envText = childEnvironment(options.env);
    std::vector<char*> envp;
    for (const std::string& e : envText) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    // This message is built before fork, like the argument and environment arrays, so the child
    // only opens, duplicates, changes directory, execs, writes and exits.
    const std::string cannotRun = "runProgram: cannot run " + argv[0] + "\n";
    // Interrupting needs both a positive count and a condition that is set; either one alone
    // leaves the child in the test's own process group.
    const bool interrupting = options.interrupts > 0 && options.interruptWhen;
    const bool ownGroup = options.timeoutSeconds > 0 || interrupting;

    const pid_t pid = fork();
    if (pid == 0) {
        // Its own process group, so that the watchdog ends what it started too.
        if (ownGroup) setpgid(0, 0);
        if (interrupting) {
            // A test runner may start us with these ignored; the program must
            // meet Ctrl+C as it would from a shell.
            signal(SIGINT, SIG_DFL);
            signal(SIGTERM, SIG_DFL);
        }
        const int in = open("/dev/null", O_RDONLY);
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // 127 is the exit status shells give for a command that cannot run.
        if (in < 0 || out < 0 || err < 0) _exit(127);
        dup2(in, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        if (!options.workingDir.empty() && chdir(options.workingDir.c_str()) != 0) _exit(127);
        // Searches the test's PATH, not the child's.
        execvpe(args[0], args.data(), envp.data());
        const ssize_t ignored = write(STDERR_FILENO, cannotRun.data(), cannotRun.size());
        (void)ignored;
        _exit(127);
    }
    if (pid < 0) return run;
    if (ownGroup) setpgid(pid, pid);  // also here: the watchdog may fire before the child runs
    int status = -1;
    bool ended = false;
    if (interrupting) ended = interruptChild(pid, options, status);
    if (!ended) status = waitForChild(pid, options.timeoutSeconds, run.timedOut);
    // A child killed by a signal, including one killed by the watchdog, and a failed wait both
    // give -1; timedOut tells the watchdog case apart.
    run.status = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // The captured files are read only after the child has ended, and they are removed with the
    // TempFolder when this returns.
    run.out = readFileText(outPath);
    run.err = readFileText(errPath);
    return run;
}

std::string notInstalled(const std::string& name) {
    return name + " is not installed; run scripts/install-deps.sh";
}

bool haveProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::stringstream dirs(path);
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        // Empty PATH entries are skipped; a name counts when dir/name is executable for this
        // process.
        if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return true;
    }
    return false;
}

PngImage readPng(const std::string& path, int channels) {
    PngImage image;
    int stored = 0;
    // stb_image converts to the requested channel count; `stored` receives the file's own count,
    // which is not used.
    uint8_t* pixels = stbi_load(path.c_str(), &image.width, &image.height, &stored, channels);
    if (!pixels) {
        image.width = image.height = 0;
        return image;
    }
    image.channels = channels;
    // The buffer holds width * height * channels bytes, top row first: a 16 x 16 picture at 3
    // channels is 768 bytes.
    image.pixels.assign(pixels, pixels + static_cast<size_t>(image.width) * image.height * channels);
    stbi_image_free(pixels);
    return image;
}

bool packToneArchive(const std::string& dir, double seconds, const std::string& archiveTool,
                     const std::string& password, std::string& error) {
    std::ostringstream duration;
    duration << seconds;
    // Runs in dir, so music.mp3 lands there; -y overwrites an earlier file and -ac 2 makes the
    // tone stereo.
    const ProgramRun tone = runProgram({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                        "sine=frequency=440:sample_rate=44100:duration=" + duration.str(), "-ac", "2",
                                        "-c:a", "libmp3lame", "-b:a", "128k", "music.mp3"},
                                       dir);
    if (tone.status != 0) {
        error = "ffmpeg could not make an MP3: " + tone.err;
        return false;
    }
    // Also runs in dir, so the relative names data.dat and music.mp3 resolve there.
    const ProgramRun pack = runProgram({archiveTool, "create", "data.dat", "music.mp3", "-p", password}, dir);
    if (pack.status != 0) {
        error = "glimmerwake-archive create failed: " + pack.err;
        return false;
    }
    return true;
}

}  // namespace testsupport
