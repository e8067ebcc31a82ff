// An effect type added as one row: with a copy of the built-in table plus a
// test type's row in use, a script names the type, its commands reach its
// entry through its own parseCommand, and seeking rewinds and steps it, with
// nothing else told about the type.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/settings.h"
#include "effects/script_stream.h"
#include "tests/support/gl_test_context.h"
#include "tests/support/test_files.h"
#include "timeline/effect_table.h"
#include "timeline/player.h"
#include "timeline/registry.h"
#include "timeline/script_parser.h"
#include "timeline/seek.h"

namespace {

// The test type's log: the local times it was stepped and drawn at, and how
// often it was rewound.
std::vector<uint32_t> probeSteps;
std::vector<uint32_t> probeDraws;
int probeRewinds = 0;

void probeDraw(uint32_t localTimeMs) { probeDraws.push_back(localTimeMs); }
void probeStep(uint32_t localTimeMs) { probeSteps.push_back(localTimeMs); }
void probeRewind() { ++probeRewinds; }
// One number per command, where the built-in types take three or none.
void probeParseCommand(float* values, effects::ScriptStream& stream) {
    char word[effects::kMaxScriptWord + 1];
    if (effects::readScriptWord(stream, word, sizeof word)) values[0] = effects::scriptWordToFloat(word);
}
// A command is applied once its start is reached.
void probeApplyCommands(uint32_t timeMs, effects::EffectCommandTable& commands) {
    for (int i = 0; i < effects::kCommandSlots && commands.used[i]; ++i) {
        if (timeMs >= commands.start[i]) commands.applied[i] = 1;
    }
}

const auto rowsWithProbe = [] {
    std::array<effects::EffectType, std::size(timeline::effectTypes) + 1> rows{};
    std::copy(std::begin(timeline::effectTypes), std::end(timeline::effectTypes), rows.begin());
    rows.back() = {"Probe", probeDraw, effects::noOperation, effects::noOperation, effects::noOperation,
                   probeApplyCommands, probeParseCommand, probeStep, probeRewind};
    return rows;
}();

class EffectRows : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::useHeadlessGl(16, 16);  // the one frame a seek draws clears the screen
        core::resetAppSettings();
        core::runOptions.verbosity = 0;
        timeline_ = std::make_unique<timeline::Timeline>();
        timeline::useEffectTypeRows(rowsWithProbe);
        probeSteps.clear();
        probeDraws.clear();
        probeRewinds = 0;
    }
    void TearDown() override {
        timeline::resetPlayer();
        timeline::useEffectTypeRows(timeline::effectTypes);
        core::resetAppSettings();
    }
    bool parse(const std::string& text) {
        testsupport::writeFileText(path_, text);
        return timeline::parseTimelineScript(*timeline_, path_.c_str());
    }

    std::unique_ptr<timeline::Timeline> timeline_;
    testsupport::TempFolder folder_;
    const std::string path_ = folder_.file("show.dat");
};

TEST_F(EffectRows, AScriptNamesTheAddedTypeAndItsCommandsReachIt) {
    ASSERT_TRUE(parse("INI_01\n"
                      "FXTIME Probe 0 1000\n"
                      "FXCOMMAND Probe 200 100 7.5\n"
                      "FXCOMMAND Probe 600 50 -2\n"
                      "FXTIME Flash 1000 500\n"
                      "END_01\n"));
    ASSERT_EQ(timeline_->instanceCount, 2);
    const effects::EffectInstance& probe = timeline_->entries[0];
    EXPECT_STREQ(probe.name, "Probe");
    EXPECT_EQ(probe.type, &rowsWithProbe.back());
    EXPECT_EQ(probe.draw, probeDraw);
    EXPECT_EQ(probe.end, 1000u);
    // Each command took one number: the next word was the next item.
    ASSERT_EQ(probe.commands.used[1], 1);
    EXPECT_EQ(probe.commands.used[2], 0);
    EXPECT_EQ(probe.commands.start[0], 200u);
    EXPECT_EQ(probe.commands.end[0], 300u);
    EXPECT_EQ(probe.commands.values[0][0], 7.5f);
    EXPECT_EQ(probe.commands.values[1][0], -2.0f);
    EXPECT_STREQ(timeline_->entries[1].name, "Flash");

    // Put back, the built-in table knows no such type.
    timeline::useEffectTypeRows(timeline::effectTypes);
    EXPECT_EQ(timeline::findEffectType("Probe"), nullptr);
}

TEST_F(EffectRows, SeekingRewindsAndStepsTheAddedType) {
    ASSERT_TRUE(parse("INI_01 FXTIME Probe 100 1000 FXCOMMAND Probe 300 100 1 END_01"));
    const effects::EffectCommandTable& commands = timeline_->entries[0].commands;

    // 10 fps to 550 ms: frames at 0..400 stepped, the one at 500 drawn unshown.
    EXPECT_EQ(timeline::seekShow(*timeline_, 550, 10), 6u);
    EXPECT_EQ(probeRewinds, 1);
    EXPECT_EQ(probeSteps, (std::vector<uint32_t>{0u - 100u, 0, 100, 200, 300}));
    EXPECT_EQ(probeDraws, (std::vector<uint32_t>{400}));
    EXPECT_EQ(commands.applied[0], 1);

    // Back before the command: rewound again, and the command is due anew.
    probeSteps.clear();
    probeDraws.clear();
    EXPECT_EQ(timeline::seekShow(*timeline_, 250, 10), 3u);
    EXPECT_EQ(probeRewinds, 2);
    EXPECT_EQ(probeSteps, (std::vector<uint32_t>{0u - 100u, 0}));
    EXPECT_EQ(probeDraws, (std::vector<uint32_t>{100}));
    EXPECT_EQ(commands.applied[0], 0);
}

}  // namespace
