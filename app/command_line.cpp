/*
 * Turns the program's arguments, plus an optional TOML file of options, into the run's settings.
 * parseCommandLine first parses the command line alone, which answers --help and --version and
 * finds the file. It then loads the file through the config_file functions. Next it parses the
 * file's arguments followed by the command line's in a fresh Parse, again and again, until the
 * cross-option checks pass or a usage error remains. Each Parse binds its CLI11 options to its own
 * ParsedOptions, CommandLine and ShowOptions, and only the final merged parse reaches
 * applyOptions, commandLine and core::showOptions. The checks throw CLI::ValidationError("--name",
 * ...), whose "--name: " prefix configFault reads.
 */
#include "app/command_line.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <vector>

#include "app/capture/capture_format.h"
#include "app/config_file.h"
#include "core/settings.h"
#include "core/show_options.h"
#include "version/version.h"

namespace app {

// Filled only when parseCommandLine returns kRunTheShow, by copying the merged parse's
// CommandLine; until then it holds the defaults, which setupDialogWanted reads.
CommandLine commandLine;

namespace {

// "WxH" with both numbers from 1 to 16384 (the offscreen target's limit on most GL).
bool parseResolution(const std::string& text, uint32_t& width, uint32_t& height) {
    unsigned w = 0, h = 0;
    char extra = 0;
    // The %5u widths cap each number at five digits and the trailing %c catches anything after the
    // height: "800x600" gives 2 conversions and passes, "800x600p" gives 3 and fails, and
    // "123456x1" stops after 12345 because '6' is not the 'x', giving 1.
    if (std::sscanf(text.c_str(), "%5ux%5u%c", &w, &h, &extra) != 2) return false;
    // %u also accepts a sign or leading blanks, so " +800x600" would get through sscanf; only
    // digits and 'x' are allowed here.
    if (text.find_first_not_of("0123456789x") != std::string::npos) return false;
    if (w < 1 || h < 1 || w > 16384 || h > 16384) return false;
    // The outputs are written only on success, so a refused text leaves the caller's values, here
    // the settings, as they were.
    width = w;
    height = h;
    return true;
}

// Everything the options fill in before it is copied to the run records.
struct ParsedOptions {
    // Strings stay empty and flags false when their option is not given; applyOptions tests
    // exactly that, or cli.count, so that a missing option leaves the settings' own values alone.
    std::string dataDir;
    std::string assetsDir;
    // Kept as text: parsed into width and height once to validate in checkOptions and again in
    // applyOptions to store.
    std::string resolution;
    bool windowed = false;
    bool fullscreen = false;
    // The show name, turned into a script file name in applyOptions.
    std::string show;
    std::string quality;
    std::string archivePassword;
    bool mute = false;
    bool quiet = false;
    bool verbose = false;
    bool noVsync = false;
    bool saveConfig = false;
    std::string configPath;
};

// Authoring options: where the show starts and ends, looping, reloading, checking.
void addAuthoringOptions(CLI::App& cli, CommandLine& line, core::ShowOptions& show) {
    // --start and --end write straight into ShowOptions; --end's range sits one above --start's,
    // so the latest allowed start still leaves a later end, which checkAuthoringOptions requires.
    cli.add_option("--start", show.startMs,
                   "Begin the show at this time in ms (the state is re-simulated from 0; files keep their frame numbers)")
        ->type_name("MS")
        ->check(CLI::Range(0u, 209000u));
    cli.add_option("--end", show.endMs, "Stop before this time in ms (no frame at or after it)")
        ->type_name("MS")
        ->check(CLI::Range(1u, 209001u));
    cli.add_flag("--loop", show.loop, "Play --start..--end (or the whole show) again and again (window only)");
    cli.add_flag("--watch", show.watch,
                 "Reload the script, data.dat or the --assets files when they change on disk, at the same show time");
    // --check lands in CommandLine, the shell's record, and applyOptions makes it skip the setup
    // dialog.
    cli.add_flag("--check", line.check,
                 "Check the script and the archive without opening a window: runs the show's stepping and prints "
                 "FILE:LINE: severity: message per finding, then a summary; exit 1 when there is an error");
    cli.add_flag("--strict", show.checkStrict, "With --check: warnings count as errors (exit 1)");
    // --format only sets checkJson: "json" turns it on, "text" leaves it off, and IsMember refuses
    // any other word before the function runs.
    cli.add_option_function<std::string>(
           "--format", [&show](const std::string& format) { show.checkJson = format == "json"; },
           "With --check: text (default) or json (one object per finding and line: file, line, column, severity, "
           "message, entry, time_ms)")
        ->type_name("FORMAT")
        ->check(CLI::IsMember({"text", "json"}));
}

// Declared ahead because addOptions calls them and they are defined further down.
void addCaptureOptions(CLI::App& cli, core::ShowOptions& show);
void addSegmentOptions(CLI::App& cli, core::ShowOptions& show);

// The option table. New options go here, and their effect in applyOptions.
void addOptions(CLI::App& cli, ParsedOptions& parsed, CommandLine& line, core::ShowOptions& show) {
    // CLI11 reports --version as CLI::CallForVersion, which parseCommandLine catches and answers
    // with the same version line on stdout.
    cli.set_version_flag("--version", version::versionLine("glimmerwake"),
                         "Print the version and the commit it was built from, and exit");
    cli.add_option("--data-dir", parsed.dataDir, "Folder holding data.dat and the scripts (default: working directory)")
        ->type_name("DIR");
    // Only stored here; checkOptions refuses it given empty, and applyOptions copies it to
    // runOptions only when it was given.
    cli.add_option("--assets", parsed.assetsDir,
                   "Folder of loose files laid out as the archive's entries (DIR/data/x.jpg for data\\x.jpg): an "
                   "entry found there is read from the file, the rest from data.dat; --watch reloads a changed file")
        ->type_name("DIR");
    cli.add_flag("--no-dialog", line.noDialog, "Skip the setup dialog and play with the defaults and options");
    cli.add_option("--resolution", parsed.resolution, "Show size in pixels, e.g. 800x600 (default 640x480)")
        ->type_name("WxH");
    // --windowed and --fullscreen exclude each other, so at most one is true; applyOptions chooses
    // by fullscreen.
    CLI::Option* windowed = cli.add_flag("--windowed", parsed.windowed, "Play in a window");
    CLI::Option* fullscreen =
        cli.add_flag("--fullscreen", parsed.fullscreen, "Play full screen, without a display-mode change (default)");
    windowed->excludes(fullscreen);
    // --show picks a shipped script by name and --script a file path, so the two exclude each
    // other; the path stays in ShowOptions.
    CLI::Option* showChoice =
        cli.add_option("--show", parsed.show, "Demo version: original (original.dat) or remix (remix.dat)")
            ->check(CLI::IsMember({"original", "remix"}));
    CLI::Option* script =
        cli.add_option("--script", show.scriptPath, "Play this timeline script file instead")->type_name("FILE");
    showChoice->excludes(script);
    cli.add_option("--quality", parsed.quality, "Texture quality: high, medium or low (default high)")
        ->check(CLI::IsMember({"high", "medium", "low"}));
    // envname lets the environment variable fill the option when the command line leaves it out;
    // configTextToSave never writes this option to the file.
    cli.add_option("--archive-password", parsed.archivePassword,
                   "Password of the archive (also GLIMMERWAKE_ARCHIVE_PASSWORD; default: the shipped one)")
        ->type_name("PW")
        ->envname("GLIMMERWAKE_ARCHIVE_PASSWORD");
    cli.add_flag("--mute", parsed.mute, "No sound; the show runs on the wall clock");
    cli.add_flag("--headless", line.headless, "No window: render with an EGL surfaceless context (implies --no-dialog)");
    // --frames and --record exclude each other; applyOptions turns headless on for either, and
    // both run on the --fps clock.
    CLI::Option* frames =
        cli.add_option("--frames", show.framesDir,
                           "Write every show frame as DIR/NNNNNN.png, on a fixed clock, without a window; Ctrl+C "
                           "finishes the frame in hand (exit 130), a second one stops at once")
            ->type_name("DIR");
    cli.add_option("--record", show.recordPath,
                   "Render the show to a video with its music, on a fixed clock, without a window (needs ffmpeg); "
                   "the name chooses the format: " + videoFormatSummary() + "; Ctrl+C closes the video properly "
                   "(exit 130)")
        ->type_name("FILE")
        ->excludes(frames);
    // Besides --frames and --record, checkOptions also accepts --fps with --check and --join and
    // refuses it on a plain windowed run.
    cli.add_option("--fps", show.fps, "Frames per second of the fixed clock (default 30)")
        ->type_name("N")
        ->check(CLI::Range(1, 1000));
    cli.add_flag("--benchmark", line.benchmark, "Print frame-time statistics (median, p95, max, fps) at the end");
    // -q and -v exclude each other; applyOptions maps them to verbosity 0 and 2 and otherwise
    // leaves the verbosity as it is.
    CLI::Option* quiet = cli.add_flag("-q,--quiet", parsed.quiet,
                                      "Fewer diagnostics on stderr; with --check, the findings only (no summary)");
    CLI::Option* loud = cli.add_flag("-v,--verbose", parsed.verbose, "More diagnostics on stderr");
    quiet->excludes(loud);
    // Every long name added through these groups is also a config-file key unless it is marked
    // configurable(false).
    addAuthoringOptions(cli, line, show);
    addCaptureOptions(cli, show);
    addSegmentOptions(cli, show);
}

// Runs after checkOptions in Parse::run. endGiven records whether --end was given at all, which
// the stored value cannot tell; with it, --start 5000 --end 5000 fails because no frame lies in
// between. --loop and --watch need a window, so they fail with --frames or --record, and --check
// refuses every option that picks or repeats a part of the show.
void checkAuthoringOptions(const CLI::App& cli, CommandLine& line, core::ShowOptions& show) {
    show.endGiven = cli.count("--end") > 0;
    if (show.endGiven && show.endMs <= show.startMs) {
        throw CLI::ValidationError("--end", "must be later than --start");
    }
    const bool toFiles = !show.framesDir.empty() || !show.recordPath.empty();
    if (show.loop && toFiles) throw CLI::ValidationError("--loop", "only applies to playing in a window");
    if (show.watch && toFiles) throw CLI::ValidationError("--watch", "only applies to playing in a window");
    // The message names --strict when it was given, else --format, so it points at an option the
    // user typed.
    if ((cli.count("--strict") > 0 || cli.count("--format") > 0) && !line.check)
        throw CLI::ValidationError(cli.count("--strict") > 0 ? "--strict" : "--format", "only applies to --check");
    if (line.check && (toFiles || show.loop || show.watch || cli.count("--start") > 0 || show.endGiven)) {
        throw CLI::ValidationError("--check", "reads the script and archive only; it takes no playing options");
    }
}

// The window and the config file: options that only change how the show is
// presented or where options come from.
void addWindowOptions(CLI::App& cli, ParsedOptions& parsed) {
    cli.add_flag("--no-vsync", parsed.noVsync, "Present frames without waiting for the display's refresh");
    // configurable(false) keeps --config and --save-config out of configKeys, so a file can
    // neither point at another file nor ask to be saved.
    cli.add_option("--config", parsed.configPath, "Read options from this TOML file (default: read when present)")
        ->type_name("FILE")
        ->configurable(false);
    cli.add_flag("--save-config", parsed.saveConfig,
                 "Write the options given (not the password) to the --config file, or the default one, and exit")
        ->configurable(false);
}

// The capture's own options (--frames, --record).
void addCaptureOptions(CLI::App& cli, core::ShowOptions& show) {
    // Only stored; checkCaptureOptions refuses it without --frames.
    cli.add_flag("--overwrite", show.overwrite, "With --frames: replace the numbered frames already in DIR");
    // The codec names come from videoCodecNames; whether the codec suits the file type is judged
    // by chooseVideoFormat in checkCaptureOptions.
    cli.add_option("--video-codec", show.videoCodec,
                   "With --record: video codec instead of the file type's own (h264, ffv1, vp9, prores)")
        ->type_name("NAME")
        ->check(CLI::IsMember(videoCodecNames()));
    // No range here: the allowed quality depends on the codec, so chooseVideoFormat judges it in
    // checkCaptureOptions.
    cli.add_option("--video-quality", show.videoQuality,
                   "With --record: lower is better (H.264 CRF 0-51, default 20; VP9 CRF 0-63, default 31; "
                   "ProRes qscale 1-31; FFV1 is lossless)")
        ->type_name("N");
    cli.add_option("--supersample", show.supersample,
                   "With --frames or --record: draw at N times the size (2-4) and scale each frame down")
        ->type_name("N")
        ->check(CLI::Range(2, 4));
}

// Capture in segments: --jobs, --video-only, --join.
void addSegmentOptions(CLI::App& cli, core::ShowOptions& show) {
    // checkSegmentOptions allows --jobs only with --record and refuses --span alongside a --jobs
    // above 1.
    cli.add_option("--jobs", show.jobs,
                   "With --record: render N spans of the show side by side as separate processes and join them "
                   "without re-encoding (the same frames as one run; default 1)")
        ->type_name("N")
        ->check(CLI::Range(1, 64));
    cli.add_flag("--video-only", show.videoOnly,
                 "With --record: no sound track (a segment made with --start/--end, for --join)");
    // Read as text; parseSpan turns it into spanIndex and spanCount during checkSegmentOptions.
    cli.add_option("--span", show.span,
                   "With --record: record only the K-th of N equal frame-aligned spans of the show (or of "
                   "--start..--end), as one job of a batch; --join puts the N files together")
        ->type_name("K/N");
    // expected(1, -1) takes OUT and any number of parts here; parts whose names start with '-'
    // come instead through moreJoinPaths from after "--". checkSegmentOptions then requires at
    // least two names in all.
    cli.add_option("--join", show.joinPaths,
                   "Join parts recorded with --record --span, or --start/--end, in show order into OUT without "
                   "re-encoding, adding the show's music once; the parts must be of this show, alike and "
                   "back to back (names starting with '-' go after --)")
        ->type_name("OUT PART")
        ->expected(1, -1);
}

// "K/N" with 1 <= K <= N <= 10000.
bool parseSpan(const std::string& text, uint32_t& index, uint32_t& count) {
    unsigned k = 0, n = 0;
    char extra = 0;
    // The character test runs first, so a sign or blank that %u would take fails; %5u caps each
    // number at five digits and %c catches trailing text. "2/8" gives index 2 and count 8, "9/8"
    // fails because K exceeds N, and "0/8" because K starts at 1.
    if (text.find_first_not_of("0123456789/") != std::string::npos ||
        std::sscanf(text.c_str(), "%5u/%5u%c", &k, &n, &extra) != 2)
        return false;
    if (k < 1 || n < 1 || k > n || n > 10000) return false;
    // Written only on success.
    index = k;
    count = n;
    return true;
}

// Throws a usage error for a segment option that cannot apply.
void checkSegmentOptions(const CLI::App& cli, const CommandLine& line, core::ShowOptions& show) {
    // cli.count tells a given option from a default one, so --jobs 1 without --record still fails.
    if (cli.count("--jobs") > 0 && show.recordPath.empty()) throw CLI::ValidationError("--jobs", "only applies to --record");
    if (show.videoOnly && show.recordPath.empty()) throw CLI::ValidationError("--video-only", "only applies to --record");
    if (cli.count("--span") > 0) {
        // Writes spanIndex and spanCount straight into the ShowOptions on success.
        if (!parseSpan(show.span, show.spanIndex, show.spanCount))
            throw CLI::ValidationError("--span", "expected K/N with 1 <= K <= N <= 10000, e.g. 2/8");
        if (show.recordPath.empty()) throw CLI::ValidationError("--span", "only applies to --record");
        if (show.jobs > 1) throw CLI::ValidationError("--span", "records one span in this process; it takes no --jobs");
    }
    // The parts from after "--" follow the ones CLI11 read after --join, so OUT stays first;
    // clearing moreJoinPaths leaves the one list.
    show.joinPaths.insert(show.joinPaths.end(), show.moreJoinPaths.begin(), show.moreJoinPaths.end());
    show.moreJoinPaths.clear();
    // Without --join nothing more is checked here.
    if (show.joinPaths.empty()) return;
    if (show.joinPaths.size() < 2) throw CLI::ValidationError("--join", "needs OUT and at least one PART");
    // A join puts finished parts together, so every option that chooses frames, a clock or another
    // action is refused with it.
    if (!show.recordPath.empty() || !show.framesDir.empty() || line.check || show.loop || show.watch ||
        cli.count("--end") > 0 || cli.count("--start") > 0 || cli.count("--fps") > 0) {
        throw CLI::ValidationError("--join", "takes no --record, --frames, --start, --end, --fps, --check, --loop or "
                                             "--watch: the parts say which frames they hold");
    }
    VideoFormat format;
    std::string error;
    // OUT's file name must choose a known format; no codec and the default quality are passed,
    // since a join does not re-encode.
    if (!chooseVideoFormat(show.joinPaths.front(), "", kDefaultVideoQuality, format, error)) {
        throw CLI::ValidationError("--join", error);
    }
}

// Throws a usage error for a capture option that cannot apply.
void checkCaptureOptions(const CLI::App& cli, const CommandLine& line, core::ShowOptions& show) {
    checkSegmentOptions(cli, line, show);
    if (cli.count("--supersample") > 0 && show.framesDir.empty() && show.recordPath.empty()) {
        throw CLI::ValidationError("--supersample", "only applies to --frames and --record");
    }
    if (cli.count("--overwrite") > 0 && show.framesDir.empty()) {
        throw CLI::ValidationError("--overwrite", "only applies to --frames");
    }
    // Each video option needs --record; the loop gives both the same message form.
    for (const char* name : {"--video-codec", "--video-quality"}) {
        if (cli.count(name) > 0 && show.recordPath.empty()) throw CLI::ValidationError(name, "only applies to --record");
    }
    // Without --record there is no file name whose format could be checked.
    if (show.recordPath.empty()) return;
    VideoFormat format;
    std::string error;
    // The codec and quality are checked against the format the name chooses, so a bad combination
    // is a usage error (exit 2) before anything renders.
    if (!chooseVideoFormat(show.recordPath, show.videoCodec, show.videoQuality, format, error)) {
        throw CLI::ValidationError("--record", error);
    }
}

// Checks that need several options at once; throws a usage error.
void checkOptions(const CLI::App& cli, const ParsedOptions& parsed, const CommandLine& line,
                  core::ShowOptions& show) {
    uint32_t width = 0, height = 0;
    // Validation only; applyOptions parses again to store the numbers.
    if (!parsed.resolution.empty() && !parseResolution(parsed.resolution, width, height)) {
        throw CLI::ValidationError("--resolution", "expected WxH with numbers from 1 to 16384, e.g. 800x600");
    }
    if (cli.count("--fps") > 0 && show.framesDir.empty() && show.recordPath.empty() && !line.check &&
        show.joinPaths.empty()) {
        throw CLI::ValidationError("--fps", "only applies to --frames, --record and --check");
    }
    // A given but empty --record (as "--record=") would pass the capture checks, which test for an
    // empty name, so it is refused here first.
    if (cli.count("--record") > 0 && show.recordPath.empty()) {
        throw CLI::ValidationError("--record", "needs a file name");
    }
    if (cli.count("--frames") > 0 && show.framesDir.empty()) {
        throw CLI::ValidationError("--frames", "needs a folder name");
    }
    if (cli.count("--assets") > 0 && parsed.assetsDir.empty()) {
        throw CLI::ValidationError("--assets", "needs a folder name");
    }
    // The capture checks, with the segment checks inside them, come last.
    checkCaptureOptions(cli, line, show);
}

// Copies the merged parse into the run records. Options that were not given leave appSettings and
// runOptions as they were. Each option that sets something the setup dialog offers also sets
// settingGiven, which keeps the dialog from running.
void applyOptions(const CLI::App& cli, const ParsedOptions& parsed, CommandLine& line, core::ShowOptions& show) {
    if (cli.count("--data-dir") > 0) core::runOptions.dataDir = parsed.dataDir;
    if (cli.count("--assets") > 0) core::runOptions.assetsDir = parsed.assetsDir;
    // A password given as an empty value still counts and is passed on as empty rather than
    // ignored.
    if (!parsed.archivePassword.empty() || cli.count("--archive-password") > 0) {
        core::runOptions.archivePassword = parsed.archivePassword;
    }
    // mute and vsync are written on every run: not giving the flag means sound on and vsync on.
    core::runOptions.mute = parsed.mute;
    line.vsync = !parsed.noVsync;
    if (parsed.quiet) core::runOptions.verbosity = 0;
    if (parsed.verbose) core::runOptions.verbosity = 2;

    if (!parsed.resolution.empty()) {
        // checkOptions has already accepted the text, so this parse succeeds and writes straight
        // into appSettings.
        parseResolution(parsed.resolution, core::appSettings.screenWidth, core::appSettings.screenHeight);
        line.settingGiven = true;
    }
    if (parsed.windowed || parsed.fullscreen) {
        // Only one of the two can be true: --fullscreen gives 1, --windowed 0.
        core::appSettings.fullScreen = parsed.fullscreen ? 1 : 0;
        line.settingGiven = true;
    }
    if (!parsed.show.empty()) {
        // snprintf bounds the copy to the array and always ends it with a null byte.
        std::snprintf(core::appSettings.scriptFileName, sizeof core::appSettings.scriptFileName, "%s",
                      parsed.show == "remix" ? "remix.dat" : "original.dat");
        line.settingGiven = true;
    }
    // A --script path also counts as choosing the show, so the dialog is skipped.
    if (!show.scriptPath.empty()) line.settingGiven = true;
    if (!parsed.quality.empty()) {
        // IsMember allowed only these three names, so at() finds each of them.
        static const std::map<std::string, int32_t> qualities = {{"high", 0}, {"medium", 1}, {"low", 2}};
        core::appSettings.textureQuality = qualities.at(parsed.quality);
        line.settingGiven = true;
    }
    // Frames and videos are read back from the offscreen target: they need no
    // window, so they also work with no display at all.
    if (!show.framesDir.empty() || !show.recordPath.empty()) line.headless = true;
    // --check and --join play nothing, so they never show the dialog; headless, given or implied
    // by a capture just above, skips it as well.
    if (line.check || !show.joinPaths.empty()) line.noDialog = true;
    if (line.headless) line.noDialog = true;
}

// The help's text after the list of options.
void describe(CLI::App& cli) {
    // Shown by CLI11 below the option list for --help and --help-all.
    cli.footer(
        "With no options the setup dialog chooses the settings; any option that sets one skips it.\n"
        "Frames and video use a fixed clock: frame n is drawn at n * 1000 / fps ms.\n"
        "Options may also come from a TOML file (key = value, keys are the long option names):\n"
        "  $XDG_CONFIG_HOME/glimmerwake/config.toml, read when present, or --config FILE.\n"
        "Exit status: 0 the show ended (its end, Escape, closing the window, or Die in the dialog), or\n"
        "  --help, --version, --save-config; 1 the show could not start (no archive, no script, no window\n"
        "  or GL context) or its output failed (frames, video, a probably wrong archive password),\n"
        "  or --check found a problem;\n"
        "  2 a usage error on the command line or in the config file;\n"
        "  130 (143, 129) --frames or --record stopped by Ctrl+C (SIGTERM, SIGHUP), the output complete up\n"
        "  to there.\n"
        "Authoring: --start/--end pick a part of the show (frame files keep the numbers of a full run);\n"
        "while playing, Space pauses, Left/Right seek 1 s, Shift+Left/Right or PgUp/PgDn 10 s, Home goes\n"
        "back to --start, F1 or H shows the show time, entry and frame rate; while paused . and , step one\n"
        "frame forward and back; F12 saves the frame as a PNG in the current folder; Tab shows the timeline\n"
        "(click or drag to seek, wheel to zoom, C copies the time under the pointer). See the user guide.");
}

// One parse of an argument list: the option table and what it fills in.
struct Parse {
    // The options added in the constructor keep references to the members below, so each Parse is
    // built in place and never copied or moved.
    CLI::App cli{"Glimmerwake: a real-time demo of OpenGL effects played in step with its music.", "glimmerwake"};
    ParsedOptions parsed;
    CommandLine line;
    core::ShowOptions show;
    // Copied into show.moreJoinPaths only on a checked run.
    std::vector<std::string> joinParts;  // after --join, what follows "--"

