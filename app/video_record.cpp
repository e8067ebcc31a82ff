// --record: every show frame is read back from the offscreen target (RGB, top
// row first) and written to ffmpeg's stdin; the music entry goes to ffmpeg as a
// temporary file. ffmpeg is started directly (no shell), so no file name can
// change the command. The audio is padded with silence and cut where the
// frames end, so the video ends where the show ends.
#include "app/video_record.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/diagnostics.h"
#include "core/settings.h"
#include "assets/fetch.h"
#include "platform/audio_stream.h"
#include "platform/display.h"
#include "timeline/player.h"
#include "timeline/registry.h"

// Passed to posix_spawn, so ffmpeg gets this process's environment.
extern char** environ;

namespace app {

namespace {

using Clock = std::chrono::steady_clock;

// The one recording's state, shared by the sink callbacks and reset by setVideoRecord. A process
// value of -1 means ffmpeg has not been started yet (or was already reaped), and writeVideoFrame
// tests it to start ffmpeg on the first frame.
struct VideoRecord {
    std::string outputPath;
    uint32_t fps = 30;
    std::string ffmpeg;     // full path, found by open
    std::string musicPath;  // temporary copy of the music entry, removed at close
    pid_t process = -1;
    int pipe = -1;  // ffmpeg's stdin
    // Set only when sigaction succeeded, so restoreSigpipe puts back oldSigpipe only when it holds
    // a real earlier disposition.
    bool sigpipeSaved = false;
    struct sigaction oldSigpipe {};
    uint64_t frames = 0;
    // Reused for every frame's readback.
    std::vector<uint8_t> pixels;
    // progress
    Clock::time_point start;
    Clock::time_point lastReport;
    // Read when the first frame arrives, because by then the script has filled the timeline.
    uint32_t expectedEndMs = 0;
    bool progressOnTerminal = false;
    // True while a terminal progress line has no newline yet, so any later output must first end
    // it.
    bool progressLineOpen = false;
};

VideoRecord record;

// Only a dot after the last slash counts. "out/Clip.MKV" gives ".mkv", while "a.b/clip" gives "".
std::string lowerExtension(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string ext = path.substr(dot);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// Writes the music entry to a temporary file for ffmpeg; "" (after a warning)
// when the video is to have no sound.
std::string writeMusicFile() {
    const char* name = core::appSettings.musicFileName;
    if (name[0] == '\0') {
        core::warn("no music: the script has no MUSIC line; the video has no sound");
        return "";
    }
    uint32_t size = 0;
    std::string why;
    uint8_t* data = assets::fetchAsset(name, size, why);
    if (!data) {
        core::warn("music '%s': %s; the video has no sound", name, why.c_str());
        return "";
    }
    // ffmpeg would give up on the whole video over bytes it cannot decode.
    std::string error;
    // The stream is opened only to test that the music decodes and is closed at once; only whether
    // it opened is used.
    platform::AudioStream* probe = platform::openAudioStream(data, size, error);
    platform::closeAudioStream(probe);
    if (!probe) {
        std::free(data);
        core::warn("music '%s' cannot be decoded (%s); the video has no sound", name, error.c_str());
        return "";
    }
    const char* tmp = std::getenv("TMPDIR");
    // mkstemp replaces the Xs in place and creates the file exclusively, so an existing file is
    // never reused.
    std::string path = std::string(tmp && tmp[0] ? tmp : "/tmp") + "/glimmerwake-music-XXXXXX";
    const int fd = mkstemp(path.data());
    bool written = fd >= 0;
    // Short writes continue from where they stopped. EINTR is retried; any other error, or a
    // zero-byte write, fails.
    for (uint32_t done = 0; written && done < size;) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) written = false;
        else done += static_cast<uint32_t>(n);
    }
    // errno is saved before close and free can change it, so the warning reports the failure that
    // actually happened.
    const int savedErrno = errno;
    if (fd >= 0 && ::close(fd) != 0) written = false;
    std::free(data);
    if (!written) {
        if (fd >= 0) ::unlink(path.c_str());
        core::warn("cannot write the music to a temporary file (%s); the video has no sound", std::strerror(savedErrno));
        return "";
    }
    return path;
}

void restoreSigpipe() {
    if (record.sigpipeSaved) sigaction(SIGPIPE, &record.oldSigpipe, nullptr);
    record.sigpipeSaved = false;
}

bool startFfmpeg(uint32_t width, uint32_t height, std::string& error) {
    record.musicPath = writeMusicFile();
    const std::vector<std::string> args =
        ffmpegArguments(record.ffmpeg, width, height, record.fps, record.musicPath, record.outputPath);
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    int fds[2];
    // Both ends are close-on-exec, so ffmpeg does not inherit the write end; if it did, it would
    // never see end of input. The dup2 onto stdin yields a descriptor without that flag.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        error = std::string("cannot make a pipe to ffmpeg: ") + std::strerror(errno);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
    const int result = posix_spawn(&record.process, record.ffmpeg.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[0]);
    if (result != 0) {
        ::close(fds[1]);
        record.process = -1;
        // posix_spawn returns its error number rather than setting errno.
        error = "cannot run " + record.ffmpeg + ": " + std::strerror(result);
        return false;
    }
    record.pipe = fds[1];
    // A dead ffmpeg must show up as a write error here, not end the program.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    record.sigpipeSaved = sigaction(SIGPIPE, &ignore, &record.oldSigpipe) == 0;
    core::verbose("record: %s started for %ux%u at %u fps%s", record.ffmpeg.c_str(), width, height, record.fps,
            record.musicPath.empty() ? ", no sound" : "");
    return true;
}

// ffmpeg's exit status as words.
std::string describeExit(int status) {
    char text[64];
    if (WIFEXITED(status)) std::snprintf(text, sizeof text, "exit status %d", WEXITSTATUS(status));
    else if (WIFSIGNALED(status)) std::snprintf(text, sizeof text, "killed by signal %d", WTERMSIG(status));
    else std::snprintf(text, sizeof text, "status %d", status);
    return text;
}

// Closes ffmpeg's stdin and waits for it to finish the file.
int finishFfmpeg() {
    // Closing stdin is ffmpeg's end-of-input, which makes it finish the file. It must come before
    // waitpid, or the wait would never return.
    if (record.pipe >= 0) ::close(record.pipe);
    record.pipe = -1;
    int status = 0;
    if (record.process > 0) {
        while (waitpid(record.process, &status, 0) < 0 && errno == EINTR) {
        }
    }
    record.process = -1;
    restoreSigpipe();
    return status;
}

// Reports are throttled to every 0.5 s on a terminal and every 10 s otherwise; the last one always
// prints. For example, 300 frames at 30 fps is 10 s of show; done in 5 s of wall time that is
// 2.00x, and with a 60 s end the ETA is 50 / 2 = "0:25".
void showProgress(bool last) {
    if (core::runOptions.verbosity < 1) return;
    const Clock::time_point now = Clock::now();
    const double interval = record.progressOnTerminal ? 0.5 : 10.0;
    if (!last && std::chrono::duration<double>(now - record.lastReport).count() < interval) return;
    record.lastReport = now;
    const double wallSeconds = std::chrono::duration<double>(now - record.start).count();
    const double showSeconds = static_cast<double>(record.frames) / record.fps;
    const double speed = wallSeconds > 0.0 ? showSeconds / wallSeconds : 0.0;
    const double endSeconds = record.expectedEndMs / 1000.0;
    char line[160];
    if (last) {
        std::snprintf(line, sizeof line, "record: %llu frames (%.1f s) in %s, %.2fx real time",
                      static_cast<unsigned long long>(record.frames), showSeconds, formatDuration(wallSeconds).c_str(),
                      speed);
    } else {
        const double remaining = std::max(0.0, endSeconds - showSeconds);
        const std::string eta = speed > 0.0 ? formatDuration(remaining / speed) : std::string("?");
        std::snprintf(line, sizeof line, "record: frame %llu, %.1f s of %.1f s, %.2fx, ETA %s",
                      static_cast<unsigned long long>(record.frames), showSeconds, endSeconds, speed, eta.c_str());
    }
    if (record.progressOnTerminal) {
        // One line rewritten in place; the last one stays.
        std::fprintf(stderr, "\r%s\033[K%s", line, last ? "\n" : "");
        record.progressLineOpen = !last;
    } else {
        std::fprintf(stderr, "glimmerwake: %s\n", line);
    }
}

void endProgressLine() {
    if (record.progressLineOpen) std::fputc('\n', stderr);
    record.progressLineOpen = false;
}

// Checks run before any frame is drawn; ffmpeg itself starts later. The folder for "clip.mp4" is
// "." and for "out/clip.mp4" it is "out/". A stat that fails, such as for a file not yet there, is
// accepted.
bool openVideo(std::string& error) {
    record.ffmpeg = findProgram("ffmpeg");
    if (record.ffmpeg.empty()) {
        error = "--record needs the ffmpeg program, which is not on PATH (Debian: apt-get install ffmpeg); "
                "--frames DIR writes PNG frames without it";
        return false;
    }
    const size_t slash = record.outputPath.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : record.outputPath.substr(0, slash + 1);
    if (::access(folder.c_str(), W_OK) != 0) {
        error = "cannot write " + record.outputPath + ": folder " + folder + ": " + std::strerror(errno);
        return false;
    }
    struct stat info {};
    if (::stat(record.outputPath.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        error = "cannot write " + record.outputPath + ": it is a folder";
        return false;
    }
    record.frames = 0;
    record.start = Clock::now();
    record.lastReport = record.start;
    record.progressOnTerminal = ::isatty(STDERR_FILENO) != 0;
    return true;
}

// The frame number is unused; frames are counted in record.frames.
bool writeVideoFrame(uint64_t, std::string& error) {
    const platform::OffscreenTarget& target = platform::displayTarget();
    // The first frame starts ffmpeg at the target's size and restarts the clock, so setup time
    // does not count against the speed.
    if (record.process < 0) {
        record.expectedEndMs = expectedShowEndMs();
        record.start = Clock::now();
        if (!startFfmpeg(target.width, target.height, error)) return false;
    }
    platform::readOffscreenRgb(target, record.pixels);
    const uint8_t* bytes = record.pixels.data();
    size_t left = record.pixels.size();
    // Partial writes to the pipe continue from where they stopped. With SIGPIPE ignored, a dead
    // ffmpeg shows up here as a failed write.
    while (left > 0) {
        const ssize_t n = ::write(record.pipe, bytes, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // errno is saved before endProgressLine and finishFfmpeg can overwrite it.
            const int writeErrno = errno;
            endProgressLine();
            // Reaping here sets process to -1, so closeVideo later only cleans up and does not
            // report ffmpeg a second time.
            const int status = finishFfmpeg();
            error = "ffmpeg stopped taking frames (" + std::string(std::strerror(writeErrno)) + ", ffmpeg " +
                    describeExit(status) + "); " + record.outputPath + " was not finished";
            return false;
        }
        bytes += n;
        left -= static_cast<size_t>(n);
    }
    ++record.frames;
    showProgress(false);
    return true;
}

void closeVideo() {
    // There are three cases: ffmpeg never started and no frames were drawn, so nothing was
    // written; ffmpeg is still running, so it is finished and judged; or it was already reaped
    // after a failed write, which leaves only the cleanup below.
    if (record.process < 0 && record.frames == 0) {
        reportFrameOutputFailure("the show drew no frames, so " + record.outputPath + " was not written");
    } else if (record.process > 0) {
        const int status = finishFfmpeg();
        // Only a normal exit with status 0 counts as a finished video; a signal or a nonzero
        // status is reported as a failure.
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
            showProgress(true);
            core::info("recorded %s", record.outputPath.c_str());
        } else {
            endProgressLine();
            reportFrameOutputFailure("ffmpeg failed (" + describeExit(status) + "); " + record.outputPath +
                                     " may be incomplete");
        }
    }
    endProgressLine();
    if (!record.musicPath.empty()) ::unlink(record.musicPath.c_str());
    record.musicPath.clear();
    restoreSigpipe();
}

}  // namespace

