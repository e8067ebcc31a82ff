// The Object effect's commands: coding script words into slots, and applying
// due slots to the scene state once each.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "effects/object/object_effect.h"
#include "effects/object/scene_state.h"
#include "effects/effect.h"
#include "effects/shared_state.h"

namespace {

using object::objectSceneState;
using effects::EffectCommandTable;

// A script stream over an in-memory text.
struct TextStream {
    // The copy member owns the bytes that fmemopen reads in "r" mode, so the text lives exactly as
    // long as the stream over it; if fmemopen fails, file stays null and the destructor skips
    // fclose.
    explicit TextStream(const std::string& text) : copy(text) {
        stream.file = fmemopen(copy.data(), copy.size(), "r");
    }
    ~TextStream() {
        if (stream.file) std::fclose(stream.file);
    }
    // Reads through the same stream the parser used, so it returns the first word the parser left
    // unread; this is how each test sees how far objectParseCommand consumed. The 300-byte buffer
    // is passed with its size.
    std::string nextWord() {
        char word[300];
        effects::readScriptWord(stream, word, sizeof word);
        return word;
    }
    std::string copy;
    effects::ScriptStream stream;
};

// code is the expected values[0]; a1 and a2 are the expected values[1] and values[2], compared
// exactly as floats.
struct ParseCase {
    const char* text;
    float code, a1, a2;
    const char* nextWord;  // what the script parser meets afterwards
};

TEST(ObjectParseCommand, CodesNamesAndReadsTheirNumbers) {
    // Codes follow the order of the names, LAYER_CHG 0 through CREDIT_MODE 10. For "FOV 12abc" the
    // number is 12 and the rest of that word is still consumed, so END_01 comes next; "TRANSPARENT
    // on" gives 0 and also consumes "on".
    const ParseCase cases[] = {
        {"LAYER_CHG 3.9 END_01", 0, 3.9f, 0, "END_01"},
        {"OBJECT_CHG -1 END_01", 1, -1, 0, "END_01"},
        {"TRANSPARENT 1 END_01", 2, 1, 0, "END_01"},
        {"LAYER_SWITCH 0 END_01", 3, 0, 0, "END_01"},
        {"CAM_POS_Z -35.5 END_01", 4, -35.5f, 0, "END_01"},
        {"TREMBLE 1 END_01", 5, 1, 0, "END_01"},
        {"POS_XY 1.5 -2e1 END_01", 6, 1.5f, -20, "END_01"},
        {"DESP_XY\n5\n\t0 END_01", 7, 5, 0, "END_01"},  // line breaks mean nothing
        {"ROT_XY 90 45 END_01", 8, 90, 45, "END_01"},
        {"FOV 60 END_01", 9, 60, 0, "END_01"},
        {"CREDIT_MODE 1 END_01", 10, 1, 0, "END_01"},
        {"FOV 12abc END_01", 9, 12, 0, "END_01"},  // longest leading number
        {"TRANSPARENT on END_01", 2, 0, 0, "END_01"},
        {"FOV FXTIME Null", 9, 0, 0, "Null"},  // a missing number takes the next word
        {"FOV", 9, 0, 0, ""},                  // end of file
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.text);
        TextStream script(c.text);
        // Zeroed first, so a command that reads one number must leave values[2] at 0, e.g.
        // LAYER_CHG 3.9 gives {0, 3.9, 0}.
        float values[3] = {0, 0, 0};
        object::objectParseCommand(values, script.stream);
        EXPECT_EQ(values[0], c.code);
        EXPECT_EQ(values[1], c.a1);
        EXPECT_EQ(values[2], c.a2);
        EXPECT_EQ(script.nextWord(), c.nextWord);
    }
}

// Lowercase, an extra suffix, a prefix only, a name past 15 characters and a non-ASCII byte after
// FOV all fail to match.
TEST(ObjectParseCommand, UnknownNamesStoreNothingAndReadNothingMore) {
    const std::string longName = std::string(15, 'L') + "LAYER_CHG";  // cut to 15 characters, no match
    const std::string texts[] = {"layer_chg 3", "LAYER_CHGX 3", "LAYER 3", longName + " 3", "FOV\xA0 3"};
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        TextStream script(text);
        // Prefilled with 7 so that any write by the parser, even of 0, shows up; "3" being the
        // next word proves the number after an unknown name is left unread.
        float values[3] = {7, 7, 7};
        object::objectParseCommand(values, script.stream);
        EXPECT_EQ(values[0], 7);
        EXPECT_EQ(values[1], 7);
        EXPECT_EQ(values[2], 7);
        EXPECT_EQ(script.nextWord(), "3");
    }
    TextStream empty("");
    float values[3] = {0, 0, 0};
    object::objectParseCommand(values, empty.stream);  // the empty rows 11..15 never match
    EXPECT_EQ(values[0], 0);
}

