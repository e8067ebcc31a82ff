// Frame time of each overlay effect at 640 x 480 in the headless context
// (Mesa llvmpipe): one iteration is a cleared frame with the effect drawn and
// glFinish, so the rasteriser's work is counted. FlareFX is measured with the
// per-sprite matrix read-back and with the billboards computed on the CPU.
// "Time" is the mean wall time per frame and "CPU" the process CPU time (every
// llvmpipe thread counted). On a shared machine both swing with the load, so
// each benchmark also reports the fastest and the median frame (min_ms,
// median_ms): other work only ever adds to a frame, so the fastest frame is
// the steadiest figure to compare.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "core/settings.h"
#include "effects/overlay/flare_fx.h"
#include "effects/overlay/rtt.h"
#include "effects/overlay/text_writer.h"
#include "platform/gl.h"
#include "platform/headless_context.h"
#include "platform/offscreen_target.h"
#include "effects/shared_state.h"

namespace {

bool glReady = false;

// A soft round glow standing in for the flare image.
std::vector<uint8_t> flareImage() {
    std::vector<uint8_t> image(64 * 64 * 3);
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            const float dx = x - 31.5f, dy = y - 31.5f;
            const float r = (dx * dx + dy * dy) / (32.0f * 32.0f);
            const uint8_t level = r >= 1.0f ? 0 : static_cast<uint8_t>(255.0f * (1.0f - r));
            for (int c = 0; c < 3; ++c) image[(y * 64 + x) * 3 + c] = level;
        }
    }
    return image;
}

bool setUpOnce() {
    static bool tried = false;
    if (tried) return glReady;
    tried = true;
    std::string error;
    static platform::OffscreenTarget target;
    if (!platform::createHeadlessContext(error) || !platform::createOffscreenTarget(target, 640, 480, error)) {
        std::fprintf(stderr, "bench_overlays: no headless GL: %s\n", error.c_str());
        return false;
    }
    core::resetAppSettings();  // 640 x 480, render target 512 x 256
    const std::vector<uint8_t> image = flareImage();
    overlay::flareFxLoadFrom(image.data(), static_cast<uint32_t>(image.size()));
    overlay::textWriterLoadFrom(image.data(), static_cast<uint32_t>(image.size()));
    overlay::rttLoad();
    glReady = true;
    return true;
}

// Wall time of each frame, summarised into the benchmark's counters.
class FrameTimes {
public:
    void start() { begin_ = std::chrono::steady_clock::now(); }
    void stop() {
        times_.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin_).count());
    }
    void report(benchmark::State& state) {
        if (times_.empty()) return;
        state.counters["min_ms"] = min();
        state.counters["median_ms"] = median();
    }
    double min() {
        return times_.empty() ? 0.0 : *std::min_element(times_.begin(), times_.end());
    }
    double median() {
        if (times_.empty()) return 0.0;
        std::sort(times_.begin(), times_.end());
        return times_[times_.size() / 2];
    }

private:
    std::chrono::steady_clock::time_point begin_;
    std::vector<double> times_;
};

void clearFrame() {
    glViewport(0, 0, 640, 480);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// Sprites at their resting size: a pulse left by an earlier benchmark would
// make every later FlareFX frame fill up to six times as many pixels.
void restFlarePulse() {
    overlay::flareFxState().spriteScale = 1.0f;
    overlay::flareFxState().burstStart = 0;
}

// The FlareFX frame of the player: prepare, draw, with the Object effect's tilt.
void flareFrame(uint32_t t) {
    effects::sceneAngles.x = 12.0f;
    overlay::flareFxPrepare();
    overlay::flareFxDraw(t);
}

void BM_FlareFx(benchmark::State& state) {
    if (!setUpOnce()) return state.SkipWithError("no headless GL");
    restFlarePulse();
    overlay::flareFxState().billboardReadBack = state.range(0) != 0;
    const uint32_t t = static_cast<uint32_t>(state.range(1));
    FrameTimes frames;
    for (auto _ : state) {
        frames.start();
        clearFrame();
        flareFrame(t);
        glFinish();
        frames.stop();
    }
    frames.report(state);
    overlay::flareFxState().billboardReadBack = false;
    state.SetLabel(state.range(0) ? "read-back per sprite" : "computed billboards");
}
// (read-back, local time): before the pulses and in a pulse (larger sprites).
BENCHMARK(BM_FlareFx)->Args({1, 12000})->Args({0, 12000})->Args({1, 15000})->Args({0, 15000})
    ->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->MinTime(2.0);

// The CPU side of FlareFX alone: a 1 x 1 scissor leaves almost nothing to fill.
void BM_FlareFxCallsOnly(benchmark::State& state) {
    if (!setUpOnce()) return state.SkipWithError("no headless GL");
    restFlarePulse();
    overlay::flareFxState().billboardReadBack = state.range(0) != 0;
    FrameTimes frames;
    for (auto _ : state) {
        frames.start();
        clearFrame();
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, 0, 1, 1);
        flareFrame(12000);
        glDisable(GL_SCISSOR_TEST);
        glFinish();
        frames.stop();
    }
    frames.report(state);
    overlay::flareFxState().billboardReadBack = false;
    state.SetLabel(state.range(0) ? "read-back per sprite" : "computed billboards");
}
BENCHMARK(BM_FlareFxCallsOnly)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->MinTime(2.0);

