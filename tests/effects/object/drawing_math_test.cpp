// The arithmetic of an Object frame that needs no pixels: sweep speed and
// brightness, displacement, rotation hand-over, credit mode.
#include <gtest/gtest.h>

#include "effects/object/drawing.h"
#include "effects/object/scene_state.h"
#include "effects/shared_state.h"

namespace {

using object::objectSceneState;
using effects::sceneAngles;

class ObjectDrawingMath : public ::testing::Test {
protected:
    void SetUp() override {
        object::resetObjectSceneState();
        effects::resetSharedState();
    }
};

TEST_F(ObjectDrawingMath, SweepSpeedRisesAcrossTheWindow) {
    const struct {
        uint32_t t, speed;
    } cases[] = {{0, 16},      {120999, 16}, {121000, 16}, {121001, 16}, {121231, 16}, {121232, 17},
                 {121924, 19}, {121925, 20}, {122850, 24}, {123775, 28}, {124699, 31}, {124700, 16}, {200000, 16}, {4294967295u, 16}};
    for (const auto& c : cases) {
        EXPECT_EQ(object::sweepSpeed(c.t), c.speed) << "t = " << c.t;
    }
    // Across the window the speed never falls and takes every value 16..31.
    uint32_t previous = 16;
    uint32_t seen = 0;
    for (uint32_t t = 121000; t <= 124700; ++t) {
        const uint32_t speed = object::sweepSpeed(t);
        ASSERT_LE(speed, 31u);
        if (t < 124700) {
            ASSERT_GE(speed, previous) << t;
        }
        seen |= 1u << (speed - 16);
        previous = speed;
    }
    EXPECT_EQ(seen, 0xFFFFu);
    // The offset is unsigned 32-bit.
    EXPECT_EQ(object::sweepOffset(1000), 16000u);
    EXPECT_EQ(object::sweepOffset(124699), 124699u * 31u);
    EXPECT_EQ(object::sweepOffset(4294967295u), 4294967280u);
}

TEST_F(ObjectDrawingMath, SweepBrightnessIsAHalfSineUpToPointEight) {
    EXPECT_EQ(object::sweepBrightness(0), 0.0f);
    EXPECT_NEAR(object::sweepBrightness(2000), 0.8f, 1e-6);
    EXPECT_NEAR(object::sweepBrightness(1000), 0.8f * 0.70710678f, 1e-6);
    EXPECT_GT(object::sweepBrightness(3999), 0.0f);
    EXPECT_LT(object::sweepBrightness(3999), 0.001f);
    for (uint32_t i = 1; i < 2000; ++i) ASSERT_LT(object::sweepBrightness(i - 1), object::sweepBrightness(i)) << i;
}

TEST_F(ObjectDrawingMath, DisplacementShrinksToThePosition) {
    // DESP_XY (5, 0) over 30000..32000 ms of music, POS_XY (1, 0): with the
    // entry starting at 23000 ms the window is 7000..9000 ms of local time.
    objectSceneState.positionX = 1;
    objectSceneState.positionY = -2;
    objectSceneState.displacementX = 5;
    objectSceneState.displacementY = 0;
    objectSceneState.displacementStart = 30000u - 23000u;
    objectSceneState.displacementDuration = 2000;
    const struct {
        uint32_t t;
        float x;
    } cases[] = {{0, 1}, {6999, 1}, {7000, 6}, {8000, 3.5f}, {8999, 1.0025f}, {9000, 1}, {50000, 1}};
    for (const auto& c : cases) {
        const object::SceneOffset offset = object::sceneTranslation(c.t);
        EXPECT_NEAR(offset.x, c.x, 1e-5) << "t = " << c.t;
        EXPECT_EQ(offset.y, -2.0f) << "t = " << c.t;
    }
    // A start that wrapped below zero (a command before 23000 ms of music)
    // opens its window only at local times just below 2^32, that is while the
    // entry is drawn before its own start.
    objectSceneState.displacementStart = 10000u - 23000u;
    EXPECT_EQ(object::sceneTranslation(0).x, 1.0f);
    EXPECT_NEAR(object::sceneTranslation(10000u - 23000u + 1000u).x, 3.5f, 1e-5);
}

TEST_F(ObjectDrawingMath, RotationRunsThenHandsOverIntoTheSceneAngles) {
    sceneAngles = {10, 0, 7};
    objectSceneState.rotationX = 90;
    objectSceneState.rotationY = 0;
    objectSceneState.rotationStart = 2000;
    objectSceneState.rotationDuration = 1000;

    object::SceneTurn turn = object::sceneRotation(1999);  // not yet
    EXPECT_EQ(turn.x, 10);
    EXPECT_FALSE(objectSceneState.rotationRunning);
    turn = object::sceneRotation(2000);
    EXPECT_EQ(turn.x, 10);
    EXPECT_EQ(turn.z, 7);
    EXPECT_TRUE(objectSceneState.rotationRunning);
    turn = object::sceneRotation(2500);
    EXPECT_NEAR(turn.x, 55, 1e-4);
    EXPECT_EQ(sceneAngles.x, 10);  // the angles themselves wait for the end

    turn = object::sceneRotation(3000);  // first frame after the window
    EXPECT_EQ(turn.x, 100);
    EXPECT_EQ(sceneAngles.x, 100);
    EXPECT_EQ(objectSceneState.rotationX, 0);
    EXPECT_FALSE(objectSceneState.rotationRunning);
    turn = object::sceneRotation(3100);  // handed over once only
    EXPECT_EQ(sceneAngles.x, 100);
    EXPECT_EQ(turn.x, 100);

    // The player zeroed the angles between the last frame of the window and
    // the hand-over: the rotation is added to zero.
    SetUp();
    objectSceneState.rotationX = 30;
    objectSceneState.rotationY = -20;
    objectSceneState.rotationDuration = 100;
    sceneAngles = {5, 5, 5};
    object::sceneRotation(50);
    effects::resetSharedState();
    turn = object::sceneRotation(200);
    EXPECT_EQ(sceneAngles.x, 30);
    EXPECT_EQ(sceneAngles.y, -20);
    EXPECT_EQ(turn.x, 30);
    EXPECT_EQ(turn.y, -20);
    EXPECT_EQ(turn.z, 0);
}

TEST_F(ObjectDrawingMath, CreditModeDolliesTheCameraAndSpins) {
    const struct {
        uint32_t t;
        float cameraZ;
    } cases[] = {{0, -10}, {900, -20}, {1799, -29.98889f}, {1800, -10}, {4500, -20}, {7199, -29.98889f}};
    for (const auto& c : cases) {
        object::advanceCreditMode(c.t);
        EXPECT_NEAR(objectSceneState.cameraZ, c.cameraZ, 1e-4) << "t = " << c.t;
    }
    objectSceneState.cameraZ = -33;
    object::advanceCreditMode(7200);
    EXPECT_EQ(objectSceneState.cameraZ, -33);
    object::advanceCreditMode(90000);
    EXPECT_EQ(objectSceneState.cameraZ, -33);

    object::advanceCreditMode(3000);
    EXPECT_NEAR(sceneAngles.x, 300, 1e-3);
    EXPECT_EQ(sceneAngles.y, sceneAngles.x);
    EXPECT_EQ(sceneAngles.z, sceneAngles.x);
}

}  // namespace