// Every test starts from the reset global object scene state and shared state, and from a table
// with all slots unused and unapplied.
class ObjectApplyCommands : public ::testing::Test {
protected:
    void SetUp() override {
        object::resetObjectSceneState();
        effects::resetSharedState();
        table = std::make_unique<EffectCommandTable>();
        count = 0;
        // The zeroed used flags matter: the first slot with used 0 ends the list, so slots past
        // count are never looked at.
        std::memset(table.get(), 0, sizeof(EffectCommandTable));
    }
    // Fills the next slot as the script parser does.
    int add(uint32_t startMs, uint32_t endMs, float code, float a1 = 0, float a2 = 0) {
        // add sets used but leaves applied at 0, so each added slot is still due once.
        table->used[count] = 1;
        table->start[count] = startMs;
        table->end[count] = endMs;
        table->values[count][0] = code;
        table->values[count][1] = a1;
        table->values[count][2] = a2;
        return count++;
    }
    void apply(uint32_t timeMs) { object::objectApplyCommands(timeMs, *table); }

    std::unique_ptr<EffectCommandTable> table;
    int count = 0;
};

// Each case starts from reset state, where layerIndex is 1 and objectIndex 0, so a LAYER_CHG
// leaves objectIndex at 0 and an OBJECT_CHG leaves layerIndex at 1. -1.0 wraps to 2^32 - 1, and
// 2^32 + 4096 keeps 4096.
TEST_F(ObjectApplyCommands, IndicesTruncateTowardZeroAndWrapUnsigned) {
    struct Case {
        float code, argument;
        uint32_t layerIndex, objectIndex;
    } cases[] = {
        {object::kLayerChg, 3.9f, 3, 0},
        {object::kLayerChg, -0.5f, 0, 0},
        {object::kLayerChg, -1.0f, 4294967295u, 0},
        {object::kLayerChg, 1e30f, 0, 0},  // no integer part to keep: 0
        {object::kObjectChg, 5.99f, 1, 5},
        {object::kObjectChg, -1.0f, 1, 4294967295u},
        {object::kObjectChg, 4294967296.0f + 4096.0f, 1, 4096},  // modulo 2^32
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        // Called by hand because the framework runs SetUp only once per test, and each case needs
        // a fresh table and state.
        SetUp();
        add(0, 10, c.code, c.argument);
        apply(5);
        EXPECT_EQ(objectSceneState.layerIndex, c.layerIndex);
        EXPECT_EQ(objectSceneState.objectIndex, c.objectIndex);
    }
}

// Only an argument of exactly 1.0 turns a switch on; 0.99999994f, the largest float below 1, turns
// it off like 0, 2 and -1.
TEST_F(ObjectApplyCommands, SwitchesAreOnOnlyForExactlyOne) {
    const struct {
        float code;
        bool object::ObjectSceneState::*field;
    } switches[] = {{object::kTransparent, &object::ObjectSceneState::transparent},
                    {object::kLayerSwitch, &object::ObjectSceneState::layersOn},
                    {object::kTremble, &object::ObjectSceneState::tremble},
                    {object::kCreditMode, &object::ObjectSceneState::creditMode}};
    const struct {
        float argument;
        bool on;
    } values[] = {{1.0f, true}, {2.0f, false}, {0.5f, false}, {0.0f, false}, {0.99999994f, false}, {-1.0f, false}};
    for (const auto& sw : switches) {
        for (const auto& v : values) {
            SCOPED_TRACE(testing::Message() << "code " << sw.code << " argument " << v.argument);
            SetUp();
            // Preset to the opposite of the expected value, so a command that wrote nothing would
            // fail the check.
            objectSceneState.*sw.field = !v.on;
            add(0, 10, sw.code, v.argument);
            apply(0);
            EXPECT_EQ(objectSceneState.*sw.field, v.on);
        }
    }
}

