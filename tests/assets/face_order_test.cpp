// Face ordering: the segment-tree selection must give exactly the permutation
// of the quadratic selection, ties included, with the same loading-bar steps.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>

#include "core/counted_alloc.h"
#include "core/progress.h"
#include "assets/display_lists.h"
#include "assets/face_order.h"
#include "tests/support/asset_fixtures.h"

namespace {

std::vector<uint32_t> recordedChoices(void (*select)(float*, uint32_t, assets::SelectionStep, void*),
                                      std::vector<float>& distances) {
    std::vector<uint32_t> choices;
    select(distances.data(), uint32_t(distances.size()),
           [](void* context, uint32_t, uint32_t best) {
               static_cast<std::vector<uint32_t>*>(context)->push_back(best);
           },
           &choices);
    return choices;
}

std::vector<uint32_t> bitsOf(const std::vector<float>& values) {
    std::vector<uint32_t> bits;
    for (float v : values) bits.push_back(std::bit_cast<uint32_t>(v));
    return bits;
}

TEST(SelectByDistance, TheExampleOfFourFaces) {
    std::vector<float> distances = {3, 1, 2, 1};
    std::vector<uint32_t> choices = recordedChoices(assets::selectByDistance, distances);
    EXPECT_EQ(distances, (std::vector<float>{1, 1, 2, 3}));
    // Place 0 takes the face from place 1; place 1 then holds the 3, which the
    // face from place 3 replaces; the 3 finally moves to the end.
    EXPECT_EQ(choices, (std::vector<uint32_t>{1, 3, 2, 3}));
}

// Few distinct values, so nearly every choice is among ties; signed zeros
// compare equal; NaN is never less than anything and nothing is less than it.
TEST(SelectByDistance, SameChoicesAsTheQuadraticSelectionOnTiedDistances) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float pool[] = {0.0f, -0.0f, 1.0f, 1.0f, 2.5f, 7.0f, inf, nan, -1.0f};
    std::mt19937 random(1234);
    for (uint32_t count : {0u, 1u, 2u, 3u, 7u, 64u, 999u, 1000u, 1001u, 4097u, 10000u}) {
        for (size_t poolSize : {2u, 4u, 9u}) {
            SCOPED_TRACE(std::to_string(count) + " faces from " + std::to_string(poolSize) + " values");
            std::vector<float> fast(count);
            for (float& d : fast) d = pool[random() % poolSize];
            std::vector<float> reference = fast;
            EXPECT_EQ(recordedChoices(assets::selectByDistance, fast),
                      recordedChoices(assets::selectByDistanceQuadratic, reference));
            EXPECT_EQ(bitsOf(fast), bitsOf(reference));  // -0 and +0 end where the reference puts them
        }
    }
}

// A mesh on a coarse grid, so many centroids share a distance.
void makeGridMesh(assets::Model3ds& model, uint32_t faceCount, uint32_t seed) {
    std::mt19937 random(seed);
    model = assets::Model3ds{};
    model.vertexCount = 60;
    model.faceCount = faceCount;
    model.vertices = static_cast<float*>(core::countedAlloc(model.vertexCount * 12));
    model.normals = static_cast<float*>(core::countedAlloc(model.vertexCount * 12));
    model.faces = faceCount ? static_cast<uint16_t*>(core::countedAlloc(faceCount * 6)) : nullptr;
    for (uint32_t i = 0; i < 3 * model.vertexCount; ++i) model.vertices[i] = float(int(random() % 5) - 2);
    for (uint32_t i = 0; i < 3 * faceCount; ++i) model.faces[i] = uint16_t(random() % model.vertexCount);
}

TEST(OrderFacesByDistance, SamePermutationAndLoadingStepsAsTheReference) {
    for (uint32_t count : {0u, 1u, 5u, 1000u, 1001u, 2500u, 10000u}) {
        SCOPED_TRACE(std::to_string(count) + " faces");
        assets::Model3ds fast, reference;
        makeGridMesh(fast, count, count + 7);
        makeGridMesh(reference, count, count + 7);

        testsupport::PumpCounter pumps;
        core::loadProgress = core::kInitialLoadProgress;
        assets::orderFacesByDistanceReference(reference);
        const float progressReference = core::loadProgress;
        const int pumpsReference = pumps.count();
        core::loadProgress = core::kInitialLoadProgress;
        assets::orderFacesByDistance(fast);
        EXPECT_EQ(pumps.count() - pumpsReference, pumpsReference);
        EXPECT_EQ(pumpsReference, int((count + 999) / 1000));  // at faces 0, 1000, 2000, ...
        EXPECT_EQ(core::loadProgress, progressReference);

        ASSERT_EQ(fast.faceCount, count);
        EXPECT_TRUE(std::equal(fast.faces, fast.faces + 3 * count, reference.faces));
        for (uint32_t f = 1; f < count; ++f) {
            ASSERT_LE(assets::faceCentroidDistance(fast, f - 1), assets::faceCentroidDistance(fast, f));
        }
        assets::freeModel(fast);
        assets::freeModel(reference);
    }
    core::loadProgress = core::kInitialLoadProgress;
}

}  // namespace
