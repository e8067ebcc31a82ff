// Face ordering by centroid distance: the segment-tree selection beside the
// quadratic selection it replaces, on random meshes of 10k, 50k and 100k faces.
#include <benchmark/benchmark.h>

#include <random>
#include <utility>
#include <vector>

#include "core/counted_alloc.h"
#include "assets/display_lists.h"
#include "assets/face_order.h"

namespace {

// A mesh like a scanned object: 65535 vertices in a ball of radius 10, on a
// grid fine enough that some centroid distances tie.
struct BenchMesh {
    std::vector<float> vertices;
    std::vector<uint16_t> faces;
};

const BenchMesh& benchMesh(uint32_t faceCount) {
    static std::vector<std::pair<uint32_t, BenchMesh>> made;
    for (auto& [count, mesh] : made) {
        if (count == faceCount) return mesh;
    }
    BenchMesh mesh;
    std::mt19937 random(faceCount);
    std::uniform_real_distribution<float> coordinate(-10.0f, 10.0f);
    mesh.vertices.resize(65535 * 3);
    for (float& v : mesh.vertices) v = float(int(coordinate(random) * 64.0f)) / 64.0f;
    mesh.faces.resize(size_t(faceCount) * 3);
    for (uint16_t& index : mesh.faces) index = uint16_t(random() % 65535);
    made.emplace_back(faceCount, std::move(mesh));
    return made.back().second;
}

void orderBench(benchmark::State& state, void (*order)(assets::Model3ds&)) {
    const BenchMesh& mesh = benchMesh(uint32_t(state.range(0)));
    std::vector<uint16_t> faces;
    assets::Model3ds model;
    model.vertexCount = uint32_t(mesh.vertices.size() / 3);
    model.vertices = const_cast<float*>(mesh.vertices.data());
    model.faceCount = uint32_t(mesh.faces.size() / 3);
    for (auto _ : state) {
        state.PauseTiming();
        faces = mesh.faces;
        model.faces = faces.data();
        state.ResumeTiming();
        order(model);
        benchmark::DoNotOptimize(faces.data());
    }
    state.counters["faces"] = double(model.faceCount);
}

void BM_OrderFacesSegmentTree(benchmark::State& state) { orderBench(state, assets::orderFacesByDistance); }
void BM_OrderFacesQuadratic(benchmark::State& state) { orderBench(state, assets::orderFacesByDistanceReference); }

// The quadratic selection with each distance computed once: the best the
// old procedure could do without changing its shape.
void orderFacesQuadraticPrecomputed(assets::Model3ds& model) {
    std::vector<float> distances(model.faceCount);
    for (uint32_t f = 0; f < model.faceCount; ++f) distances[f] = assets::faceCentroidDistance(model, f);
    assets::selectByDistanceQuadratic(distances.data(), model.faceCount,
                                      [](void* context, uint32_t place, uint32_t best) {
                                          uint16_t* faces = static_cast<uint16_t*>(context);
                                          for (int k = 0; k < 3; ++k) {
                                              std::swap(faces[3 * place + k], faces[3 * best + k]);
                                          }
                                      },
                                      model.faces);
}

void BM_OrderFacesQuadraticPrecomputed(benchmark::State& state) { orderBench(state, orderFacesQuadraticPrecomputed); }

}  // namespace

BENCHMARK(BM_OrderFacesSegmentTree)->Arg(10000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrderFacesQuadratic)->Arg(10000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_OrderFacesQuadraticPrecomputed)
    ->Arg(10000)
    ->Arg(50000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

BENCHMARK_MAIN();
