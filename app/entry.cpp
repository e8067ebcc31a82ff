// The program's entry: command line, setup dialog, window, loading screen,
// script, message loop, exit path.
#include "app/entry.h"

#include <cstdio>
#include <string>

#include "app/authoring/authoring.h"
#include "app/capture/capture_jobs.h"
#include "app/authoring/check.h"
#include "app/command_line.h"
#include "app/display_window.h"
#include "app/frame_statistics.h"
#include "app/capture/frame_sink.h"
#include "app/capture/png_frames.h"
#include "app/capture/supersample.h"
#include "app/loading_screen.h"
#include "app/main_loop.h"
#include "app/preflight.h"
#include "core/progress.h"
#include "core/settings.h"
#include "core/show_options.h"
#include "core/text.h"
#include "app/setup_dialog.h"
#include "app/capture/video_record.h"
#include "assets/fetch.h"
#include "platform/display.h"
#include "timeline/music.h"
#include "timeline/player.h"
#include "timeline/registry.h"
#include "timeline/script_parser.h"
#include "effects/script_stream.h"
#include "effects/shared_state.h"

namespace app {

// Everything a run starts from, so the entry can also run more than once in
// one process (the tests do).
static void resetRunState() {
    core::resetAppSettings();
    commandLine = CommandLine{};
    core::showOptions = core::ShowOptions{};
    core::loadProgress = core::kInitialLoadProgress;
    resetFrameOutput();
    resetFrameStatistics();
    resetAuthoring();
    setVideoAudioStart(0.0);
    timeline::resetTimeline(timeline::globalTimeline);
    timeline::resetPlayer();
    effects::resetSharedState();
    timeline::resetMusic();
}

static int preflightFailure(const std::string& error) {
    std::fprintf(stderr, "glimmerwake: error: %s\n", error.c_str());
    return 1;
}

// --start past the show's end is a usage error (2); --span picks its
// span's --start/--end (1 when it cannot). 0 when the run goes on.
static int settleSpan() {
    std::string error;
    if (!startWithinShow(error)) {
        std::fprintf(stderr, "glimmerwake: error: %s; run with --help\n", error.c_str());
        return 2;
    }
    if (core::showOptions.spanCount > 0 && !applySpan(error)) return preflightFailure(error);
    return 0;
}

int runProgram(int argc, char** argv) {
    resetRunState();
    const int parsed = parseCommandLine(argc, argv);
    if (parsed != kRunTheShow) return parsed;
    assets::restartAssetFetching(commandLine.check || core::fixedClockOutput());
    std::string error;
    if (!checkLooseFiles(error)) return preflightFailure(error);
    if (commandLine.check) return runScriptCheck();
    // A show with no archive or no script is pointless: say so before any
    // window opens (the dialog may still choose the script, so that comes after it).
    if (!core::showOptions.joinPaths.empty() || core::showOptions.jobs > 1) {
        // Segments and joins run no dialog and need the show's script too.
        if (!preflightShow(core::archivePath(), core::timelineScriptPath(), error)) return preflightFailure(error);
        if (!core::showOptions.joinPaths.empty()) return runJoin();
        if (const int status = settleSpan()) return status;
        return runCaptureJobs(argc, argv);
    }
    if (!checkShowArchive(core::archivePath(), error)) return preflightFailure(error);
    if (setupDialogWanted()) runSetupDialog();
    if (core::quitRequested) return 0;
    if (!checkShowScript(core::timelineScriptPath(), error)) return preflightFailure(error);
    if (const int status = settleSpan()) return status;

    if (core::showOptions.supersample > 1 && !startSupersample(core::showOptions.supersample, error)) {
        std::fprintf(stderr, "glimmerwake: error: %s\n", error.c_str());
        return 1;
    }
    if (!createDisplayWindow(kWindowTitle, core::appSettings.fullScreen, commandLine.headless, error)) {
        if (commandLine.headless) {
            std::fprintf(stderr, "glimmerwake: error: no headless GL context: %s\n", error.c_str());
            std::fprintf(stderr, "glimmerwake: headless runs need Mesa's EGL (libegl1-mesa, libgl1-mesa-dri)\n");
        } else {
            std::fprintf(stderr, "glimmerwake: error: cannot open the show's window: %s\n", error.c_str());
            std::fprintf(stderr,
                         "glimmerwake: to play without a display, run with --headless, "
                         "or render the show with --frames DIR or --record FILE.mp4\n");
        }
        return -1;
    }
    // The frames folder or the video opens once the show has loaded (runStartup).
    if (!core::showOptions.framesDir.empty())
        setPngFrameFolder(core::showOptions.framesDir, core::showOptions.fps, core::showOptions.overwrite);
    if (!core::showOptions.recordPath.empty()) {
        VideoFormat format;  // the command line checked the name, codec and quality
        chooseVideoFormat(core::showOptions.recordPath, core::showOptions.videoCodec, core::showOptions.videoQuality,
                          format, error);
        setVideoRecord(core::showOptions.recordPath, core::showOptions.fps, format);
        setVideoSound(!core::showOptions.videoOnly);
    }
    installMessagePump();

    loadLoadingTexture();
    timeline::parseTimelineScript(timeline::globalTimeline, core::timelineScriptPath().c_str());
    if (timeline::lastScriptDiagnostics().limitPassed) {
        // Not a script at all (a device, a binary): nothing to show.
        std::fprintf(stderr, "glimmerwake: error: %s is no timeline script; give one with --script FILE or --show\n",
                     core::printableText(core::timelineScriptPath().c_str(), 200).c_str());
        shutdownDisplay();
        return 1;
    }

    // The window is up: paint it at once, then loop.
    platform::DisplayEvent paint;
    mainWindowProc(paint);
    runMessageLoop();
    return exitProgram(timeline::globalTimeline, timeline::musicStream);
}

}  // namespace app
