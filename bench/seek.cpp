// Seeking by re-simulation over the sample show's original script at 640 x 480
// in the headless context: one iteration rewinds the show and steps every
// frame before the target at 60 frames a second (state changes only), then
// draws the frame before it (unshown) and waits for the GL (glFinish). The
// effects are loaded without an archive (empty pictures, no meshes), so the
// one drawn frame is cheaper than in the real show; the stepping is the same.
// BM_DrawOneFrame is the baseline of the same run: that one drawn frame alone.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "core/settings.h"
#include "platform/gl.h"
#include "platform/headless_context.h"
#include "platform/offscreen_target.h"
#include "timeline/frame_clock.h"
#include "timeline/player.h"
#include "timeline/registry.h"
#include "timeline/script_parser.h"
#include "timeline/seek.h"

namespace {

bool setUpOnce() {
    static bool tried = false, ready = false;
    if (tried) return ready;
    tried = true;
    std::string error;
    static platform::OffscreenTarget target;
    if (!platform::createHeadlessContext(error) || !platform::createOffscreenTarget(target, 640, 480, error)) {
        std::fprintf(stderr, "bench_seek: no headless GL: %s\n", error.c_str());
        return false;
    }
    core::appSettings.screenWidth = 640;
    core::appSettings.screenHeight = 480;
    core::runOptions.verbosity = 0;
    core::runOptions.dataDir = "/nonexistent-bench-seek";
    timeline::objectFileLoader = nullptr;
    const std::string script = std::string(GW_SOURCE_DIR) + "/sample/original.dat";
    if (!timeline::parseTimelineScript(timeline::globalTimeline, script.c_str())) {
        std::fprintf(stderr, "bench_seek: cannot read %s\n", script.c_str());
        return false;
    }
    timeline::loadAllEffects(timeline::globalTimeline);
    ready = true;
    return true;
}

void BM_Seek(benchmark::State& state) {
    if (!setUpOnce()) return state.SkipWithError("no headless GL");
    const uint32_t target = static_cast<uint32_t>(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(timeline::seekShow(timeline::globalTimeline, target, 60));
        glFinish();
    }
    state.counters["stepped_frames"] = static_cast<double>(timeline::firstFrameAtOrAfter(target, 60));
}
BENCHMARK(BM_Seek)->Arg(10000)->Arg(50000)->Arg(98900)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DrawOneFrame(benchmark::State& state) {
    if (!setUpOnce()) return state.SkipWithError("no headless GL");
    const uint32_t target = static_cast<uint32_t>(state.range(0));
    timeline::seekShow(timeline::globalTimeline, target, 60);
    for (auto _ : state) {
        timeline::drawTimelineFrameUnshown(target);
        glFinish();
    }
}
BENCHMARK(BM_DrawOneFrame)->Arg(10000)->Arg(50000)->Arg(98900)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
