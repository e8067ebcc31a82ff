// What this run does with the show, as the command line asked: which script,
// where the frames go, the fixed clock's rate, the span to play and the
// capture's options. The program's shell parses the command line into
// showOptions; capture and authoring read it from here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace core {

struct ShowOptions {
    std::string scriptPath;     // --script FILE; empty: scriptFileName in the data folder
    std::string framesDir;      // --frames DIR: one PNG per show frame, fixed clock
    std::string recordPath;     // --record FILE.mp4: a video with the music (ffmpeg), fixed clock
    uint32_t fps = 30;          // --fps N: frames per second of the fixed clock
    // Authoring
    uint32_t startMs = 0;       // --start MS: the show begins here (state re-simulated from 0)
    uint32_t endMs = 0;         // --end MS: no frame at or after this time (with endGiven)
    bool endGiven = false;
    bool loop = false;          // --loop: --start..--end (or the whole show) again and again
    bool watch = false;         // --watch: reload the script or data.dat when they change
    bool checkStrict = false;   // --check --strict: warnings count as errors
    bool checkJson = false;     // --check --format json: one JSON object per finding
    // Capture (--frames, --record)
    bool overwrite = false;     // --overwrite: replace the numbered frames already in --frames DIR
    std::string videoCodec;     // --video-codec NAME; empty: the container's own
    int videoQuality = -1;      // --video-quality N; -1: the codec's default
    uint32_t supersample = 1;   // --supersample N: draw at N times the size, scale frames down
    // Capture in segments (--record)
    uint32_t jobs = 1;                   // --jobs N: N segments side by side, then joined
    bool videoOnly = false;              // --video-only: no sound track (a segment to join)
    std::string span;                    // --span K/N as given
    uint32_t spanIndex = 0;              // K (1-based); 0: no --span
    uint32_t spanCount = 0;              // N
    std::vector<std::string> joinPaths;  // --join OUT PART...: OUT first
    std::vector<std::string> moreJoinPaths;  // parts after --join ... --, moved to joinPaths by the parse
};

extern ShowOptions showOptions;

// Renders frames on the fixed clock (n * 1000 / fps ms) instead of a live clock
// (--frames, --record).
bool fixedClockOutput();

// The timeline script to read: --script as given, else scriptFileName in the data folder.
std::string timelineScriptPath();

}  // namespace core
