// What the timeline view is filled with: the kept entries a row per type in
// the order of first use, each command as a tick on the entry it lands in,
// the checker's findings as marks on their entries, every item with its
// script line (as the show read it); an unknown type's line takes no place.
#include "app/authoring/timeline_view.h"

#include <gtest/gtest.h>

#include <string>

#include "app/authoring/authoring.h"
#include "core/settings.h"
#include "core/show_options.h"
#include "timeline/player.h"
#include "timeline/registry.h"
#include "timeline/script_parser.h"
#include "timeline/seek.h"
#include "timeline/show_clock.h"
#include "tests/support/gl_test_context.h"
#include "tests/support/test_files.h"

namespace {

const char* kScript =
    "INI_01\n"
    "FXTIME Null 0 5000\n"
    "FXTIME Bogus 0 100\n"
    "FXTIME FlareFX 1000 4000\n"
    "FXCOMMAND FlareFX 2000 500 0 0 0\n"
    "FXTIME Object 5000 5000\n"
    "FXCOMMAND Object 6000 300 OBJECT_CHG 20\n"
    "FXTIME Null 10000 1000\n"
    "END_01\n";

bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(TimelineView, RowsBoxesTicksAndMarksComeFromTheScriptAndTheCheck) {
    ASSERT_TRUE(testsupport::useHeadlessGl(64, 48));
    testsupport::TempFolder folder;
    const std::string path = folder.file("show.dat");
    testsupport::writeFileText(path, kScript);
    core::resetAppSettings();
    core::runOptions.verbosity = 0;
    core::showOptions = core::ShowOptions{};
    core::showOptions.scriptPath = path;
    app::resetAuthoring();
    timeline::resetTimeline(timeline::globalTimeline);
    timeline::objectFileLoader = nullptr;
    ASSERT_TRUE(timeline::parseTimelineScript(timeline::globalTimeline, path.c_str()));
    // An edit saved after loading (without --watch) is not what plays: the
    // view shows the script as the show read it.
    testsupport::writeFileText(path, "INI_01\nFXTIME Object 0 1000\nEND_01\n");
    timeline::rewindShow(timeline::globalTimeline);
    timeline::startShowClock(timeline::ClockMode::Wall);
    timeline::currentEntry = &timeline::globalTimeline.entries[0];
    core::firstPassDone = 1;

    app::toggleTimelineView();
    ASSERT_TRUE(app::timelineViewVisible());
    const platform::TimelineUiContent& content = app::timelineViewContent();
    ASSERT_EQ(content.rows.size(), 3u);
    EXPECT_EQ(content.rows[0].name, "Null");
    EXPECT_EQ(content.rows[1].name, "FlareFX");
    EXPECT_EQ(content.rows[2].name, "Object");
    ASSERT_EQ(content.rows[0].boxes.size(), 2u);
    EXPECT_EQ(content.rows[0].boxes[1].startMs, 10000u);
    EXPECT_EQ(content.rows[0].boxes[1].endMs, 11000u);
    EXPECT_TRUE(endsWith(content.rows[0].boxes[1].text, "show.dat:8: FXTIME Null 10000 1000"))
        << content.rows[0].boxes[1].text;

    const platform::TimelineUiBox& flare = content.rows[1].boxes.at(0);
    EXPECT_TRUE(endsWith(flare.text, "show.dat:4: FXTIME FlareFX 1000 4000")) << flare.text;
    ASSERT_EQ(flare.ticks.size(), 1u);
    EXPECT_EQ(flare.ticks[0].timeMs, 2000u);
    EXPECT_TRUE(endsWith(flare.ticks[0].text, "show.dat:5: FXCOMMAND FlareFX 2000 500 0 0 0")) << flare.ticks[0].text;
    EXPECT_TRUE(flare.marks.empty());

    // OBJECT_CHG 20 shows a mesh no FXLOADOBJ loads: a mark on the Object box at the command's time.
    const platform::TimelineUiBox& object = content.rows[2].boxes.at(0);
    ASSERT_EQ(object.ticks.size(), 1u);
    ASSERT_FALSE(object.marks.empty());
    EXPECT_EQ(object.marks[0].timeMs, 6000u);
    EXPECT_NE(object.marks[0].text.find("show.dat:7: warning: "), std::string::npos) << object.marks[0].text;
    EXPECT_EQ(content.spanMs, app::showEndMs());

    // A reload that only moves the lines (and keeps every time) is shown too.
    testsupport::writeFileText(path, std::string("INI_01\n\n") + (kScript + 7));
    ASSERT_TRUE(timeline::parseTimelineScript(timeline::globalTimeline, path.c_str()));
    app::applyTimelineView();
    EXPECT_TRUE(endsWith(app::timelineViewContent().rows[0].boxes[1].text, "show.dat:9: FXTIME Null 10000 1000"))
        << app::timelineViewContent().rows[0].boxes[1].text;

    app::toggleTimelineView();
    EXPECT_FALSE(app::timelineViewVisible());
    app::resetAuthoring();
    timeline::resetPlayer();
    core::firstPassDone = 0;
}

}  // namespace
