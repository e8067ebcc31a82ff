// Frame time of the Object effect at 640 x 480 in the headless context (Mesa
// llvmpipe) with a 20,000-face kept mesh: one iteration is a cleared frame
// with the effect drawn and glFinish, so the rasteriser's work is counted.
// The mesh is a bumpy 100 x 100 grid (20,000 triangles, 10,201 vertices, two
// lights) compiled by the mesh loader's list compiler, and kept as keptModel6
// and keptModel7 with its faces ordered by the loader's face ordering. Layer set 1 holds
// three 1024 x 1024 pictures, the High quality size.
//
// Modes (the argument): 0 the plain mesh, 6 the mesh with the sweep, 5 the
// mesh with the point cloud and the sweep, 106 the sweep with transparency,
// 23 no mesh at all (the layers alone).
// BM_ClearOnly is the baseline of the same run: clear and glFinish alone.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/counted_alloc.h"
#include "core/settings.h"
#include "assets/display_lists.h"
#include "assets/model3ds.h"
#include "effects/object/layers.h"
#include "effects/object/object_effect.h"
#include "effects/object/scene_state.h"
#include "platform/gl.h"
#include "platform/headless_context.h"
#include "platform/offscreen_target.h"
#include "effects/shared_state.h"

namespace {

constexpr int kGrid = 100;  // quads per side: 2 * 100 * 100 = 20,000 faces
bool glReady = false;

// A grid over [-8, 8]^2 with a smooth bump and two coloured lights, faces in
// ascending centroid distance as the mesh loader leaves a kept mesh.
void buildKeptMesh(assets::Model3ds& model) {
    const uint32_t side = kGrid + 1;
    model = assets::Model3ds{};
    model.vertexCount = side * side;
    model.faceCount = 2 * kGrid * kGrid;
    model.vertices = static_cast<float*>(core::countedAlloc(model.vertexCount * 12));
    model.normals = static_cast<float*>(core::countedAlloc(model.vertexCount * 12));
    model.faces = static_cast<uint16_t*>(core::countedAlloc(model.faceCount * 6));
    for (uint32_t j = 0; j < side; ++j) {
        for (uint32_t i = 0; i < side; ++i) {
            float* v = model.vertices + 3 * (j * side + i);
            v[0] = -8.0f + 16.0f * i / kGrid;
            v[1] = -8.0f + 16.0f * j / kGrid;
            v[2] = 2.0f * std::sin(v[0] * 0.7f) * std::cos(v[1] * 0.5f);
        }
    }
    uint16_t* face = model.faces;
    for (uint32_t j = 0; j < kGrid; ++j) {
        for (uint32_t i = 0; i < kGrid; ++i) {
            const uint16_t a = static_cast<uint16_t>(j * side + i), b = static_cast<uint16_t>(a + 1),
                           c = static_cast<uint16_t>(a + side), d = static_cast<uint16_t>(c + 1);
            for (uint16_t index : {a, c, b, b, c, d}) *face++ = index;
        }
    }
    model.lightCount = 2;
    model.lights[0] = {{10, 10, -20}, {1.0f, 0.8f, 0.6f}};
    model.lights[1] = {{-15, -5, -10}, {0.3f, 0.4f, 1.0f}};
    assets::computeVertexNormals(model);
    assets::orderFacesByDistance(model);
}

uint32_t pictureTexture(GLenum format, int components, uint8_t seed) {
    const int size = 1024;
    std::vector<uint8_t> pixels(static_cast<size_t>(size) * size * components);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>((i * 7 + seed) ^ (i >> 11));
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, components, size, size, 0, format, GL_UNSIGNED_BYTE, pixels.data());
    return name;
}

bool setUpOnce() {
    static bool tried = false;
    if (tried) return glReady;
    tried = true;
    std::string error;
    static platform::OffscreenTarget target;
    if (!platform::createHeadlessContext(error) || !platform::createOffscreenTarget(target, 640, 480, error)) {
        std::fprintf(stderr, "bench_object_scene: no headless GL: %s\n", error.c_str());
        return false;
    }
    core::resetAppSettings();  // 640 x 480
    buildKeptMesh(assets::keptModel6);
    buildKeptMesh(assets::keptModel7);
    const uint32_t list = assets::compileModelDisplayList(assets::keptModel6);
    for (uint32_t& slot : assets::objectDisplayLists) slot = list;
    assets::objectDisplayLists[23] = 0;  // object 23: the layers alone
    object::LayerSet& set = object::layerSets[1];
    set.background = pictureTexture(GL_RGB, 3, 1);
    set.foreground = pictureTexture(GL_RGB, 3, 2);
    set.mask = pictureTexture(GL_LUMINANCE, 1, 3);
    glReady = true;
    return true;
}

void clearFrame() {
    glViewport(0, 0, 640, 480);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void BM_ClearOnly(benchmark::State& state) {
    if (!setUpOnce()) return state.SkipWithError("no headless GL");
    for (auto _ : state) {
        clearFrame();
        glFinish();
    }
}
BENCHMARK(BM_ClearOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ObjectFrame(benchmark::State& state) {
    if (!setUpOnce()) return state.SkipWithError("no headless GL");
    const int mode = static_cast<int>(state.range(0));
    object::resetObjectSceneState();
    effects::resetSharedState();
    object::ObjectSceneState& scene = object::objectSceneState;
    scene.objectIndex = static_cast<uint32_t>(mode % 100);
    scene.transparent = mode >= 100;
    scene.layersOn = state.range(1) != 0;
    object::objectPrepare();
    uint32_t t = 30000;
    for (auto _ : state) {
        clearFrame();
        effects::sceneAngles.x = 20.0f + 0.01f * (t % 1000);  // a slowly turning view
        object::objectDraw(t);
        glFinish();
        t += 16;
    }
    state.SetLabel((mode == 23 ? std::string("no mesh") : "object " + std::to_string(mode % 100)) +
                   (scene.transparent ? " transparent" : "") +
                   (scene.layersOn ? ", layers" : ", no layers"));
}
BENCHMARK(BM_ObjectFrame)
    ->ArgsProduct({{23, 0, 6, 5, 106}, {1}})
    ->Args({0, 0})
    ->Args({6, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
