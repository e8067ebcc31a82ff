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
#include "app/capture/frame_output.h"
#include "app/loading_screen.h"
#include "app/main_loop.h"
#include "app/preflight.h"
#include "core/progress.h"
#include "core/settings.h"
#include "app/setup_dialog.h"
#include "app/capture/video_record.h"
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
    core::loadProgress = core::kInitialLoadProgress;
    resetFrameOutput();
    resetAuthoring();
    timeline::resetTimeline(timeline::globalTimeline);
    timeline::resetPlayer();
    effects::resetSharedState();
    timeline::resetMusic();
}

static int preflightFailure(const std::string& error) {
    std::fprintf(stderr, "glimmerwake: error: %s\n", error.c_str());
    return 1;
}

int runProgram(int argc, char** argv) {
    resetRunState();
    const int parsed = parseCommandLine(argc, argv);
    if (parsed != kRunTheShow) return parsed;
    if (commandLine.check) return runScriptCheck();
    if (!commandLine.joinPaths.empty()) return runJoin();
    if (commandLine.jobs > 1) return runCaptureJobs(argc, argv);

    // A show with no archive or no script is pointless: say so before any
    // window opens (the dialog may still choose the script, so that comes after it).
    std::string error;
    if (!checkShowArchive(core::archivePath(), error)) return preflightFailure(error);
    if (setupDialogWanted()) runSetupDialog();
    if (core::quitRequested) return 0;
    if (!checkShowScript(timelineScriptPath(), error)) return preflightFailure(error);

    if (commandLine.supersample > 1 && !startSupersample(commandLine.supersample, error)) {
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
    if (!commandLine.framesDir.empty()) {
        setPngFrameFolder(commandLine.framesDir, commandLine.fps, commandLine.overwrite);
        if (!pngFrameSink.open(error)) {
            std::fprintf(stderr, "glimmerwake: error: %s\n", error.c_str());
            shutdownDisplay();
            return 1;
        }
        setFrameSink(&pngFrameSink);
    }
    if (!commandLine.recordPath.empty()) {
        VideoFormat format;  // the command line checked the name, codec and quality
        chooseVideoFormat(commandLine.recordPath, commandLine.videoCodec, commandLine.videoQuality, format, error);
        setVideoRecord(commandLine.recordPath, commandLine.fps, format);
        setVideoSound(!commandLine.videoOnly);
        if (!videoFrameSink.open(error)) {
            std::fprintf(stderr, "glimmerwake: error: %s\n", error.c_str());
            shutdownDisplay();
            return 1;
        }
        setFrameSink(&videoFrameSink);
    }
    installMessagePump();

    loadLoadingTexture();
    timeline::parseTimelineScript(timeline::globalTimeline, timelineScriptPath().c_str());
    if (timeline::lastScriptDiagnostics().limitPassed) {
        // Not a script at all (a device, a binary): nothing to show.
        std::fprintf(stderr, "glimmerwake: error: %s is no timeline script; give one with --script FILE or --show\n",
                     effects::printableScriptWord(timelineScriptPath().c_str(), 200).c_str());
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
