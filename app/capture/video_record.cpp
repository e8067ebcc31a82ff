// --record: every show frame is read back from the offscreen target (RGB, top
// row first) and written to ffmpeg's stdin by the capture's writer thread
// (app/capture/capture_pipeline.h), so feeding ffmpeg overlaps drawing. The music entry
// reaches ffmpeg as an anonymous in-memory file (memfd) it opens as
// /dev/fd/N, so no temporary file exists that a killed run could leave
// behind. ffmpeg is started directly (no shell), so no file name can change
// the command, and in its own process group, so the terminal's Ctrl+C reaches
// only us and we close the video properly. The audio is padded with silence
// and cut where the frames end, so the video ends where the show ends.
#include "app/capture/video_record.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>
#include <thread>

#include "app/capture/capture_jobs.h"
#include "app/capture/capture_pipeline.h"
#include "app/capture/child_process.h"
#include "app/capture/capture_progress.h"
#include "app/capture/capture_stop.h"
#include "app/capture/output_file.h"
#include "app/capture/segment_tag.h"
#include "app/capture/supersample.h"
#include "core/diagnostics.h"
#include "core/settings.h"
#include "core/show_options.h"
#include "assets/fetch.h"
#include "platform/audio_stream.h"
#include "platform/display.h"
#include "platform/quiet_thread.h"
#include "timeline/player.h"
#include "timeline/registry.h"

namespace app {

namespace {

using Clock = std::chrono::steady_clock;

// The encoders the installed ffmpeg has, asked for on a thread of its own
// while the show loads (starting ffmpeg to ask takes about a tenth of a
// second); the answer is needed when the first frame is ready.
struct EncoderProbe {
    std::thread thread;
    std::set<std::string> names;

    EncoderProbe() = default;
    EncoderProbe(EncoderProbe&&) = default;
    EncoderProbe& operator=(EncoderProbe&& other) noexcept {
        wait();
        thread = std::move(other.thread);
        names = std::move(other.names);
        return *this;
    }
    ~EncoderProbe() { wait(); }
    void wait() {
        if (thread.joinable()) thread.join();
    }
};

struct VideoRecord {
    std::string outputPath;
    uint32_t fps = 30;
    VideoFormat format;
    std::string ffmpeg;  // full path, found by open
    int musicFd = -1;    // memfd holding the music entry
    pid_t process = -1;
    int pipe = -1;  // ffmpeg's stdin
    bool sound = true;   // false: --video-only
    bool sigpipeSaved = false;
    struct sigaction oldSigpipe {};
    uint64_t frames = 0;
    // What was at the output path before, so a failure removes only our file.
    bool existedBefore = false;
    struct stat before {};
    CaptureProgress progress;
    EncoderProbe encoders;
};

VideoRecord record;

double secondsNow() { return std::chrono::duration<double>(Clock::now().time_since_epoch()).count(); }

// Puts the music entry in a memfd for ffmpeg; -1 (after a warning) when the
// video is to have no sound.
int musicFile() {
    const char* name = core::appSettings.musicFileName;
    if (name[0] == '\0') {
        core::warn("no music: the script has no MUSIC line; the video has no sound");
        return -1;
    }
    uint32_t size = 0;
    std::string why;
    uint8_t* data = assets::fetchAsset(name, size, why);
    if (!data) {
        core::warn("music '%s': %s; the video has no sound", name, why.c_str());
        return -1;
    }
    // ffmpeg would give up on the whole video over bytes it cannot decode.
    std::string error;
    platform::AudioStream* probe = platform::openAudioStream(data, size, error);
    platform::closeAudioStream(probe);
    if (!probe) {
        std::free(data);
        core::warn("music '%s' cannot be decoded (%s); the video has no sound", name, error.c_str());
        return -1;
    }
    // Above the descriptors ffmpeg gets, so the dup to kMusicFd always copies.
    int fd = memfd_create("glimmerwake-music", MFD_CLOEXEC);
    if (fd >= 0 && fd <= kMusicFd) {
        const int high = fcntl(fd, F_DUPFD_CLOEXEC, 10);
        ::close(fd);
        fd = high;
    }
    bool written = fd >= 0;
    for (uint32_t done = 0; written && done < size;) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) written = false;
        else done += static_cast<uint32_t>(n);
    }
    const int savedErrno = errno;
    std::free(data);
    if (!written) {
        if (fd >= 0) ::close(fd);
        core::warn("cannot hold the music for ffmpeg (%s); the video has no sound", std::strerror(savedErrno));
        return -1;
    }
    return fd;
}

