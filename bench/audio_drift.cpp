// How far the heard position of an audio stream wanders from the wall clock
// over a long play: a measurement to run by hand, printing a line a second
// at first and then every ten seconds, and the trend at the end.
//   build/bench/bench_audio_drift [seconds, default 60]
// GW_DRIFT_DRIVER sets the SDL audio driver (default dummy; "disk" with
// SDL_DISKAUDIOFILE=/dev/null also works).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio_stream.h"
#include "tests/support/mp3_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    const char* driver = std::getenv("GW_DRIFT_DRIVER");
    setenv("SDL_AUDIODRIVER", driver ? driver : "dummy", 1);
    const std::vector<uint8_t> mp3 = testsupport::makeToneMp3((seconds + 2) * 44100);
    std::string error, note;
    platform::AudioStream* stream = platform::openAudioStream(mp3.data(), mp3.size(), error);
    if (!stream || !platform::playAudioStream(stream, error, note)) {
        std::fprintf(stderr, "bench_audio_drift: cannot play: %s\n", error.c_str());
        platform::closeAudioStream(stream);
        return 1;
    }
    std::printf("driver %s, %d frames per callback\n", platform::audioDriverName(),
                platform::audioStreamInfo(stream).deviceFrames);
    const Clock::time_point start = Clock::now();
    double minOffset = 1e9, maxOffset = -1e9, sumT = 0, sumO = 0, sumTT = 0, sumTO = 0;
    long samples = 0;
    int nextReport = 1;
    std::printf("%8s %10s %10s %10s\n", "wall s", "heard ms", "offset ms", "min..max");
    for (;;) {
        const uint32_t heard = platform::audioStreamPositionMs(stream);
        const double wall = msSince(start);
        if (wall > seconds * 1000.0) break;
        const double offset = heard - wall;
        if (wall > 100.0) {  // past the first callbacks
            minOffset = std::min(minOffset, offset);
            maxOffset = std::max(maxOffset, offset);
            sumT += wall, sumO += offset, sumTT += wall * wall, sumTO += wall * offset;
            ++samples;
        }
        if (wall >= nextReport * 1000.0) {
            if (nextReport <= 5 || nextReport % 10 == 0)
                std::printf("%8d %10u %+10.1f %+.1f..%+.1f\n", nextReport, heard, offset, minOffset, maxOffset);
            ++nextReport;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const double slope = (samples * sumTO - sumT * sumO) / (samples * sumTT - sumT * sumT);
    std::printf("samples %ld; offset range %+.1f..%+.1f ms; trend %+.2f ms per minute (%.4f%%)\n", samples,
                minOffset, maxOffset, slope * 60000.0, slope * 100.0);
    platform::closeAudioStream(stream);
    platform::shutdownAudio();
    return 0;
}