// Before and after in one loop: each iteration draws one frame with the
// per-sprite read-back and one with computed billboards, alternating which
// goes first, so both see the same load. Reports each one's fastest and
// median frame and the ratio of the medians. Arg: 1 = calls only (1 x 1 scissor).
void BM_FlareFxBeforeAfter(benchmark::State& state) {
    if (!setUpOnce()) return state.SkipWithError("no headless GL");
    restFlarePulse();
    const bool callsOnly = state.range(0) != 0;
    FrameTimes before, after;
    bool readBackFirst = true;
    auto frame = [&](bool readBack) {
        FrameTimes& times = readBack ? before : after;
        overlay::flareFxState().billboardReadBack = readBack;
        times.start();
        clearFrame();
        if (callsOnly) {
            glEnable(GL_SCISSOR_TEST);
            glScissor(0, 0, 1, 1);
        }
        flareFrame(12000);
        glDisable(GL_SCISSOR_TEST);
        glFinish();
        times.stop();
    };
    for (auto _ : state) {
        frame(readBackFirst);
        frame(!readBackFirst);
        readBackFirst = !readBackFirst;
    }
    overlay::flareFxState().billboardReadBack = false;
    const double beforeMedian = before.median(), afterMedian = after.median();
    state.counters["before_min_ms"] = before.min();
    state.counters["before_median_ms"] = beforeMedian;
    state.counters["after_min_ms"] = after.min();
    state.counters["after_median_ms"] = afterMedian;
    state.counters["after_over_before"] = afterMedian / beforeMedian;
    state.SetLabel(callsOnly ? "FlareFX calls only, before/after" : "FlareFX frame, before/after");
}
BENCHMARK(BM_FlareFxBeforeAfter)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(6.0);

// Sprites that clamp to black drawn or skipped, turn about: each iteration
// draws the frames of local time 0 to 8000 ms (every 250 ms) once with every
// sprite drawn and once with the black ones skipped, alternating which goes
// first. Reports each one's median frame and the ratio of the medians.
// Arg 0: the show's first FlareFX entry (no tilt, the drift switched off by
// its command, the helix turning as the draw leaves the y angle); the
// sprites at the camera's height are the coloured half. Arg 1: the drift on,
// which starts the helix 3 units low, so the black half passes the camera.
void BM_FlareFxSkipBlack(benchmark::State& state) {
    if (!setUpOnce()) return state.SkipWithError("no headless GL");
    restFlarePulse();
    const bool drift = state.range(0) != 0;
    FrameTimes drawn, skipped;
    bool skipFirst = false;
    auto frame = [&](bool skip, uint32_t t) {
        FrameTimes& times = skip ? skipped : drawn;
        overlay::flareFxState().skipBlackSprites = skip;
        overlay::flareFxState().riseEnabled = drift;
        effects::sceneAngles.x = 0.0f;
        effects::sceneAngles.y = t == 0 ? 0.0f : static_cast<float>((t - 250) * 0.001 * -130.0);
        times.start();
        clearFrame();
        overlay::flareFxPrepare();
        overlay::flareFxDraw(t);
        glFinish();
        times.stop();
    };
    for (auto _ : state) {
        for (uint32_t t = 0; t <= 8000; t += 250) {
            frame(skipFirst, t);
            frame(!skipFirst, t);
        }
        skipFirst = !skipFirst;
    }
    overlay::flareFxState().skipBlackSprites = true;
    overlay::flareFxState().riseEnabled = true;
    state.counters["drawn_median_ms"] = drawn.median();
    state.counters["skipped_median_ms"] = skipped.median();
    state.counters["skipped_over_drawn"] = skipped.median() / drawn.median();
    state.SetLabel(drift ? "FlareFX 0 to 8000 ms, drift on" : "FlareFX 0 to 8000 ms as the show's first entry");
}
BENCHMARK(BM_FlareFxSkipBlack)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(4.0);

void BM_TextWriter(benchmark::State& state) {
    if (!setUpOnce()) return state.SkipWithError("no headless GL");
    restFlarePulse();
    const uint32_t t = static_cast<uint32_t>(state.range(0));
    FrameTimes frames;
    for (auto _ : state) {
        frames.start();
        clearFrame();
        overlay::textWriterPrepare();
        overlay::textWriterDraw(t);
        glFinish();
        frames.stop();
    }
    frames.report(state);
    state.SetLabel(std::to_string(overlay::textWriterState().words[overlay::textWordAt(t)].count) + " particles");
}
// The word "electronic" at the start of its window (largest sprites) and at its end.
BENCHMARK(BM_TextWriter)->Arg(32501)->Arg(33499)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->MinTime(2.0);

void emptySource(uint32_t) {}

// RTT over a FlareFX current entry, as the player runs it: FlareFX drawn, then RTT
// drawing it again into the render target, copying and warping. Arg 0: RTT over
// an empty current entry (copy and grid only).
void BM_Rtt(benchmark::State& state) {
    if (!setUpOnce()) return state.SkipWithError("no headless GL");
    restFlarePulse();
    const bool overFlare = state.range(0) != 0;
    effects::rttSourceDraw = overFlare ? static_cast<effects::DrawOp>(overlay::flareFxDraw) : emptySource;
    effects::rttSourceTime = 12000;
    FrameTimes frames;
    for (auto _ : state) {
        frames.start();
        clearFrame();
        if (overFlare) flareFrame(12000);
        overlay::rttDraw(500);
        glFinish();
        frames.stop();
    }
    frames.report(state);
    state.SetLabel(overFlare ? "FlareFX + RTT frame" : "RTT over an empty entry");
}
BENCHMARK(BM_Rtt)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