void closeMusicFile() {
    if (record.musicFd >= 0) ::close(record.musicFd);
    record.musicFd = -1;
}

void restoreSigpipe() {
    if (record.sigpipeSaved) sigaction(SIGPIPE, &record.oldSigpipe, nullptr);
    record.sigpipeSaved = false;
}

// The encoders this ffmpeg has; empty when it cannot say (ffmpeg itself will
// then say what is wrong when it runs).
std::set<std::string> ffmpegEncoders() {
    std::set<std::string> names;
    std::string text;
    if (!programOutput({record.ffmpeg, "-hide_banner", "-loglevel", "quiet", "-encoders"}, text)) return names;
    // " V....D libx264   description": the second word after the flags.
    std::istringstream lines(text);
    std::string line;
    bool listing = false;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string flags, name;
        words >> flags >> name;
        if (flags == "------") listing = true;
        else if (listing && !name.empty()) names.insert(name);
    }
    return names;
}

// What the video holds, for its tag: the frames from the first one drawn to
// where the show (or --end) stops, at this rate, size and format.
SegmentTag videoTag(uint64_t firstFrame, uint32_t width, uint32_t height) {
    SegmentTag tag;
    tag.show = showIdentity();
    tag.firstFrame = firstFrame;
    tag.endFrame = captureFrames(expectedFrameCount(record.fps), record.fps, core::showOptions.startMs,
                                 core::showOptions.endGiven, core::showOptions.endMs)
                       .end;
    tag.fps = record.fps;
    tag.width = width;
    tag.height = height;
    tag.format = record.format.muxer + "/" + record.format.videoCodec;
    return tag;
}

// Whether ffmpeg has the encoders the format needs; an ffmpeg that cannot say
// will itself say what is wrong when it runs.
bool checkEncoders(std::string& error) {
    record.encoders.wait();
    const std::set<std::string>& encoders = record.encoders.names;
    if (encoders.empty()) return true;
    for (const std::string& encoder : {record.format.videoEncoder, record.format.audioEncoder}) {
        if (!encoders.count(encoder)) {
            error = "the installed ffmpeg has no " + encoder + " encoder, which " + record.format.muxer +
                    " output with " + record.format.videoCodec + " needs; choose another file type (" +
                    videoFormatSummary() + ") or --video-codec";
            return false;
        }
    }
    return true;
}

bool startFfmpeg(uint64_t firstFrame, uint32_t width, uint32_t height, std::string& error) {
    if (!checkEncoders(error)) return false;
    record.musicFd = record.sound ? musicFile() : -1;
    const std::string musicPath = record.musicFd >= 0 ? "/dev/fd/" + std::to_string(kMusicFd) : "";
    const SegmentTag tag = videoTag(firstFrame, width, height);
    const unsigned threads =
        encoderThreadsFor(record.format, platform::rendererIsSoftware(), std::thread::hardware_concurrency());
    const std::vector<std::string> args =
        ffmpegArguments(record.ffmpeg, width, height, record.fps, musicPath, record.outputPath, record.format,
                        formatSegmentTag(tag), tag.endFrame > firstFrame ? tag.endFrame - firstFrame : 0, threads);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        error = std::string("cannot make a pipe to ffmpeg: ") + std::strerror(errno);
        closeMusicFile();
        return false;
    }
    // A link at the name is replaced, as a join replaces it, never written through.
    removeLinkAt(record.outputPath);
    const bool started = spawnProgram(args, fds[0], record.musicFd, record.process, error);
    ::close(fds[0]);
    closeMusicFile();  // ffmpeg holds its own copy
    if (!started) {
        ::close(fds[1]);
        return false;
    }
    record.pipe = fds[1];
    setCaptureChild(record.process);
    setUnfinishedFile(record.outputPath);
    // A dead ffmpeg must show up as a write error here, not end the program.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    record.sigpipeSaved = sigaction(SIGPIPE, &ignore, &record.oldSigpipe) == 0;
    core::verbose("record: %s started for %ux%u at %u fps, %s in %s%s%s", record.ffmpeg.c_str(), width, height,
                  record.fps, record.format.videoCodec.c_str(), record.format.muxer.c_str(),
                  musicPath.empty() ? ", no sound" : "",
                  threads ? (", " + std::to_string(threads) + " encoder thread" + (threads > 1 ? "s" : "")).c_str()
                          : "");
    return true;
}

// Closes ffmpeg's stdin and waits for it to finish the file.
int finishFfmpeg() {
    if (record.pipe >= 0) ::close(record.pipe);
    record.pipe = -1;
    int status = 0;
    if (record.process > 0) status = waitForProcess(record.process);
    record.process = -1;
    setCaptureChild(-1);
    restoreSigpipe();
    return status;
}

