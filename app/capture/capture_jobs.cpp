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
#include "app/capture/output_file.h"
#include "app/capture/segment_tag.h"
#include "app/capture/video_record.h"
#include "assets/fetch.h"
#include "core/show_options.h"
#include "core/diagnostics.h"
#include "core/settings.h"
#include "core/text.h"
#include "timeline/frame_clock.h"
#include "timeline/player.h"
#include "timeline/script_reader.h"

namespace app {

namespace {

volatile sig_atomic_t stopSignal = 0;

void noteStop(int signal) {
    if (!stopSignal) stopSignal = signal;
}

// SIGINT, SIGTERM and SIGHUP (the terminal closing) are noted, not fatal,
// while our children run; a signal ignored when we started (nohup's SIGHUP)
// stays ignored.
class StopSignals {
public:
    StopSignals() {
        stopSignal = 0;
        struct sigaction note {};
        note.sa_handler = noteStop;
        sigemptyset(&note.sa_mask);
        for (size_t i = 0; i < kCount; ++i) {
            struct sigaction current {};
            caught_[i] = sigaction(kSignals[i], nullptr, &current) == 0 &&
                         ((current.sa_flags & SA_SIGINFO) || current.sa_handler != SIG_IGN) &&
                         sigaction(kSignals[i], &note, &old_[i]) == 0;
        }
    }
    ~StopSignals() {
        for (size_t i = 0; i < kCount; ++i)
            if (caught_[i]) sigaction(kSignals[i], &old_[i], nullptr);
    }

private:
    static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
    static constexpr size_t kCount = sizeof kSignals / sizeof kSignals[0];
    struct sigaction old_[kCount] {};
    bool caught_[kCount] = {};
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

// What ffprobe says of a part: its segment tag (empty: none) and the number
// of video packets it holds (quick: nothing is decoded). False when ffprobe
// cannot read it at all.
bool probePart(const std::string& path, std::string& tag, uint64_t& frames) {
    const std::string ffprobe = findProgram("ffprobe");
    std::string text;
    if (ffprobe.empty() ||
        !programOutput({ffprobe, "-v", "error", "-count_packets", "-select_streams", "v:0", "-show_entries",
                        std::string("stream=nb_read_packets:format_tags=") + kSegmentTagKey, "-of",
                        "default=noprint_wrappers=1", "file:" + path},
                       text))
        return false;
    tag.clear();
    frames = 0;
    const std::string tagLine = std::string("TAG:") + kSegmentTagKey + "=";
    size_t from = 0;
    while (from < text.size()) {
        size_t to = text.find('\n', from);
        if (to == std::string::npos) to = text.size();
        const std::string line = text.substr(from, to - from);
        if (line.compare(0, tagLine.size(), tagLine) == 0) tag = line.substr(tagLine.size());
        if (line.compare(0, 15, "nb_read_packets") == 0) frames = std::strtoull(line.c_str() + 16, nullptr, 10);
        from = to + 1;
    }
    return true;
}

// Joins the parts named in `entries` into `outputPath` through `temporary`
// (made beside it by makeTemporaryOutput, renamed over it at the end): their
// video streams copied, the music from audioStartSeconds added once unless
// `sound` is false (or the script names none) and cut to the `frames` frames
// at fps. The list of parts goes in listFolder; an entry not starting with
// '/' is relative to it. False with a reason; the output is then as it was.
bool joinParts(const std::string& outputPath, const std::string& temporary, const std::string& listFolder,
               const std::vector<std::string>& entries, double audioStartSeconds, uint64_t frames, uint32_t fps,
               bool sound, int& stopped, std::string& error) {
    VideoFormat format;
    if (!chooseVideoFormat(outputPath, "", kDefaultVideoQuality, format, error)) return false;
    const std::string ffmpeg = findProgram("ffmpeg");
    if (ffmpeg.empty()) {
        error = "joining needs the ffmpeg program, which is not on PATH (Debian: apt-get install ffmpeg)";
        return false;
    }
    std::string list = listFolder + "/.glimmerwake-list-XXXXXX";
    const int listFd = ::mkstemp(list.data());
    if (listFd < 0) {
        error = "cannot write the list of parts in " + listFolder + ": " + std::strerror(errno);
        return false;
    }
    std::string text;
    for (const std::string& entry : entries) text += concatLine(entry);
    const bool listWritten = ::write(listFd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(listFd);

    const int musicFd = sound ? musicForFfmpeg() : -1;
    std::vector<std::string> args = {ffmpeg, "-hide_banner", "-loglevel", "error", "-nostats", "-xerror", "-y",
                                     "-f",   "concat",       "-safe",     "0",     "-i",       "file:" + list};
    if (musicFd >= 0) {
        if (audioStartSeconds > 0.0) args.insert(args.end(), {"-ss", secondsText(audioStartSeconds)});
        args.insert(args.end(), {"-i", "file:/dev/fd/3"});
    }
    args.insert(args.end(), {"-map", "0:v", "-c:v", "copy"});
    if (musicFd >= 0) {
        // The music runs on past the last frame, or is padded with silence up
        // to it; cut where the frames end.
        args.insert(args.end(), {"-map", "1:a", "-c:a", format.audioEncoder});
        args.insert(args.end(), format.audioArguments.begin(), format.audioArguments.end());
        args.insert(args.end(), {"-af", "apad", "-shortest", "-t", secondsText(static_cast<double>(frames) / fps)});
    }
    args.insert(args.end(), format.muxerArguments.begin(), format.muxerArguments.end());
    args.insert(args.end(), {"-f", format.muxer, "file:" + temporary});

    pid_t child = -1;
    bool ok = listWritten && spawnProgram(args, -1, musicFd, child, error);
    if (!listWritten) error = "cannot write the list of parts in " + listFolder;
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
            error = "ffmpeg could not join the parts (" + describeExitStatus(statuses[0]) + ")";
        }
    }
    ::unlink(list.c_str());
    if (ok && ::rename(temporary.c_str(), outputPath.c_str()) != 0) {
        ok = false;
        error = "cannot rename the joined video to " + outputPath + ": " + std::strerror(errno);
    }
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

CaptureFrames captureFrames(uint64_t showEnd, uint32_t fps, uint32_t startMs, bool endGiven, uint32_t endMs) {
    uint64_t end = showEnd;
    // --end stops the run on the first frame at or after it.
    if (endGiven) end = std::min(end, firstFrameAtOrAfter(endMs, fps));
    return {firstFrameAtOrAfter(startMs, fps), end};
}

CaptureFrames captureFrames(const std::vector<uint32_t>& entryEnds, uint32_t fps, uint32_t startMs, bool endGiven,
                            uint32_t endMs) {
    return captureFrames(timeline::showEndFrame(entryEnds, fps), fps, startMs, endGiven, endMs);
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
    // Every segment would find a wrong password on its own and say so: it is
    // found once here, and no segment starts.
    assets::probeArchivePassword();
    if (assets::archivePasswordLooksWrong())
        return failure(std::string("stopped before the first frame: ") + assets::wrongPasswordVerdict());
    const uint32_t fps = core::showOptions.fps;
    const CaptureFrames frames = captureFrames(entryEnds, fps, core::showOptions.startMs, core::showOptions.endGiven,
                                               core::showOptions.endMs);
    const std::vector<CaptureSegment> segments =
        splitCapture(frames.first, frames.end, fps, core::showOptions.jobs,
                     core::showOptions.endGiven ? core::showOptions.endMs : 0);
    const std::string& output = core::showOptions.recordPath;
    if (segments.empty()) return failure("the show draws no frames from --start to its end, so " + output +
                                         " was not written");
    if (findProgram("ffmpeg").empty()) {
        return failure("--record needs the ffmpeg program, which is not on PATH (Debian: apt-get install ffmpeg); "
                       "--frames DIR writes PNG frames without it");
    }
    char exe[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (length <= 0) return failure(std::string("cannot find this program to start the segments: ") +
                                    std::strerror(errno));
    exe[length] = '\0';

    // The output's name is tried before any segment starts: the joined video
    // is first written to a file beside it (made again for the join, so that
    // a run killed meanwhile leaves none).
    std::string temporary;
    if (!makeTemporaryOutput(output, temporary, error)) return failure(error);
    ::unlink(temporary.c_str());
    std::string folder = besideOutput(output, "parts");
    if (!::mkdtemp(folder.data())) {
        return failure("cannot make a folder for the parts next to " + output + ": " + std::strerror(errno));
    }
    std::vector<std::string> given(argv, argv + argc);
    std::vector<std::string> parts, names;
    std::vector<pid_t> children;
    const StopSignals signals;
    ::setenv(kSegmentParentVariable, std::to_string(::getpid()).c_str(), 1);
    core::info("record: %zu segments of about %llu frames each, side by side", segments.size(),
               static_cast<unsigned long long>(segments[0].endFrame - segments[0].firstFrame));
    for (size_t k = 0; k < segments.size(); ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "part-%03zu", k + 1);
        names.push_back(name + extensionOf(output));
        parts.push_back(folder + "/" + names.back());
        pid_t child = -1;
        if (!spawnProgram(segmentArguments(given, exe, parts.back(), segments[k]), -1, -1, child, error)) break;
        children.push_back(child);
    }
    ::unsetenv(kSegmentParentVariable);
    std::vector<int> statuses(children.size(), 0);
    int stopped = 0;
    const int failed = waitForAll(children, statuses, stopped);
    auto cleanUp = [&] { removeFolder(folder, parts); };
    if (children.size() < segments.size()) {
        cleanUp();
        return failure(error + "; " + output + " was not written");
    }
    if (stopped) {
        cleanUp();
        core::info("stopped; %s was not written", output.c_str());
        return 128 + stopped;
    }
    if (failed >= 0) {
        cleanUp();
        const CaptureSegment& s = segments[static_cast<size_t>(failed)];
        return failure("segment " + std::to_string(failed + 1) + " of " + std::to_string(segments.size()) +
                       " (frames " + std::to_string(s.firstFrame) + " to " + std::to_string(s.endFrame - 1) +
                       ") failed (" + describeExitStatus(statuses[static_cast<size_t>(failed)]) + "); " + output +
                       " was not written");
    }
    const bool made = makeTemporaryOutput(output, temporary, error);
    const bool joined = made && joinParts(output, temporary, folder, names, static_cast<double>(segments[0].firstFrame) / fps,
                                  segments.back().endFrame - segments[0].firstFrame, fps,
                                  !core::showOptions.videoOnly, stopped, error);
    removeFolder(folder, parts);
    if (made && !joined) ::unlink(temporary.c_str());
    if (stopped) {
        core::info("stopped; %s was not written", output.c_str());
        return 128 + stopped;
    }
    if (!joined) return failure(error + "; " + output + " was not written");
    core::info("recorded %s from %zu segments", output.c_str(), segments.size());
    return 0;
}

namespace {

// Reads every part's tag and checks that they make one span of this show:
// the same format, rate and size, each starting where the one before ends.
// False with one line naming the part at fault.
bool checkParts(const std::vector<std::string>& parts, std::vector<SegmentTag>& tags, std::string& error) {
    const std::string show = showIdentity();
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string name = "the part " + core::printableText(parts[i], 200);
        std::string text;
        uint64_t frames = 0;
        SegmentTag tag;
        if (!probePart(parts[i], text, frames)) {
            error = "--join: " + name + " is no video ffprobe can read (is ffprobe installed?)";
            return false;
        }
        if (!parseSegmentTag(text, tag)) {
            error = "--join: " + name + " does not say which frames of which show it holds; record it with this "
                                        "version's --record --start/--end or --span";
            return false;
        }
        if (tag.show != show) {
            error = "--join: " + name + " comes from another show (its script or archive differ from " +
                    core::timelineScriptPath() + " and " + core::archivePath() + ")";
            return false;
        }
        const uint64_t expected = tag.endFrame - tag.firstFrame;
        if (frames != expected) {
            error = "--join: " + name + " is incomplete: it holds " + std::to_string(frames) + " of its " +
                    std::to_string(expected) + " frames (it was stopped or cut short); record it again";
            return false;
        }
        if (i > 0) {
            const SegmentTag& first = tags.front();
            const SegmentTag& before = tags.back();
            if (tag.format != first.format || tag.fps != first.fps || tag.width != first.width ||
                tag.height != first.height) {
                error = "--join: " + name + " is " + describeSegmentFormat(tag) + ", the first part " +
                        describeSegmentFormat(first) + "; record every part alike";
                return false;
            }
            const std::string range = " (frames " + std::to_string(tag.firstFrame) + " to " +
                                      std::to_string(tag.endFrame - 1) + "; the part before it ends at frame " +
                                      std::to_string(before.endFrame - 1) + ")";
            if (tag.firstFrame < before.firstFrame) {
                error = "--join: " + name + " comes before the part ahead of it" + range +
                        "; give the parts in show order";
                return false;
            }
            if (tag.firstFrame < before.endFrame) {
                error = "--join: " + name + " overlaps the part before it" + range;
                return false;
            }
            if (tag.firstFrame > before.endFrame) {
                error = "--join: " + name + " leaves a gap after the part before it" + range;
                return false;
            }
        }
        tags.push_back(tag);
    }
    return true;
}

}  // namespace

int runJoin() {
    const std::string& output = core::showOptions.joinPaths.front();
    const std::vector<std::string> parts(core::showOptions.joinPaths.begin() + 1, core::showOptions.joinPaths.end());
    std::vector<std::string> entries;
    for (const std::string& part : parts) {
        struct stat info {};
        if (::stat(part.c_str(), &info) != 0 || ::access(part.c_str(), R_OK) != 0) {
            return failure("--join: cannot read the part " + core::printableText(part, 200) + ": " +
                           std::strerror(errno));
        }
        if (!S_ISREG(info.st_mode)) return failure("--join: the part " + core::printableText(part, 200) +
                                                   " is not a file");
        // A line break would end the line in ffmpeg's list of parts and start another.
        entries.push_back(absolutePath(part));
        if (firstControlCharacter(entries.back()) >= 0) {
            return failure("--join: the path of the part " + core::printableText(part, 200) +
                           " holds a control character (a line break?); rename it");
        }
    }
    std::string error;
    std::vector<uint32_t> entryEnds;
    if (!readShow(entryEnds, error)) return failure(error);
    std::vector<SegmentTag> tags;
    if (!checkParts(parts, tags, error)) return failure(error + "; " + output + " was not written");
    VideoFormat format;
    const std::string codec = tags.front().format.substr(tags.front().format.find('/') + 1);
    if (!chooseVideoFormat(output, codec, kDefaultVideoQuality, format, error) ||
        tags.front().format != format.muxer + "/" + codec) {
        return failure("--join: the parts are " + describeSegmentFormat(tags.front()) + "; give the output the "
                       "parts' own file type; " + output + " was not written");
    }
    std::string temporary;
    if (!makeTemporaryOutput(output, temporary, error)) return failure(error + "; " + output + " was not written");
    const StopSignals signals;
    int stopped = 0;
    const uint32_t fps = tags.front().fps;
    const size_t slash = temporary.find_last_of('/');
    const std::string listFolder = slash == std::string::npos ? "." : temporary.substr(0, slash);
    const bool joined = joinParts(output, temporary, listFolder, entries,
                                  static_cast<double>(tags.front().firstFrame) / fps,
                                  tags.back().endFrame - tags.front().firstFrame, fps, true, stopped, error);
    if (!joined) ::unlink(temporary.c_str());
    if (stopped) {
        core::info("stopped; %s was not written", output.c_str());
        return 128 + stopped;
    }
    if (!joined) return failure(error + "; " + output + " was not written");
    core::info("joined %zu parts into %s", parts.size(), output.c_str());
    return 0;
}

bool startWithinShow(std::string& error) {
    const core::ShowOptions& show = core::showOptions;
    if (show.startMs == 0) return true;
    std::vector<uint32_t> entryEnds;
    if (!readShow(entryEnds, error)) return false;
    const uint64_t end = timeline::showEndFrame(entryEnds, show.fps);
    if (firstFrameAtOrAfter(show.startMs, show.fps) < end) return true;
    char length[64];
    std::snprintf(length, sizeof length, "%.3f s", static_cast<double>(timeline::frameTimeMs(end, show.fps)) / 1000.0);
    error = "--start " + std::to_string(show.startMs) + " is at or past the end of the show, which is " + length +
            " long (" + std::to_string(end) + " frames at " + std::to_string(show.fps) + " fps)";
    return false;
}

bool applySpan(std::string& error) {
    core::ShowOptions& show = core::showOptions;
    std::vector<uint32_t> entryEnds;
    if (!readShow(entryEnds, error)) return false;
    const CaptureFrames frames = captureFrames(entryEnds, show.fps, show.startMs, show.endGiven, show.endMs);
    const std::vector<CaptureSegment> spans =
        splitCapture(frames.first, frames.end, show.fps, show.spanCount, show.endGiven ? show.endMs : 0);
    if (show.spanIndex > spans.size()) {
        const uint64_t count = frames.end > frames.first ? frames.end - frames.first : 0;
        error = "--span " + std::to_string(show.spanIndex) + "/" + std::to_string(show.spanCount) +
                ": the show has only " + std::to_string(count) + " frames to record at " + std::to_string(show.fps) +
                " fps; use at most " + std::to_string(count) + " spans";
        return false;
    }
    const CaptureSegment& span = spans[show.spanIndex - 1];
    show.startMs = span.startMs;
    show.endGiven = span.endMs > 0;
    show.endMs = span.endMs;
    core::verbose("span %u of %u: frames %llu to %llu", show.spanIndex, show.spanCount,
                  static_cast<unsigned long long>(span.firstFrame), static_cast<unsigned long long>(span.endFrame - 1));
    return true;
}

}  // namespace app
