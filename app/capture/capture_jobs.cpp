// --jobs and --join: the segments are separate processes of this program
// (found through /proc/self/exe), each in its own process group so that a
// Ctrl+C reaches only us and we stop them in order. Their parts go to a
// folder next to the output (same file system, seen by the user), which is
// removed afterwards, whatever happened. The join writes a temporary file in
// the output's folder and renames it over the output only when ffmpeg
// succeeded, so a failed join never leaves half a video or spoils an old one.
#include "app/capture/capture_jobs.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "app/capture/capture_format.h"
#include "app/capture/child_process.h"
#include "app/capture/video_record.h"
#include "core/show_options.h"
#include "core/diagnostics.h"
#include "core/settings.h"
#include "timeline/frame_clock.h"
#include "timeline/player.h"
#include "timeline/script_reader.h"

namespace app {

namespace {

volatile sig_atomic_t stopSignal = 0;

void noteStop(int signal) {
    if (!stopSignal) stopSignal = signal;
}

// SIGINT and SIGTERM are noted, not fatal, while our children run.
class StopSignals {
public:
    StopSignals() {
        stopSignal = 0;
        struct sigaction note {};
        note.sa_handler = noteStop;
        sigemptyset(&note.sa_mask);
        sigaction(SIGINT, &note, &oldInt_);
        sigaction(SIGTERM, &note, &oldTerm_);
    }
    ~StopSignals() {
        sigaction(SIGINT, &oldInt_, nullptr);
        sigaction(SIGTERM, &oldTerm_, nullptr);
    }

private:
    struct sigaction oldInt_ {}, oldTerm_ {};
};

int failure(const std::string& error) {
    std::fprintf(stderr, "glimmerwake: error: %s\n", error.c_str());
    return 1;
}

std::string extensionOf(const std::string& path) {
    const size_t dot = path.find_last_of('.');
    const size_t slash = path.find_last_of('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    return path.substr(dot);
}

// A line of ffmpeg's concat list: file 'PATH', a quote written as '\''.
std::string concatLine(const std::string& path) {
    std::string line = "file '";
    for (char c : path) {
        if (c == '\'') line += "'\\''";
        else line += c;
    }
    return line + "'\n";
}

std::string absolutePath(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    char here[PATH_MAX];
    if (!::getcwd(here, sizeof here)) return path;
    return std::string(here) + "/" + path;
}

void removeFolder(const std::string& folder, const std::vector<std::string>& files) {
    for (const std::string& file : files) ::unlink(file.c_str());
    ::rmdir(folder.c_str());
}

// Waits for every child; the first failure or stop signal sends SIGTERM to
// the rest (each closes its part properly and exits). Returns the index of
// the first child that failed, or -1; `stopped` gets the signal that stopped us.
int waitForAll(std::vector<pid_t>& children, std::vector<int>& statuses, int& stopped) {
    int firstFailed = -1;
    bool stopping = false;
    size_t left = 0;
    for (pid_t child : children) left += child > 0;
    while (left > 0) {
        if (stopSignal && !stopping) stopped = stopSignal;
        if ((stopped || firstFailed >= 0) && !stopping) {
            stopping = true;
            for (pid_t child : children)
                if (child > 0) ::kill(child, SIGTERM);
        }
        int status = 0;
        const pid_t done = ::waitpid(-1, &status, 0);
        if (done < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (size_t i = 0; i < children.size(); ++i) {
            if (children[i] != done) continue;
            children[i] = -1;
            statuses[i] = status;
            --left;
            const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
            if (!ok && firstFailed < 0 && !stopping) firstFailed = static_cast<int>(i);
        }
    }
    return firstFailed;
}

// The number of video frames in a file (ffprobe counts its packets, which
// is quick: nothing is decoded); 0 when it cannot say.
uint64_t videoFrameCount(const std::string& path) {
    const std::string ffprobe = findProgram("ffprobe");
    std::string text;
    if (ffprobe.empty() ||
        !programOutput({ffprobe, "-v", "error", "-count_packets", "-select_streams", "v:0", "-show_entries",
                        "stream=nb_read_packets", "-of", "csv=p=0", "file:" + path},
                       text))
        return 0;
    return std::strtoull(text.c_str(), nullptr, 10);
}

// Joins `parts` into `outputPath`: their video streams copied, the music from
// audioStartSeconds added once (none when the script names none) and cut to
// the frames (`frames` of them at fps; 0: counted in the parts). False with
// a reason; the output is then as it was.
bool joinParts(const std::string& outputPath, const std::vector<std::string>& parts, double audioStartSeconds,
               uint64_t frames, uint32_t fps, int& stopped, std::string& error) {
    VideoFormat format;
    if (!chooseVideoFormat(outputPath, "", kDefaultVideoQuality, format, error)) return false;
    const std::string ffmpeg = findProgram("ffmpeg");
    if (ffmpeg.empty()) {
        error = "joining needs the ffmpeg program, which is not on PATH (Debian: apt-get install ffmpeg)";
        return false;
    }
    std::string temporary = outputPath + ".joining-XXXXXX";
    const int outputFd = ::mkstemp(temporary.data());
    if (outputFd < 0) {
        error = "cannot write in the folder of " + outputPath + ": " + std::strerror(errno);
        return false;
    }
    // The finished video gets the mode a new file would get, not mkstemp's 0600.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(outputFd, 0666 & ~mask);
    ::close(outputFd);
    std::string list = outputPath + ".list-XXXXXX";
    const int listFd = ::mkstemp(list.data());
    if (listFd < 0) {
        error = "cannot write in the folder of " + outputPath + ": " + std::strerror(errno);
        ::unlink(temporary.c_str());
        return false;
    }
    std::string text;
    for (const std::string& part : parts) text += concatLine(absolutePath(part));
    const bool listWritten = ::write(listFd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(listFd);

    const int musicFd = musicForFfmpeg();
    std::vector<std::string> args = {ffmpeg, "-hide_banner", "-loglevel", "error", "-nostats", "-xerror", "-y",
                                     "-f",   "concat",       "-safe",     "0",     "-i",       "file:" + list};
    if (musicFd >= 0) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.6f", audioStartSeconds);
        if (audioStartSeconds > 0.0) args.insert(args.end(), {"-ss", seconds});
        args.insert(args.end(), {"-i", "file:/dev/fd/3"});
    }
    args.insert(args.end(), {"-map", "0:v", "-c:v", "copy"});
    if (musicFd >= 0) {
        // The music runs on past the last frame, or is padded with silence up to it.
        args.insert(args.end(), {"-map", "1:a", "-c:a", format.audioEncoder});
        args.insert(args.end(), format.audioArguments.begin(), format.audioArguments.end());
        args.insert(args.end(), {"-af", "apad", "-shortest"});
        // -shortest alone ends the sound on an audio frame after the last
        // picture (up to a tenth of a second with FLAC): cut it at the picture's end.
        if (frames == 0)
            for (const std::string& part : parts) frames += videoFrameCount(part);
        if (frames > 0) {
            char duration[32];
            std::snprintf(duration, sizeof duration, "%.6f", static_cast<double>(frames) / fps);
            args.insert(args.end(), {"-t", duration});
        }
    }
    args.insert(args.end(), format.muxerArguments.begin(), format.muxerArguments.end());
    args.insert(args.end(), {"-f", format.muxer, "file:" + temporary});

    pid_t child = -1;
    bool ok = listWritten && spawnProgram(args, -1, musicFd, child, error);
    if (!listWritten) error = "cannot write the list of parts next to " + outputPath;
    if (musicFd >= 0) ::close(musicFd);
    if (ok) {
        std::vector<pid_t> children = {child};
        std::vector<int> statuses = {0};
        const int failed = waitForAll(children, statuses, stopped);
        if (stopped) {
            ok = false;
            error = "stopped by a signal";
        } else if (failed >= 0) {
            ok = false;
            error = "ffmpeg could not join the parts (" + describeExitStatus(statuses[0]) +
                    "); they must all come from the same show, size, rate and file type";
        }
    }
    ::unlink(list.c_str());
    if (ok && ::rename(temporary.c_str(), outputPath.c_str()) != 0) {
        ok = false;
        error = "cannot rename the joined video to " + outputPath + ": " + std::strerror(errno);
    }
    if (!ok) ::unlink(temporary.c_str());
    return ok;
}

bool isOption(const std::string& arg, const char* name) {
    const size_t length = std::strlen(name);
    return arg == name || (arg.compare(0, length, name) == 0 && arg.size() > length && arg[length] == '=');
}

using timeline::firstFrameAtOrAfter;

// The script's entry ends and music, as --jobs and --join need them, read
// without loading anything (the shell has checked the archive and the script).
// False with the reason.
bool readShow(std::vector<uint32_t>& entryEnds, std::string& error) {
    const std::string script = core::timelineScriptPath();
    const timeline::ScriptRecord record = timeline::readTimelineScript(script);
    const std::string music = record.music.empty() ? "" : record.music.back().name;
    std::snprintf(core::appSettings.musicFileName, sizeof core::appSettings.musicFileName, "%s", music.c_str());
    for (const timeline::ScriptEntry* entry : record.keptEntries()) entryEnds.push_back(entry->end);
    if (entryEnds.empty()) {
        error = script + " has no FXTIME entries: nothing to record";
        return false;
    }
    return true;
}

}  // namespace

CaptureFrames captureFrames(const std::vector<uint32_t>& entryEnds, uint32_t fps, uint32_t startMs, bool endGiven,
                            uint32_t endMs) {
    uint64_t end = timeline::showEndFrame(entryEnds, fps);
    // --end stops the run on the first frame at or after it.
    if (endGiven) end = std::min(end, firstFrameAtOrAfter(endMs, fps));
    return {firstFrameAtOrAfter(startMs, fps), end};
}

std::vector<CaptureSegment> splitCapture(uint64_t firstFrame, uint64_t endFrame, uint32_t fps, uint32_t jobs,
                                         uint32_t lastEndMs) {
    std::vector<CaptureSegment> segments;
    if (endFrame <= firstFrame || jobs == 0 || fps == 0) return segments;
    const uint64_t count = endFrame - firstFrame;
    const uint64_t parts = std::min<uint64_t>(jobs, count);
    for (uint64_t k = 0; k < parts; ++k) {
        CaptureSegment s;
        s.firstFrame = firstFrame + count * k / parts;
        s.endFrame = firstFrame + count * (k + 1) / parts;
        // Frame n is drawn at n * 1000 / fps ms (rounded down): --start at that
        // time draws frame n first, --end at the next segment's first frame
        // time stops just before it.
        s.startMs = static_cast<uint32_t>(timeline::frameTimeMs(s.firstFrame, fps));
        s.endMs = k + 1 < parts ? static_cast<uint32_t>(timeline::frameTimeMs(s.endFrame, fps)) : lastEndMs;
        segments.push_back(s);
    }
    return segments;
}

std::vector<std::string> segmentArguments(const std::vector<std::string>& argv, const std::string& exe,
                                          const std::string& partPath, const CaptureSegment& segment) {
    std::vector<std::string> args = {exe};
    static const char* const kWithValue[] = {"--jobs", "--record", "--start", "--end"};
    static const char* const kFlags[] = {"--video-only", "-q", "--quiet", "-v", "--verbose"};
    for (size_t i = 1; i < argv.size(); ++i) {
        bool dropped = false;
        for (const char* name : kWithValue) {
            if (argv[i] == name) {
                ++i;  // and its value
                dropped = true;
            } else if (isOption(argv[i], name)) {
                dropped = true;
            }
        }
        for (const char* name : kFlags) dropped = dropped || argv[i] == name;
        if (!dropped && i < argv.size()) args.push_back(argv[i]);
    }
    // One progress line per process would garble the terminal: the parts are quiet.
    args.insert(args.end(), {"--jobs", "1", "--record", partPath, "--video-only", "--quiet", "--start",
                             std::to_string(segment.startMs)});
    if (segment.endMs > 0) args.insert(args.end(), {"--end", std::to_string(segment.endMs)});
    return args;
}

int runCaptureJobs(int argc, char** argv) {
    std::string error;
    std::vector<uint32_t> entryEnds;
    if (!readShow(entryEnds, error)) return failure(error);
    const uint32_t fps = core::showOptions.fps;
    const CaptureFrames frames = captureFrames(entryEnds, fps, core::showOptions.startMs, core::showOptions.endGiven,
                                               core::showOptions.endMs);
    const std::vector<CaptureSegment> segments =
        splitCapture(frames.first, frames.end, fps, core::showOptions.jobs,
                     core::showOptions.endGiven ? core::showOptions.endMs : 0);
    const std::string& output = core::showOptions.recordPath;
    if (segments.empty()) return failure("the show draws no frames from --start to its end, so " + output +
                                         " was not written");
    struct stat existing {};
    if (::stat(output.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode)) {
        return failure("cannot write " + output + ": it is a folder");
    }
    if (findProgram("ffmpeg").empty()) {
        return failure("--record needs the ffmpeg program, which is not on PATH (Debian: apt-get install ffmpeg); "
                       "--frames DIR writes PNG frames without it");
    }
    char exe[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (length <= 0) return failure(std::string("cannot find this program to start the segments: ") +
                                    std::strerror(errno));
    exe[length] = '\0';

    std::string folder = output + ".parts-XXXXXX";
    if (!::mkdtemp(folder.data())) {
        return failure("cannot make a folder for the parts next to " + output + ": " + std::strerror(errno));
    }
    std::vector<std::string> given(argv, argv + argc);
    std::vector<std::string> parts;
    std::vector<pid_t> children;
    const StopSignals signals;
    core::info("record: %zu segments of about %llu frames each, side by side", segments.size(),
               static_cast<unsigned long long>(segments[0].endFrame - segments[0].firstFrame));
    for (size_t k = 0; k < segments.size(); ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "/part-%03zu", k + 1);
        parts.push_back(folder + name + extensionOf(output));
        pid_t child = -1;
        if (!spawnProgram(segmentArguments(given, exe, parts.back(), segments[k]), -1, -1, child, error)) break;
        children.push_back(child);
    }
    std::vector<int> statuses(children.size(), 0);
    int stopped = 0;
    const int failed = waitForAll(children, statuses, stopped);
    if (children.size() < segments.size()) {
        removeFolder(folder, parts);
        return failure(error + "; " + output + " was not written");
    }
    if (stopped) {
        removeFolder(folder, parts);
        core::info("stopped; %s was not written", output.c_str());
        return 128 + stopped;
    }
    if (failed >= 0) {
        removeFolder(folder, parts);
        const CaptureSegment& s = segments[static_cast<size_t>(failed)];
        return failure("segment " + std::to_string(failed + 1) + " of " + std::to_string(segments.size()) +
                       " (frames " + std::to_string(s.firstFrame) + " to " + std::to_string(s.endFrame - 1) +
                       ") failed (" + describeExitStatus(statuses[static_cast<size_t>(failed)]) + "); " + output +
                       " was not written");
    }
    const bool joined =
        joinParts(output, parts, static_cast<double>(segments[0].firstFrame) / fps,
                  segments.back().endFrame - segments[0].firstFrame, fps, stopped, error);
    removeFolder(folder, parts);
    if (stopped) {
        core::info("stopped; %s was not written", output.c_str());
        return 128 + stopped;
    }
    if (!joined) return failure(error + "; " + output + " was not written");
    core::info("recorded %s from %zu segments", output.c_str(), segments.size());
    return 0;
}

int runJoin() {
    const std::string& output = core::showOptions.joinPaths.front();
    const std::vector<std::string> parts(core::showOptions.joinPaths.begin() + 1, core::showOptions.joinPaths.end());
    for (const std::string& part : parts) {
        struct stat info {};
        if (::stat(part.c_str(), &info) != 0 || ::access(part.c_str(), R_OK) != 0) {
            return failure("--join: cannot read the part " + part + ": " + std::strerror(errno));
        }
        if (!S_ISREG(info.st_mode)) return failure("--join: the part " + part + " is not a file");
    }
    std::string error;
    std::vector<uint32_t> entryEnds;
    if (!readShow(entryEnds, error)) return failure(error);
    const StopSignals signals;
    int stopped = 0;
    const double audioStart =
        static_cast<double>(firstFrameAtOrAfter(core::showOptions.startMs, core::showOptions.fps)) / core::showOptions.fps;
    const bool joined = joinParts(output, parts, audioStart, 0, core::showOptions.fps, stopped, error);
    if (stopped) {
        core::info("stopped; %s was not written", output.c_str());
        return 128 + stopped;
    }
    if (!joined) return failure(error + "; " + output + " was not written");
    core::info("joined %zu parts into %s", parts.size(), output.c_str());
    return 0;
}

}  // namespace app