// Open, write and close are run in that order by the frame output.
const FrameSink videoFrameSink = {"video", openVideo, writeVideoFrame, closeVideo};

void setVideoRecord(const std::string& outputPath, uint32_t fps) {
    // The whole state is reset first. An fps of 0 becomes 1, because showProgress divides frames
    // by fps.
    record = VideoRecord{};
    record.outputPath = outputPath;
    record.fps = fps ? fps : 1;
}

// A candidate must be a regular file that is executable. Empty PATH entries mean ".", and that
// includes a trailing ':', since the loop runs while from <= size: with "/a:" the last pass takes
// the empty text after the colon.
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
        std::string dir = dirs.substr(from, to - from);
        if (dir.empty()) dir = ".";
        const std::string candidate = dir + "/" + name;
        if (executable(candidate)) return candidate;
        from = to + 1;
    }
    return "";
}

// --start: the video's first frame is this far into the show, and so is its sound.
static double videoAudioStartSeconds = 0.0;
void setVideoAudioStart(double seconds) { videoAudioStartSeconds = seconds; }

std::vector<std::string> ffmpegArguments(const std::string& ffmpeg, uint32_t width, uint32_t height, uint32_t fps,
                                         const std::string& musicPath, const std::string& outputPath) {
    // "file:" keeps a name that starts with '-' or holds a ':' a plain file name.
    std::vector<std::string> args = {ffmpeg,      "-hide_banner", "-loglevel", "error",
                                     "-nostats",  "-y",           "-f",        "rawvideo",
                                     "-pixel_format", "rgb24",    "-video_size",
                                     std::to_string(width) + "x" + std::to_string(height),
                                     "-framerate", std::to_string(fps), "-i", "pipe:0"};
    const bool sound = !musicPath.empty();
    // Because -ss comes before the second -i, it seeks within the music input only, keeping the
    // sound in step with a show started later.
    if (sound && videoAudioStartSeconds > 0.0) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.6f", videoAudioStartSeconds);
        args.insert(args.end(), {"-ss", seconds});
    }
    if (sound) args.insert(args.end(), {"-i", "file:" + musicPath});
    args.insert(args.end(), {"-map", "0:v"});
    if (sound) args.insert(args.end(), {"-map", "1:a"});
    // 4:2:0 video needs even sizes: pad an odd one with a black row or column.
    if (width % 2 || height % 2)
        args.insert(args.end(), {"-vf", "pad=" + std::to_string(width + width % 2) + ":" +
                                            std::to_string(height + height % 2)});
    // Keeping width 641 and height 480 as an example, the padding above gives pad=642:480 before
    // encoding.
    args.insert(args.end(), {"-c:v", "libx264", "-preset", "veryfast", "-crf", "20", "-pix_fmt", "yuv420p"});
    // Silence after a short music, and the end of the frames ends the file.
    if (sound) args.insert(args.end(), {"-c:a", "aac", "-b:a", "192k", "-af", "apad", "-shortest"});
    // ".mkv" gives Matroska and ".mov" gives QuickTime; any other extension, or none, gives MP4.
    // For both of the latter, faststart moves the index to the front of the file.
    const std::string ext = lowerExtension(outputPath);
    if (ext == ".mkv") {
        args.insert(args.end(), {"-f", "matroska"});
    } else {
        args.insert(args.end(), {"-movflags", "+faststart", "-f", ext == ".mov" ? "mov" : "mp4"});
    }
    args.push_back("file:" + outputPath);
    return args;
}

uint32_t expectedShowEndMs() {
    // The player leaves an entry once the time reaches its end, so the show
    // ends at the latest end of all (or at the limit).
    uint32_t end = 0;
    // The walk stops at the first entry with no draw function. Entries ending at 5000 and 120000
    // give 120000, which is then capped at one past kShowEndMs.
    for (const effects::EffectInstance* e = timeline::globalTimeline.entries; e->draw; ++e) end = std::max(end, e->end);
    return std::min(end, timeline::kShowEndMs + 1);
}

std::string formatDuration(double seconds) {
    // Seconds are rounded and negatives clamp to zero. For example, 65.4 gives "1:05", 3723 gives
    // "1:02:03" and -3 gives "0:00".
    const long total = std::lround(std::max(0.0, seconds));
    char text[32];
    if (total >= 3600) std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
    else std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
    return text;
}

}  // namespace app