// All five slots start at 30000, so apply(30000) runs each once. The start times carry a 23000 ms
// bias: 30000 - 23000 = 7000. Durations are end minus start: 32000 - 30000 = 2000 for displacement
// and 31000 - 30000 = 1000 for rotation.
TEST_F(ObjectApplyCommands, NumbersAndAnimationWindows) {
    add(30000, 32000, object::kDespXy, 5, -3);
    add(30000, 31000, object::kRotXy, 90, 45);
    add(30000, 30001, object::kCamPosZ, -42.5f);
    add(30000, 30001, object::kPosXy, 1.5f, -2);
    add(30000, 30001, object::kFov, 60);
    apply(30000);
    EXPECT_EQ(objectSceneState.displacementX, 5);
    EXPECT_EQ(objectSceneState.displacementY, -3);
    EXPECT_EQ(objectSceneState.displacementStart, 7000u);
    EXPECT_EQ(objectSceneState.displacementDuration, 2000u);
    EXPECT_EQ(objectSceneState.rotationX, 90);
    EXPECT_EQ(objectSceneState.rotationY, 45);
    EXPECT_EQ(objectSceneState.rotationStart, 7000u);
    EXPECT_EQ(objectSceneState.rotationDuration, 1000u);
    EXPECT_EQ(objectSceneState.cameraZ, -42.5f);
    EXPECT_EQ(objectSceneState.positionX, 1.5f);
    EXPECT_EQ(objectSceneState.positionY, -2);
    EXPECT_EQ(objectSceneState.fieldOfView, 60);

    // Before 23000 ms the 23000 ms bias wraps below zero.
    SetUp();
    // 10000 - 23000 in uint32_t is 2^32 - 13000 = 4294954296; the duration is still 10500 - 10000
    // = 500.
    add(10000, 10500, object::kRotXy, 1, 1);
    apply(10000);
    EXPECT_EQ(objectSceneState.rotationStart, 10000u - 23000u);
    EXPECT_EQ(objectSceneState.rotationStart, 4294954296u);
    EXPECT_EQ(objectSceneState.rotationDuration, 500u);
}

// Every field is set away from its reset value first, so the test can tell what OBJECT_CHG resets
// (scene angles, position, field of view 45, camera z -20) from what it keeps.
TEST_F(ObjectApplyCommands, ObjectChangeResetsTheCameraOnly) {
    objectSceneState.transparent = true;
    objectSceneState.tremble = true;
    objectSceneState.creditMode = true;
    objectSceneState.layersOn = false;
    objectSceneState.layerIndex = 7;
    objectSceneState.positionX = 3;
    objectSceneState.positionY = 4;
    objectSceneState.fieldOfView = 80;
    objectSceneState.cameraZ = -50;
    objectSceneState.displacementX = 5;
    objectSceneState.displacementStart = 100;
    objectSceneState.displacementDuration = 200;
    objectSceneState.rotationX = 30;
    objectSceneState.rotationStart = 300;
    objectSceneState.rotationDuration = 400;
    objectSceneState.rotationRunning = true;
    effects::sceneAngles = {10, 20, 30};

    add(0, 1, object::kObjectChg, 6);
    apply(0);

    EXPECT_EQ(objectSceneState.objectIndex, 6u);
    EXPECT_EQ(effects::sceneAngles.x, 0);
    EXPECT_EQ(effects::sceneAngles.y, 0);
    EXPECT_EQ(effects::sceneAngles.z, 0);
    EXPECT_EQ(objectSceneState.positionX, 0);
    EXPECT_EQ(objectSceneState.positionY, 0);
    EXPECT_EQ(objectSceneState.fieldOfView, 45);
    EXPECT_EQ(objectSceneState.cameraZ, -20);
    // Left alone:
    EXPECT_TRUE(objectSceneState.transparent);
    EXPECT_TRUE(objectSceneState.tremble);
    EXPECT_TRUE(objectSceneState.creditMode);
    EXPECT_FALSE(objectSceneState.layersOn);
    EXPECT_EQ(objectSceneState.layerIndex, 7u);
    EXPECT_EQ(objectSceneState.displacementX, 5);
    EXPECT_EQ(objectSceneState.displacementStart, 100u);
    EXPECT_EQ(objectSceneState.displacementDuration, 200u);
    EXPECT_EQ(objectSceneState.rotationX, 30);
    EXPECT_EQ(objectSceneState.rotationStart, 300u);
    EXPECT_EQ(objectSceneState.rotationDuration, 400u);
    EXPECT_TRUE(objectSceneState.rotationRunning);
}

