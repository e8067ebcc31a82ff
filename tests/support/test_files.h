// Helpers the test programs share: a temporary folder, reading and writing
// whole files, running a program with its output captured (no shell), and
// reading the size and pixels of a PNG the show wrote.
#pragma once

#include <cstdint>
#include <csignal>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// A fresh folder under the temporary directory, removed with everything in
// it when the object goes.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& path() const { return path_; }
    // path()/name
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// A file of tests/data/bad-input: small inputs that once broke the programs.
inline std::string badInputPath(const std::string& name) {
    return std::string(GW_SOURCE_DIR) + "/tests/data/bad-input/" + name;
}

std::vector<uint8_t> readFileBytes(const std::string& path);
std::string readFileText(const std::string& path);
void writeFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);
void writeFileText(const std::string& path, const std::string& text);

// What a program did: its exit status (-1 when it did not exit normally, for
// instance killed by a signal) and what it wrote on stdout and stderr.
struct ProgramRun {
    int status = -1;
    std::string out;
    std::string err;
    bool timedOut = false;  // ended by RunOptions::timeoutSeconds
};

// Environment variables by name: a value to set, or std::nullopt to remove.
using EnvChanges = std::map<std::string, std::optional<std::string>>;

// How to run a program; every field may be left as it is.
struct RunOptions {
    std::string workingDir;  // empty: the test's own
    EnvChanges env;  // for the child only: the test's own environment is left alone
    // 0: wait as long as it takes. Otherwise a watchdog for a run that never
    // ends: its process group gets SIGTERM after that many seconds, and
    // SIGKILL 5 s later.
    int timeoutSeconds = 0;
    // Ctrl+C as a terminal sends it to a job: once `interruptWhen` says so
    // (asked every 20 ms, for up to 120 s while the program runs), `interrupts`
    // SIGINTs go to the program's process group, 20 ms apart. The program
    // then runs in a process group of its own.
    std::function<bool()> interruptWhen;
    int interrupts = 0;
    int interruptSignal = SIGINT;  // or SIGHUP (a terminal closing), SIGKILL...
};

// Runs argv[0] (a path, or a name looked up in the test's PATH) with the
// arguments, with standard input from /dev/null. No shell is involved, so
// arguments need no quoting.
ProgramRun runProgram(const std::vector<std::string>& argv, const RunOptions& options);
inline ProgramRun runProgram(const std::vector<std::string>& argv, const std::string& workingDir = "") {
    RunOptions options;
    options.workingDir = workingDir;
    return runProgram(argv, options);
}

// True when a program of that name is on PATH.
bool haveProgram(const std::string& name);

// A show's music for the program tests: makes dir/music.mp3 (a 440 Hz stereo
// tone of `seconds`, with ffmpeg) and packs it as dir/data.dat with the
// archive tool, encrypted with `password`. False with what failed.
bool packToneArchive(const std::string& dir, double seconds, const std::string& archiveTool,
                     const std::string& password, std::string& error);

// The message for a test that needs a program the project installs with its
// dependencies: "<name> is not installed; run scripts/install-deps.sh".
std::string notInstalled(const std::string& name);

// A decoded picture, top row first; empty (0 x 0, no pixels) when it could
// not be read.
struct PngImage {
    int width = 0;
    int height = 0;
    int channels = 0;
    std::vector<uint8_t> pixels;
    bool empty() const { return pixels.empty(); }
    const uint8_t* at(int x, int y) const { return &pixels[(static_cast<size_t>(y) * width + x) * channels]; }
};

// Reads a PNG (or any picture stb_image knows) as `channels` channels per pixel.
PngImage readPng(const std::string& path, int channels = 3);

}  // namespace testsupport