    // Every Parse, even a one-argument check of a file entry, registers the whole option table and
    // footer.
    Parse() {
        describe(cli);
        addOptions(cli, parsed, line, show);
        addWindowOptions(cli, parsed);
    }

    // Throws the parse's or the checks' usage error. args: without the program name.
    void run(std::vector<std::string> args, bool check) {
        std::reverse(args.begin(), args.end());  // the order CLI11 takes them in
        cli.parse(std::move(args));
        // An unchecked run, of the command line alone or of one file argument, only tests what
        // CLI11 itself refuses: a cross-option rule may be met by the other source.
        if (!check) return;
        show.moreJoinPaths = joinParts;
        // Both checks throw CLI::ValidationError, a CLI::ParseError, so callers catch them
        // together with CLI11's own errors.
        checkOptions(cli, parsed, line, show);
        checkAuthoringOptions(cli, line, show);
    }
};

// One line naming the problem: the whole help would bury it.
int usageError(std::string what) {
    while (!what.empty() && (what.back() == '\n' || what.back() == ' ')) what.pop_back();
    // CLI11 messages can span lines; after trimming the trailing breaks, inner ones become spaces
    // so the error prints as a single line.
    for (char& c : what)
        if (c == '\n') c = ' ';
    std::cerr << "glimmerwake: error: " << what << "; run with --help\n";
    // 2 is the status for every usage error, from the command line or from the config file.
    return 2;
}

}  // namespace

int parseCommandLine(int argc, const char* const* argv) {
    // Skips the program name; with argc 0 both ends are argv and the list is empty.
    std::vector<std::string> commandArgs(argv + std::min(argc, 1), argv + argc);
    // After --join, "--" ends the options: the rest are parts, whatever their
    // names look like ("-a.mkv").
    std::vector<std::string> joinParts;
    // joining turns on at --join or --join=OUT and stays on, and only a "--" after that splits the
    // list: "--join out.mkv -- -a.mkv -b.mkv" leaves "--join out.mkv" to CLI11 and puts "-a.mkv"
    // and "-b.mkv" in joinParts. A "--" before any --join is left to CLI11.
    bool joining = false;
    for (size_t i = 0; i < commandArgs.size(); ++i) {
        const std::string& arg = commandArgs[i];
        joining = joining || arg == "--join" || arg.rfind("--join=", 0) == 0;
        if (joining && arg == "--") {
            joinParts.assign(commandArgs.begin() + static_cast<std::ptrdiff_t>(i) + 1, commandArgs.end());
            commandArgs.resize(i);
            break;
        }
    }
    // The command line alone first: --help and --version need no config file,
    // and what it gives wins over the file.
    auto given = std::make_unique<Parse>();
    // Unchecked and without the join parts: this parse answers --help and --version, finds
    // --config and --save-config, and records which options the command line gave, which the
    // config functions read through given->cli.
    try {
        given->run(commandArgs, false);
    } catch (const CLI::CallForHelp&) {
        std::cout << given->cli.help();
        return 0;
    } catch (const CLI::CallForAllHelp&) {
        std::cout << given->cli.help("", CLI::AppFormatMode::All);
        return 0;
    } catch (const CLI::CallForVersion&) {
        std::cout << version::versionLine("glimmerwake") << '\n';
        return 0;
    } catch (const CLI::ParseError& error) {
        return usageError(error.what());
    }
    ConfigSource config;
    // An explicit --config wins; otherwise configFilePath, whose empty result means there is no
    // file to read.
    config.path = given->parsed.configPath.empty() ? configFilePath() : given->parsed.configPath;
    std::string error;
    // A missing file is an error only for an explicit --config; with --save-config it is the file
    // about to be made.
    const bool mustExist = !given->parsed.configPath.empty() && !given->parsed.saveConfig;
    // Each file argument is parsed alone and unchecked, so a value CLI11 refuses is reported at
    // its line in the file before it meets the command line.
    const auto checkAlone = [](const std::string& argument) { Parse().run({argument}, false); };
    if (!loadConfigFile(given->cli, mustExist, checkAlone, config, error)) return usageError(error);
    // What --save-config would write, refused before anything else is looked at.
    std::string saved;
    // The text to save comes from the command line alone and is built before the merge, so a
    // refused option such as --fps ends the run with status 2 and nothing written.
    if (given->parsed.saveConfig && !configTextToSave(given->cli, config.text, config.entries, saved, error)) {
        return usageError(error);
    }
    // The file's options, then the command line's.
    const auto fits = [&joinParts](const std::vector<std::string>& args) {
        try {
            Parse parse;
            parse.joinParts = joinParts;
            parse.run(args, true);
            return true;
        } catch (const CLI::ParseError&) {
            return false;
        }
    };
    bool conflictsLeftOut = false;
    std::unique_ptr<Parse> merged;
    // Each pass parses the file's remaining arguments, then the command line's, in a fresh Parse.
    // A file argument that merely does not apply is dropped and the pass repeats. The first fault
    // from the command line lets leaveOutConflicts drop clashing file arguments once. Anything
    // else is a usage error. Since each retry removes an argument or uses up that single chance,
    // the loop ends.
    for (;;) {
        std::vector<std::string> args;
        for (const ConfigArgument& argument : config.arguments) args.push_back(argument.text);
        args.insert(args.end(), commandArgs.begin(), commandArgs.end());
        merged = std::make_unique<Parse>();
        merged->joinParts = joinParts;
        try {
            merged->run(args, true);
            break;
        } catch (const CLI::ParseError& problem) {
            const ConfigFault fault = configFault(given->cli, problem.what(), config, error);
            if (fault == ConfigFault::leftOut) continue;
            if (fault == ConfigFault::notFromFile && !conflictsLeftOut) {
                conflictsLeftOut = true;
                if (leaveOutConflicts(config, commandArgs, fits)) continue;
            }
            return usageError(error);
        }
    }
    // Saving comes only after the merged parse passes, so a file whose options fail with this
    // command line is never rewritten.
    if (given->parsed.saveConfig) {
        // configFilePath gives an empty path when neither environment variable names a place.
        if (config.path.empty()) {
            error = "no place for the config file: set XDG_CONFIG_HOME or HOME, or give --config FILE";
        }
        // A failed write exits with 1, not 2: the options themselves were accepted.
        if (error.empty() && writeConfigFile(config.path, saved, error)) {
            std::cout << "saved the options to " << config.path << '\n';
            return 0;
        }
        std::cerr << "glimmerwake: error: " << error << '\n';
        return 1;
    }
    // Only the merged parse reaches the run records; the command-line-only parse and the trial
    // parses are dropped.
    applyOptions(merged->cli, merged->parsed, merged->line, merged->show);
    commandLine = merged->line;
    core::showOptions = merged->show;
    return kRunTheShow;
}

std::string configFilePath() {
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    // XDG_CONFIG_HOME counts only as an absolute path; a relative or empty value falls back to
    // HOME, and with neither the empty result means no file is read and --save-config has nowhere
    // to write.
    if (configHome && configHome[0] == '/') return std::string(configHome) + "/glimmerwake/config.toml";
    const char* home = std::getenv("HOME");
    if (home && home[0] != '\0') return std::string(home) + "/.config/glimmerwake/config.toml";
    return "";
}

// Both fields come from the last successful parse; before it, the defaults make this true.
bool setupDialogWanted() { return !commandLine.noDialog && !commandLine.settingGiven; }

}  // namespace app
