// --watch on a headless live run: a changed script that no longer reads keeps
// the old show and says why with the line; a good one is reloaded at the same
// show time.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/programs.h"
#include "tests/support/test_files.h"

namespace {

const std::string kBinary = testsupport::kShowProgram;
const std::string kSampleDir = GW_SAMPLE_DIR;

// Plays the show in folder headless and muted under --watch up to endMs on
// the wall clock, in a thread, while the test changes the files; run holds
// the outcome once the thread is joined.
std::thread playWatched(testsupport::ProgramRun& run, const testsupport::TempFolder& folder,
                        const std::string& script, const char* endMs, bool verbose,
                        const std::vector<std::string>& more = {}) {
    return std::thread([&run, &folder, script, endMs, verbose, more] {
        testsupport::RunOptions options;
        options.timeoutSeconds = 120;
        std::vector<std::string> args = {kBinary, "--data-dir", folder.path(), "--script", script, "--headless",
                                         "--mute", "--watch", "--end", endMs};
        if (verbose) args.push_back("--verbose");
        args.insert(args.end(), more.begin(), more.end());
        run = testsupport::runProgram(args, options);
    });
}

TEST(Watch, ABrokenScriptKeepsTheShowAndAGoodOneIsReloaded) {
    testsupport::TempFolder folder;
    std::filesystem::copy_file(kSampleDir + "/data.dat", folder.file("data.dat"));
    const std::string script = folder.file("show.dat");
    testsupport::writeFileText(script, "INI_01\nFXTIME Object 0 60000\nEND_01\n");

    testsupport::ProgramRun run;
    std::thread player = playWatched(run, folder, script, "20000", false);
    // Loading takes a few seconds; the show then runs 20 s on the wall clock.
    std::this_thread::sleep_for(std::chrono::seconds(9));
    testsupport::writeFileText(script, "INI_01\nFXTIME Null 0 100\n\n");
    std::this_thread::sleep_for(std::chrono::seconds(3));
    testsupport::writeFileText(script, "INI_01\nFXTIME Object 0 60000\nFXTIME FlareFX 0 60000\nEND_01\n");
    player.join();

    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find(script + ":4: the changed script does not read"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("reloaded " + script + "; back at "), std::string::npos) << run.err;
}

// A script-only edit reloads without reading the archive and is checked; a
// script that becomes a folder is named as one; adding a type loads just it.
TEST(Watch, AScriptEditReadsNoArchiveEntryAndIsChecked) {
    testsupport::TempFolder folder;
    std::filesystem::copy_file(kSampleDir + "/data.dat", folder.file("data.dat"));
    const std::string script = folder.file("show.dat");
    testsupport::writeFileText(script, "INI_01\nFXLOADOBJ xx001.3ds\nFXTIME Object 0 60000\nEND_01\n");

    testsupport::ProgramRun run;
    std::thread player = playWatched(run, folder, script, "16000", true);
    std::this_thread::sleep_for(std::chrono::seconds(8));
    // Saved as editors do: a new file renamed over the old one.
    testsupport::writeFileText(script + ".new",
                               "INI_01\nFXLOADOBJ xx001.3ds\nFXTIME Object 0 60000\n"
                               "FXCOMMAND Object 1000 100 LAYR_CHG 2\nEND_01\n");
    std::filesystem::rename(script + ".new", script);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    std::filesystem::remove(script);
    std::filesystem::create_directory(script);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    std::filesystem::remove(script);
    testsupport::writeFileText(script, "INI_01\nFXLOADOBJ xx001.3ds\nFXTIME Object 0 60000\n"
                                       "FXTIME FlareFX 0 60000\nEND_01\n");
    player.join();

    EXPECT_EQ(run.status, 0) << run.err;
    const std::string& err = run.err;
    const size_t first = err.find("reloaded " + script + "; back at ");
    ASSERT_NE(first, std::string::npos) << err;
    EXPECT_NE(err.find("read 0 archive entries", first), std::string::npos) << err;
    EXPECT_NE(err.find(script + ":4: ", first), std::string::npos) << "the misspelt command, found after the reload\n"
                                                                  << err;
    EXPECT_NE(err.find("check after reload: 1 finding"), std::string::npos) << err;
    EXPECT_NE(err.find(script + ": the script is now a folder; the show goes on"), std::string::npos) << err;
    // The third version adds FlareFX: only its flare picture is read.
    EXPECT_NE(err.find("read 1 archive entries"), std::string::npos) << err;
}

// Packs the sample's staged files into an archive at out (stored, no password).
void packStage(const std::string& stage, const std::string& out) {
    std::vector<std::string> args = {testsupport::kArchiveToolProgram, "create", out, "-C", stage + "/data",
                                     "--prefix", "data\\", "--method", "store"};
    for (const auto& item : std::filesystem::recursive_directory_iterator(stage + "/data")) {
        if (item.is_regular_file()) args.push_back(std::filesystem::relative(item.path(), stage + "/data").string());
    }
    const testsupport::ProgramRun packed = testsupport::runProgram(args);
    ASSERT_EQ(packed.status, 0) << packed.err;
}

// A changed data.dat reloads only what read a changed entry: a new flare
// picture reloads FlareFX and nothing else; the same archive again reads nothing.
TEST(Watch, ADataDatChangeReadsOnlyWhatChanged) {
    testsupport::TempFolder folder;
    const std::string stage = folder.file("stage");
    std::filesystem::copy(kSampleDir + "/stage", stage, std::filesystem::copy_options::recursive);
    const std::string archive = folder.file("data.dat");
    packStage(stage, archive);
    const std::string script = folder.file("show.dat");
    testsupport::writeFileText(script, "INI_01\nFXLOADOBJ xx001.3ds\nFXTIME Object 0 60000\n"
                                       "FXTIME FlareFX 0 60000\nEND_01\n");

    testsupport::ProgramRun run;
    std::thread player = playWatched(run, folder, script, "14000", true);
    std::this_thread::sleep_for(std::chrono::seconds(8));
    std::filesystem::copy_file(archive, archive + ".new");
    std::filesystem::rename(archive + ".new", archive);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    {
        std::fstream flare(stage + "/data/flare/FLARE5.raw", std::ios::in | std::ios::out | std::ios::binary);
        flare.seekp(100);
        flare.put('\x7f');
    }
    packStage(stage, archive + ".new");
    std::filesystem::rename(archive + ".new", archive);
    player.join();

    EXPECT_EQ(run.status, 0) << run.err;
    const std::string& err = run.err;
    const size_t same = err.find("data.dat changed: 0 effect types, 0 of their parts and 0 meshes read again");
    ASSERT_NE(same, std::string::npos) << err;
    EXPECT_NE(err.find("read 0 archive entries", same), std::string::npos) << err;
    const size_t flare = err.find("data.dat changed: 1 effect types, 0 of their parts and 0 meshes read again", same);
    ASSERT_NE(flare, std::string::npos) << err;
    EXPECT_NE(err.find("read 1 archive entries", flare), std::string::npos) << err;
}

// Loose files over the archive: a layer picture changed while the script does
// not read is reloaded once the script reads again, its layer set alone and
// from the folder; a link leading out of the folder is refused once and the
// files listed before stay in use.
TEST(Watch, AChangedLooseFileReloadsOnlyItsLayerSet) {
    testsupport::TempFolder folder;
    std::filesystem::copy_file(kSampleDir + "/data.dat", folder.file("data.dat"));
    const std::string loose = folder.file("loose");
    std::filesystem::copy(kSampleDir + "/stage", loose, std::filesystem::copy_options::recursive);
    const std::string script = folder.file("show.dat");
    testsupport::writeFileText(script, "INI_01\nFXTIME Object 0 60000\nEND_01\n");

    testsupport::ProgramRun run;
    std::thread player = playWatched(run, folder, script, "16000", true, {"--assets", loose});
    std::this_thread::sleep_for(std::chrono::seconds(8));
    testsupport::writeFileText(script, "INI_01\nFXTIME Null 0 100\n\n");
    const std::string layers = loose + "/data/layers/";
    std::filesystem::copy_file(layers + "BG_layer_2.jpg", layers + "BG_layer_3.new");
    std::filesystem::rename(layers + "BG_layer_3.new", layers + "BG_layer_3.jpg");
    std::this_thread::sleep_for(std::chrono::seconds(2));
    testsupport::writeFileText(script, "INI_01\nFXTIME Object 0 60000\nEND_01\n");
    std::this_thread::sleep_for(std::chrono::seconds(2));
    std::filesystem::create_symlink(folder.file("data.dat"), loose + "/out.dat");
    player.join();

    EXPECT_EQ(run.status, 0) << run.err;
    const std::string& err = run.err;
    const size_t broken = err.find(script + ":4: the changed script does not read");
    ASSERT_NE(broken, std::string::npos) << err;
    const size_t changed =
        err.find("the --assets files changed: 0 effect types, 1 of their parts and 0 meshes read again", broken);
    ASSERT_NE(changed, std::string::npos) << err;
    EXPECT_NE(err.find("read 0 archive entries and 3 loose files", changed), std::string::npos) << err;
    const std::string refused = "--assets: '" + loose + "/out.dat' is a link leading out of the folder";
    const size_t said = err.find(refused);
    EXPECT_NE(said, std::string::npos) << err;
    EXPECT_EQ(err.find(refused, said + 1), std::string::npos) << "said once\n" << err;
}

}  // namespace