// A segment of --jobs whose parent has died (and sent it SIGTERM): the
// parent's process id comes in kSegmentParentVariable.
bool orphanedSegment() {
    const char* parent = std::getenv(kSegmentParentVariable);
    return parent && std::strtol(parent, nullptr, 10) != static_cast<long>(::getppid());
}

// Removes the output after a failure, unless it is still the file that was
// there before (ffmpeg never got to it).
std::string removeUnfinishedOutput() {
    setUnfinishedFile("");
    struct stat now {};
    if (::lstat(record.outputPath.c_str(), &now) != 0 || !S_ISREG(now.st_mode)) return "";
    const bool untouched = record.existedBefore && now.st_ino == record.before.st_ino &&
                           now.st_dev == record.before.st_dev && now.st_size == record.before.st_size &&
                           now.st_mtim.tv_sec == record.before.st_mtim.tv_sec &&
                           now.st_mtim.tv_nsec == record.before.st_mtim.tv_nsec;
    if (untouched || ::unlink(record.outputPath.c_str()) != 0) return "";
    return "; removed the unfinished " + record.outputPath;
}

void printProgress(const std::string& text) {
    if (core::runOptions.verbosity < 1 || text.empty()) return;
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}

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
    // lstat: a link at the name is replaced, so it is not "the file that was there".
    record.existedBefore = ::lstat(record.outputPath.c_str(), &record.before) == 0;
    if (record.existedBefore && S_ISDIR(record.before.st_mode)) {
        error = "cannot write " + record.outputPath + ": it is a folder";
        return false;
    }
    record.encoders.thread = platform::startQuietThread([] { record.encoders.names = ffmpegEncoders(); });
    record.frames = 0;
    installCaptureSignals();
    return true;
}

// On the writer thread: one frame into ffmpeg's stdin. The reason on failure
// is the write's own; failVideo says the rest once the thread has stopped.
bool writeToFfmpeg(uint64_t, const std::vector<uint8_t>& rgb, uint32_t, uint32_t, std::string& error) {
    const uint8_t* bytes = rgb.data();
    size_t left = rgb.size();
    while (left > 0) {
        const ssize_t n = ::write(record.pipe, bytes, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = std::strerror(n == 0 ? EPIPE : errno);
            return false;
        }
        bytes += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

// After a failed write (the writing has stopped): ends ffmpeg, removes its file.
std::string failVideo(const std::string& writeError) {
    printProgress(record.progress.breakLine());
    const int status = finishFfmpeg();
    return "ffmpeg stopped taking frames (" + writeError + ", ffmpeg " + describeExitStatus(status) + "); " +
           record.outputPath + " was not finished" + removeUnfinishedOutput();
}

bool writeVideoFrame(uint64_t frameNumber, std::string& error) {
    if (record.process < 0) {
        record.progress.start("record", expectedFrameCount(record.fps), record.fps, ::isatty(STDERR_FILENO) != 0,
                              secondsNow());
        uint32_t width = 0, height = 0;
        showFrameSize(width, height);
        if (!startFfmpeg(frameNumber, width, height, error)) return false;
        startCapturePipeline(writeToFfmpeg);
    }
    std::string writeError;
    const bool queued = queueShowFrame(frameNumber, writeError);
    record.frames = capturedFramesWritten();
    if (!queued) {
        error = failVideo(writeError);
        return false;
    }
    printProgress(record.progress.update(record.frames, secondsNow()));
    return true;
}

void closeVideo() {
    record.encoders.wait();
    if (record.process < 0 && record.frames == 0) {
        if (captureStopSignal()) {
            core::info("stopped before the first frame; %s was not written", record.outputPath.c_str());
        } else if (!frameOutputFailed()) {
            reportFrameOutputFailure("the show drew no frames, so " + record.outputPath + " was not written");
        }
    } else if (record.process > 0) {
        std::string writeError;
        if (!finishCapturePipeline(writeError)) {
            record.frames = capturedFramesWritten();
            reportFrameOutputFailure(failVideo(writeError));
            printProgress(record.progress.breakLine());
            closeMusicFile();
            restoreSigpipe();
            restoreCaptureSignals();
            return;
        }
        record.frames = capturedFramesWritten();
        const int status = finishFfmpeg();
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
            setUnfinishedFile("");
            printProgress(record.progress.finish(record.frames, secondsNow()));
            if (captureStopSignal()) {
                core::info("stopped at %s; %s is complete",
                           formatDuration(static_cast<double>(record.frames) / record.fps).c_str(),
                           record.outputPath.c_str());
            } else {
                core::info("recorded %s", record.outputPath.c_str());
            }
        } else {
            printProgress(record.progress.breakLine());
            reportFrameOutputFailure("ffmpeg failed (" + describeExitStatus(status) + "); " + record.outputPath +
                                     " is not usable" + removeUnfinishedOutput());
        }
    }
    printProgress(record.progress.breakLine());
    closeMusicFile();
    restoreSigpipe();
    restoreCaptureSignals();
    if (orphanedSegment()) {
        // Nobody is left to join or remove the part: it goes, with its folder once empty.
        ::unlink(record.outputPath.c_str());
        const size_t slash = record.outputPath.find_last_of('/');
        if (slash != std::string::npos && slash > 0) ::rmdir(record.outputPath.substr(0, slash).c_str());
        core::info("the --jobs run this segment was part of has gone; removed %s", record.outputPath.c_str());
    }
}

}  // namespace

