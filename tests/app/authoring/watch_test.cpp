// --watch reads a changed script once: what is checked and loaded are the same
// bytes, whatever the file becomes meanwhile, and a path that no longer holds
// a file is named for what it is.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/authoring/check.h"
#include "app/authoring/watch.h"
#include "timeline/registry.h"
#include "timeline/script_parser.h"
#include "timeline/script_reader.h"
#include "tests/support/test_files.h"

namespace {

// The errors the checker finds in the script at path, without the archive (as --watch checks).
size_t checkErrors(const std::string& path) {
    app::CheckOptions options;
    options.scriptPath = path;
    options.assets = false;
    size_t errors = 0;
    for (const app::CheckFinding& finding : app::checkShow(options)) errors += app::isCheckError(finding, false);
    return errors;
}

TEST(WatchedScript, WhatIsCheckedIsWhatIsLoaded) {
    testsupport::TempFolder folder;
    const std::string path = folder.file("show.dat");
    testsupport::writeFileText(path, "INI_01\nFXTIME Flash 0 1000\nFXTIME FadeToBlack 0 1000\nEND_01\n");
    std::string text, why;
    ASSERT_TRUE(app::readScriptOnce(path, text, why)) << why;

    // The editor saves again between the reading and the loading: a script
    // with a misspelt command that the check would report.
    testsupport::writeFileText(path, "INI_01\nFXTIME Object 0 1000\nFXCOMMAND Object 0 10 LAYR_CHG 2\nEND_01\n");
    ASSERT_GT(checkErrors(path), 0u);

    const timeline::HeldScriptText held(path, text);
    EXPECT_EQ(checkErrors(path), 0u);
    auto shown = std::make_unique<timeline::Timeline>();
    timeline::objectFileLoader = nullptr;
    ASSERT_TRUE(timeline::parseTimelineScript(*shown, path.c_str()));
    EXPECT_EQ(shown->instanceCount, 2);
    EXPECT_STREQ(shown->entries[1].name, "FadeToBlack");
}

TEST(WatchedScript, APathThatHoldsNoFileIsNamedForWhatItIs) {
    testsupport::TempFolder folder;
    const std::string fifo = folder.file("fifo.dat");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directory(folder.file("folder.dat"));
    const struct {
        std::string path;
        const char* why;
    } cases[] = {
        {folder.file("folder.dat"), "is now a folder"},
        {fifo, "is now a FIFO (named pipe)"},
        {"/dev/zero", "is now a device"},
        {folder.file("missing.dat"), "is gone"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::string text, why;
        EXPECT_FALSE(app::readScriptOnce(c.path, text, why));  // returns at once, even for the FIFO
        EXPECT_EQ(why, c.why);
        EXPECT_TRUE(text.empty());
    }
}

}  // namespace
