// The Object effect's load and unload: a fresh scene and tremble sequence at
// load, the kept meshes released at unload (and nothing drawn from them after).
#include <gtest/gtest.h>

#include <vector>

#include "core/counted_alloc.h"
#include "core/settings.h"
#include "assets/model3ds.h"
#include "effects/object/object_effect.h"
#include "effects/object/scene_state.h"
#include "tests/support/gl_test_context.h"
#include "effects/shared_state.h"

namespace {

void fillModel(assets::Model3ds& model) {
    model = assets::Model3ds{};
    model.vertexCount = 3;
    model.faceCount = 1;
    model.vertices = static_cast<float*>(core::countedAlloc(3 * 12));
    model.normals = static_cast<float*>(core::countedAlloc(3 * 12));
    model.faces = static_cast<uint16_t*>(core::countedAlloc(6));
    model.faces[1] = 1;
    model.faces[2] = 2;
}

TEST(ObjectLifecycle, UnloadReleasesBothKeptMeshes) {
    const int64_t before = core::countedLiveBytes();
    fillModel(assets::keptModel6);
    fillModel(assets::keptModel7);
    object::objectUnload();
    EXPECT_EQ(core::countedLiveBytes(), before);
    EXPECT_EQ(assets::keptModel6.vertices, nullptr);
    EXPECT_EQ(assets::keptModel7.faces, nullptr);

    // A frame after unload finds no arrays and draws no points or band.
    if (!testsupport::useHeadlessGl(32, 32)) GTEST_SKIP() << "no headless GL";
    core::appSettings.screenWidth = core::appSettings.screenHeight = 32;
    object::resetObjectSceneState();
    object::objectSceneState.layersOn = false;
    for (uint32_t objectIndex : {5u, 6u}) {
        object::objectSceneState.objectIndex = objectIndex;
        object::objectDraw(1000);
    }
    core::appSettings = core::AppSettings{};
}

TEST(ObjectLifecycle, LoadStartsAFreshSceneAndTrembleSequence) {
    if (!testsupport::useHeadlessGl(32, 32)) GTEST_SKIP() << "no headless GL";
    object::resetTrembleRandom();
    std::vector<uint32_t> first;
    for (int i = 0; i < 4; ++i) first.push_back(object::nextTrembleRandom());

    object::objectSceneState.layerIndex = 12;
    object::objectSceneState.tremble = true;
    // No archive here: every layer picture is missing (warned) and left empty.
    core::runOptions.dataDir = "/nonexistent";
    object::objectLoad();
    core::runOptions = core::RunOptions{};

    EXPECT_EQ(object::objectSceneState.layerIndex, 1u);
    EXPECT_FALSE(object::objectSceneState.tremble);
    for (uint32_t value : first) EXPECT_EQ(object::nextTrembleRandom(), value);
}

}  // namespace