const FrameSink videoFrameSink = {"video", openVideo, writeVideoFrame, closeVideo};

void setVideoRecord(const std::string& outputPath, uint32_t fps, const VideoFormat& format) {
    record.encoders.wait();
    record = VideoRecord{};
    record.outputPath = outputPath;
    record.fps = fps ? fps : 1;
    record.format = format;
}

void setVideoSound(bool sound) { record.sound = sound; }

int musicForFfmpeg() { return musicFile(); }

std::string secondsText(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", seconds);
    return text;
}

// --start: the video's first frame is this far into the show, and so is its sound.
static double videoAudioStartSeconds = 0.0;
void setVideoAudioStart(double seconds) { videoAudioStartSeconds = seconds; }

std::vector<std::string> ffmpegArguments(const std::string& ffmpeg, uint32_t width, uint32_t height, uint32_t fps,
                                         const std::string& musicPath, const std::string& outputPath,
                                         const VideoFormat& format, const std::string& segmentTag,
                                         uint64_t frameCount, unsigned encoderThreads) {
    // "file:" keeps a name that starts with '-' or holds a ':' a plain file name.
    // -xerror: an error writing the file (a full disk) must fail ffmpeg, not
    // only be printed while it exits 0 with a file that lacks its index.
    std::vector<std::string> args = {ffmpeg,      "-hide_banner", "-loglevel", "error",
                                     "-nostats",  "-xerror",      "-y",           "-f",        "rawvideo",
                                     "-pixel_format", "rgb24",    "-video_size",
                                     std::to_string(width) + "x" + std::to_string(height),
                                     "-framerate", std::to_string(fps), "-i", "pipe:0"};
    const bool sound = !musicPath.empty();
    if (sound && videoAudioStartSeconds > 0.0) args.insert(args.end(), {"-ss", secondsText(videoAudioStartSeconds)});
    if (sound) args.insert(args.end(), {"-i", "file:" + musicPath});
    args.insert(args.end(), {"-map", "0:v"});
    if (sound) args.insert(args.end(), {"-map", "1:a"});
    // Subsampled chroma needs even sizes: pad an odd one with a black row or column.
    if ((width % 2 || height % 2) && format.videoCodec != "ffv1")
        args.insert(args.end(), {"-vf", "pad=" + std::to_string(width + width % 2) + ":" +
                                            std::to_string(height + height % 2)});
    args.insert(args.end(), {"-c:v", format.videoEncoder});
    args.insert(args.end(), format.videoArguments.begin(), format.videoArguments.end());
    if (encoderThreads > 0) args.insert(args.end(), {"-threads", std::to_string(encoderThreads)});
    // Silence after a short music, and the end of the frames ends the file.
    if (sound) {
        args.insert(args.end(), {"-c:a", format.audioEncoder});
        args.insert(args.end(), format.audioArguments.begin(), format.audioArguments.end());
        args.insert(args.end(), {"-af", "apad", "-shortest"});
        // -shortest alone ends the sound on an audio frame after the last
        // picture (a tenth of a second with FLAC): cut it where the frames end.
        if (frameCount > 0) args.insert(args.end(), {"-t", secondsText(static_cast<double>(frameCount) / fps)});
    }
    if (!segmentTag.empty()) args.insert(args.end(), {"-metadata", std::string(kSegmentTagKey) + "=" + segmentTag});
    args.insert(args.end(), format.muxerArguments.begin(), format.muxerArguments.end());
    args.insert(args.end(), {"-f", format.muxer, "file:" + outputPath});
    return args;
}

uint64_t expectedFrameCount(uint32_t fps) { return timeline::showEndFrame(timeline::globalTimeline, fps); }

}  // namespace app