// Window [1000, 2000): 999 is before it, 1000 is inside it, and 2000 is already past it.
TEST_F(ObjectApplyCommands, EachSlotOnceInItsHalfOpenWindow) {
    const int slot = add(1000, 2000, object::kLayerChg, 4);
    apply(999);
    EXPECT_EQ(objectSceneState.layerIndex, 1u);
    EXPECT_EQ(table->applied[slot], 0);
    apply(1000);
    EXPECT_EQ(objectSceneState.layerIndex, 4u);
    EXPECT_EQ(table->applied[slot], 1);

    // Written by hand so that a second application of the already-applied slot would show as 4
    // again.
    objectSceneState.layerIndex = 9;
    apply(1500);  // already applied: not again
    EXPECT_EQ(objectSceneState.layerIndex, 9u);

    SetUp();
    add(1000, 2000, object::kLayerChg, 4);
    add(3000, 3000, object::kLayerChg, 5);  // empty window: never
    apply(2000);
    apply(3000);
    EXPECT_EQ(objectSceneState.layerIndex, 1u);
    EXPECT_EQ(table->applied[0], 0);
    EXPECT_EQ(table->applied[1], 0);
}

// Both LAYER_CHG slots are due at 60 and are applied in slot order, so slot 1's 5 overwrites slot
// 0's 3; the FOV slot is independent.
TEST_F(ObjectApplyCommands, SlotOrderDecidesAndTheFirstUnusedSlotEndsTheList) {
    add(0, 100, object::kLayerChg, 3);
    add(50, 100, object::kLayerChg, 5);
    add(0, 100, object::kFov, 30);
    apply(60);
    EXPECT_EQ(objectSceneState.layerIndex, 5u);  // the later slot wins
    EXPECT_EQ(objectSceneState.fieldOfView, 30);

    SetUp();
    add(0, 100, object::kLayerChg, 3);
    table->start[2] = 0;  // a slot past the first unused one is never looked at
    table->end[2] = 100;
    table->used[2] = 1;
    table->values[2][0] = object::kLayerChg;
    table->values[2][1] = 8;
    apply(10);
    EXPECT_EQ(objectSceneState.layerIndex, 3u);
    EXPECT_EQ(table->applied[2], 0);

    // A full table of 1024 used slots: every one is looked at, none beyond.
    SetUp();
    // The last slot holds 1023, so layerIndex 1023 shows that every slot up to the final one was
    // applied.
    for (int i = 0; i < effects::kCommandSlots; ++i) add(0, 100, object::kLayerChg, static_cast<float>(i));
    apply(10);
    EXPECT_EQ(objectSceneState.layerIndex, 1023u);
}

// 12 lands on an empty row, 1e9 and -3 lie outside the table, and 0.9 truncates to code 0. All
// four are marked applied, but only the last one changes anything, and objectIndex stays at 0.
TEST_F(ObjectApplyCommands, CodesOutsideTheTableAreMarkedAndDoNothing) {
    add(0, 100, 12, 5);     // an empty row
    add(0, 100, 1e9f, 5);   // far outside
    add(0, 100, -3.0f, 5);  // negative
    add(0, 100, 0.9f, 6);   // truncates to LAYER_CHG
    apply(0);
    EXPECT_EQ(objectSceneState.layerIndex, 6u);
    EXPECT_EQ(objectSceneState.objectIndex, 0u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(table->applied[i], 1) << i;
}

// The unknown name leaves values[0] at the 0 written by add, so the slot runs as LAYER_CHG with
// argument 0, and "4" stays unread.
TEST_F(ObjectApplyCommands, AnUnknownNameActsAsLayerChangeZero) {
    TextStream script("LAYERCHG 4 END_01");
    const int slot = add(0, 100, 0);
    object::objectParseCommand(table->values[slot], script.stream);
    EXPECT_EQ(script.nextWord(), "4");
    apply(0);
    EXPECT_EQ(objectSceneState.layerIndex, 0u);
}

// 20000 draws each fit in 15 bits; about half (10000 ± 400) fall below 16384, and the largest
// exceeds 32700. After a reset, the first eight values repeat.
TEST(ObjectTrembleRandom, UniformFifteenBitsAndReproducible) {
    object::resetTrembleRandom();
    uint32_t first[8];
    uint32_t lowHalf = 0;
    uint32_t maximum = 0;
    for (int i = 0; i < 20000; ++i) {
        const uint32_t r = object::nextTrembleRandom();
        ASSERT_LE(r, 32767u);
        if (i < 8) first[i] = r;
        if (r < 16384) ++lowHalf;
        if (r > maximum) maximum = r;
    }
    EXPECT_NEAR(lowHalf, 10000u, 400u);
    EXPECT_GT(maximum, 32700u);
    object::resetTrembleRandom();
    for (uint32_t value : first) EXPECT_EQ(object::nextTrembleRandom(), value);
}

}  // namespace
