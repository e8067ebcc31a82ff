// The generated sample show played end to end by the real binary: both scripts
// rendered headless on the fixed clock at 2 frames per second, and chosen
// frames checked for what the choreography puts there (fade levels, the intro's
// flare, the layer composite, the RTT warp's turned picture); and the sample
// archive checked with glimmerwake-archive test.
//
// Rendering both scripts takes most of a minute and ctest runs every test in a
// process of its own, so the frames are rendered once into the build tree and
// reused while the binary, the archive and the scripts stay unchanged.
//
// Sections: helpers (images, region means); the frame cache
// (renderBothShows); SampleShow: the runs, fades, flare, layer composite, RTT;
// SampleArchive.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/programs.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;

const std::string kBinary = testsupport::kShowProgram;
const std::string kArchiveTool = testsupport::kArchiveToolProgram;
const std::string kSampleDir = GW_SAMPLE_DIR;
const std::string kPassword = GW_SAMPLE_PASSWORD;
const std::string kFramesCache = GW_BINARY_DIR "/tests/sample-show-frames";
constexpr int kFps = 2;
constexpr int kFrameMs = 1000 / kFps;
constexpr int kWidth = 640, kHeight = 480;  // the show's default resolution

using testsupport::readFileText;

// Pixels top row first, `channels` bytes each.
using Image = testsupport::PngImage;

Image loadImage(const std::string& path, int channels) { return testsupport::readPng(path, channels); }

// Screen rectangle [x0, x1) x [y0, y1) in frame pixels.
struct Rect {
    int x0, y0, x1, y1;
};

std::array<double, 3> meanRgb(const Image& frame, Rect r) {
    std::array<double, 3> sum{};
    for (int y = r.y0; y < r.y1; ++y)
        for (int x = r.x0; x < r.x1; ++x)
            for (int c = 0; c < 3; ++c) sum[c] += frame.at(x, y)[c];
    const double count = static_cast<double>(r.x1 - r.x0) * (r.y1 - r.y0);
    for (double& s : sum) s /= count;
    return sum;
}

double meanGrey(const Image& frame, Rect r) {
    const auto rgb = meanRgb(frame, r);
    return (rgb[0] + rgb[1] + rgb[2]) / 3.0;
}

enum class Show { Original, Remix };
const char* showName(Show show) { return show == Show::Original ? "original" : "remix"; }

// One script played to its end with --frames.
struct ShowRun {
    int status = -1;
    std::string err;
    std::string frames;  // folder of NNNNNN.png
};

// What the cached frames were rendered from: a change to any of these renders again.
std::string inputsStamp() {
    std::string stamp = "fps " + std::to_string(kFps) + "\n";
    for (const std::string& path : {kBinary, kSampleDir + "/data.dat", kSampleDir + "/original.dat",
                                    kSampleDir + "/remix.dat"}) {
        struct stat st {};
        if (stat(path.c_str(), &st) != 0) return {};
        stamp += path + " " + std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                 std::to_string(st.st_mtim.tv_nsec) + "\n";
    }
    return stamp;
}

// Renders both scripts (at once: two processes) unless the cache holds frames of
// the same inputs. Returns an empty string, or why the show could not be played.
std::string renderBothShows(ShowRun runs[2]) {
    if (!fs::exists(kBinary)) return "the show's binary is missing: " + kBinary;
    for (const char* name : {"data.dat", "original.dat", "remix.dat"}) {
        if (!fs::exists(kSampleDir + "/" + name))
            return "the sample show is missing (" + kSampleDir + "/" + name +
                   "): build the `sample` target, part of ALL";
    }
    const std::string stamp = inputsStamp();
    std::error_code error;
    fs::create_directories(kFramesCache, error);
    // ctest may run several of these tests at once: one renders, the others wait.
    const int lock = open((kFramesCache + "/lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
    if (lock < 0 || flock(lock, LOCK_EX) != 0) return "cannot lock " + kFramesCache + "/lock";

    const std::string stampPath = kFramesCache + "/stamp";
    const bool cached = !stamp.empty() && readFileText(stampPath) == stamp;
    if (!cached) {
        fs::remove(stampPath, error);
        testsupport::ProgramRun played[2];
        std::thread players[2];
        for (Show show : {Show::Original, Show::Remix}) {
            const std::string dir = kFramesCache + "/" + showName(show);
            fs::remove_all(dir, error);
            fs::create_directories(dir, error);
            // The original is the default script; the watchdog only catches a run that never ends.
            std::vector<std::string> argv = {kBinary, "--data-dir", kSampleDir, "--frames", dir + "/frames",
                                             "--fps", std::to_string(kFps)};
            if (show == Show::Remix) argv.insert(argv.end(), {"--show", "remix"});
            testsupport::RunOptions options;
            options.timeoutSeconds = 600;
            players[static_cast<int>(show)] = std::thread([argv, options, &run = played[static_cast<int>(show)]] {
                run = testsupport::runProgram(argv, options);
            });
        }
        bool allPlayed = true;
        for (Show show : {Show::Original, Show::Remix}) {
            players[static_cast<int>(show)].join();
            const testsupport::ProgramRun& run = played[static_cast<int>(show)];
            const std::string dir = kFramesCache + "/" + showName(show);
            testsupport::writeFileText(dir + "/stdout", run.out);
            testsupport::writeFileText(dir + "/stderr", run.err);
            testsupport::writeFileText(dir + "/status", std::to_string(run.status) + "\n");
            allPlayed = allPlayed && run.status == 0;
        }
        // A failed run is not kept: the next test process tries again.
        if (allPlayed && !stamp.empty()) testsupport::writeFileText(stampPath, stamp);
    }
    for (Show show : {Show::Original, Show::Remix}) {
        const std::string dir = kFramesCache + "/" + showName(show);
        ShowRun& run = runs[static_cast<int>(show)];
        run.status = std::atoi(readFileText(dir + "/status").c_str());
        run.err = readFileText(dir + "/stderr");
        run.frames = dir + "/frames";
    }
    flock(lock, LOCK_UN);
    close(lock);
    return {};
}

class SampleShow : public ::testing::Test {
protected:
    static void SetUpTestSuite() { problem_ = renderBothShows(runs_); }
    void SetUp() override { ASSERT_TRUE(problem_.empty()) << problem_; }

    static const ShowRun& run(Show show) { return runs_[static_cast<int>(show)]; }

    // The frame drawn at music position `ms` (frame n is drawn at n * 1000 / fps ms).
    static Image frameAt(Show show, int ms) {
        EXPECT_EQ(ms % kFrameMs, 0) << ms << " ms falls between two frames";
        char name[32];
        std::snprintf(name, sizeof name, "/%06d.png", ms / kFrameMs);
        const std::string path = run(show).frames + name;
        Image frame = loadImage(path, 3);
        EXPECT_FALSE(frame.empty()) << "no frame " << path;
        if (!frame.empty()) {
            EXPECT_EQ(frame.width, kWidth) << path;
            EXPECT_EQ(frame.height, kHeight) << path;
        }
        return frame;
    }

    static inline std::string problem_;
    static inline ShowRun runs_[2];
};

TEST_F(SampleShow, BothScriptsPlayToTheirEndWithoutWarnings) {
    for (Show show : {Show::Original, Show::Remix}) {
        SCOPED_TRACE(showName(show));
        const ShowRun& played = run(show);
        EXPECT_EQ(played.status, 0) << played.err;
        EXPECT_EQ(played.err.find("warning"), std::string::npos) << played.err;
        EXPECT_EQ(played.err.find("error"), std::string::npos) << played.err;
        // The Object scene runs to 99000 ms; after it the remaining entries each take one frame
        // and the timeline's end stops the show, long before the 209000 ms limit.
        int count = 0;
        for (const auto& file : fs::directory_iterator(played.frames)) count += file.path().extension() == ".png";
        EXPECT_GE(count, 99000 / kFrameMs + 1);
        EXPECT_LE(count, 110000 / kFrameMs);
    }
}

// Fades work on the whole frame: a finished fade gives one flat level, a fade
// half-way multiplies by or adds one half.
TEST_F(SampleShow, FadesSetTheFrameLevel) {
    struct Flat {
        Show show;
        int ms;
        int level;
        const char* what;
    } flat[] = {
        {Show::Original, 0, 0, "the intro's Null before anything starts"},
        {Show::Original, 64000, 0, "FadeToBlack 63000-64000 at its end"},
        {Show::Original, 88000, 255, "FadeToWhite 87000-88000 at its end"},
        {Show::Original, 99000, 0, "FadeToBlack 98000-99000 at its end"},
        {Show::Remix, 0, 0, "FadeFromBlack 0-1000 at its start"},
        {Show::Remix, 48000, 0, "FadeToBlack 47000-48000 at its end"},
        {Show::Remix, 64000, 0, "FadeToBlack 63000-64000 at its end"},
        {Show::Remix, 92000, 255, "FadeToWhite 91000-92000 at its end, over the RTT"},
        {Show::Remix, 99000, 0, "FadeToBlack 98000-99000 at its end"},
    };
    for (const Flat& f : flat) {
        const Image frame = frameAt(f.show, f.ms);
        if (frame.empty()) continue;
        int worst = 0;
        for (uint8_t v : frame.pixels) worst = std::max(worst, std::abs(v - f.level));
        EXPECT_LE(worst, 2) << showName(f.show) << " at " << f.ms << " ms: " << f.what;
    }

    // FadeToBlack half-way over a still scene: every pixel is half the frame before.
    struct Halved {
        Show show;
        int beforeMs, halfMs;
    } halved[] = {{Show::Original, 98000, 98500}, {Show::Remix, 63000, 63500}};
    for (const Halved& h : halved) {
        const Image before = frameAt(h.show, h.beforeMs), half = frameAt(h.show, h.halfMs);
        if (before.empty() || half.empty()) continue;
        ASSERT_GT(meanGrey(before, {0, 0, kWidth, kHeight}), 20.0) << "a dark frame shows no fade";
        double worst = 0;
        for (size_t i = 0; i < before.pixels.size(); ++i)
            worst = std::max(worst, std::fabs(half.pixels[i] - before.pixels[i] * 0.5));
        EXPECT_LE(worst, 2.0) << showName(h.show) << " at " << h.halfMs << " ms against " << h.beforeMs << " ms";
    }

    // FadeFromWhite / FadeToWhite half-way add 0.5: the darkest pixel, black before, reads 128.
    struct Lifted {
        Show show;
        int ms;
        const char* what;
    } lifted[] = {
        {Show::Original, 16500, "FadeFromWhite 16000-17000 over the flare on black"},
        {Show::Remix, 91500, "FadeToWhite 91000-92000 over the RTT's black edges"},
    };
    for (const Lifted& l : lifted) {
        const Image frame = frameAt(l.show, l.ms);
        if (frame.empty()) continue;
        const int darkest = *std::min_element(frame.pixels.begin(), frame.pixels.end());
        EXPECT_NEAR(darkest, 128, 2) << showName(l.show) << " at " << l.ms << " ms: " << l.what;
    }
}

// During the intros only FlareFX lights the frame: a few thousand bright
// sprite pixels added over black. The original's flare entry starts at
// 1000 ms and is drawn only after its start, so that frame is still black.
TEST_F(SampleShow, FlareLightsTheBlackIntro) {
    const Image before = frameAt(Show::Original, 1000);
    if (!before.empty()) {
        EXPECT_LE(*std::max_element(before.pixels.begin(), before.pixels.end()), 2) << "original at 1000 ms";
    }
    struct Lit {
        Show show;
        int ms;
    } lit[] = {{Show::Original, 3000},  {Show::Original, 8000}, {Show::Original, 13000},
               {Show::Remix, 10000},    {Show::Remix, 13000}};
    for (const Lit& l : lit) {
        const Image frame = frameAt(l.show, l.ms);
        if (frame.empty()) continue;
        int bright = 0, dark = 0;
        for (int y = 0; y < frame.height; ++y) {
            for (int x = 0; x < frame.width; ++x) {
                const uint8_t* p = frame.at(x, y);
                const int level = std::max({p[0], p[1], p[2]});
                bright += level >= 64;
                dark += level <= 8;
            }
        }
        const double darkShare = static_cast<double>(dark) / (frame.width * frame.height);
        EXPECT_GE(bright, 500) << showName(l.show) << " at " << l.ms << " ms";
        EXPECT_GE(darkShare, 0.8) << showName(l.show) << " at " << l.ms << " ms";
    }
}

// The Object scene's frame is background, multiplied by the mask, plus the
// foreground. Outside the mask's window only the foreground frame shows, the
// same in every frame of a layer set whatever the mesh does; inside it the
// background shows where the mesh is not. Each block's expected colour is
// computed from the layer pictures in the archive.
TEST_F(SampleShow, LayersCompositeForegroundFrameOverBackgroundWindow) {
    const testsupport::TempFolder temp;
    const std::string& folder = temp.path();

    enum class Part { Frame, Window };
    struct Block {
        Rect screen;
        Part part;
    };
    struct LayerCase {
        Show show;
        int layerSet;
        std::vector<int> times;  // frames of this set with the mesh in different poses
        std::vector<Block> blocks;
    } cases[] = {
        // Set 2, a round window, while the first mesh turns (27000-31000 ms).
        {Show::Original, 2, {28000, 30000},
         {{{40, 40, 88, 88}, Part::Frame},
          {{552, 392, 600, 440}, Part::Frame},
          {{24, 200, 72, 280}, Part::Frame},
          {{308, 58, 332, 82}, Part::Window},
          {{308, 392, 332, 416}, Part::Window}}},
        // Set 8, a diamond window, around a transparent mesh (56000-63000 ms).
        {Show::Remix, 8, {57000, 62000},
         {{{40, 40, 88, 88}, Part::Frame},
          {{40, 400, 88, 440}, Part::Frame},
          {{120, 228, 150, 252}, Part::Window},
          {{490, 228, 520, 252}, Part::Window},
          {{300, 60, 340, 90}, Part::Window}}},
    };
    for (const LayerCase& lc : cases) {
        const std::string n = std::to_string(lc.layerSet);
        const std::string bgName = "data\\layers\\BG_layer_" + n + ".jpg",
                          fgName = "data\\layers\\FG_layer_" + n + ".jpg",
                          maskName = "data\\layers\\MSK_layer_" + n + ".jpg";
        const testsupport::ProgramRun extract =
            testsupport::runProgram({kArchiveTool, "extract", kSampleDir + "/data.dat", "-p", kPassword, "-o", folder,
                                     bgName, fgName, maskName});
        ASSERT_EQ(extract.status, 0) << "extracting layer set " << n << " from the sample archive: " << extract.err;
        const std::string layers = folder + "/data/layers/";
        const Image bg = loadImage(layers + "BG_layer_" + n + ".jpg", 3);
        const Image fg = loadImage(layers + "FG_layer_" + n + ".jpg", 3);
        const Image mask = loadImage(layers + "MSK_layer_" + n + ".jpg", 1);
        ASSERT_FALSE(bg.empty() || fg.empty() || mask.empty()) << "layer set " << n;

        std::vector<Image> frames;
        for (int ms : lc.times) frames.push_back(frameAt(lc.show, ms));

        for (const Block& block : lc.blocks) {
            // The 800 x 600 picture area of the 1024 x 1024 layer stretched over the screen.
            const double scale = 800.0 / kWidth;
            const int px0 = static_cast<int>(block.screen.x0 * scale), px1 = static_cast<int>(block.screen.x1 * scale);
            const int py0 = static_cast<int>(block.screen.y0 * scale), py1 = static_cast<int>(block.screen.y1 * scale);
            std::array<double, 3> expected{}, background{}, foreground{};
            double maskMean = 0;
            for (int y = py0; y < py1; ++y) {
                for (int x = px0; x < px1; ++x) {
                    const double m = mask.at(x, y)[0] / 255.0;
                    maskMean += mask.at(x, y)[0];
                    for (int c = 0; c < 3; ++c) {
                        expected[c] += std::min(255.0, bg.at(x, y)[c] * m + fg.at(x, y)[c]);
                        background[c] += bg.at(x, y)[c];
                        foreground[c] += fg.at(x, y)[c];
                    }
                }
            }
            const double texels = static_cast<double>(px1 - px0) * (py1 - py0);
            maskMean /= texels;
            for (int c = 0; c < 3; ++c) {
                expected[c] /= texels;
                background[c] /= texels;
                foreground[c] /= texels;
            }
            const Rect& s = block.screen;
            SCOPED_TRACE(std::string(showName(lc.show)) + ", layer set " + n + ", block at " + std::to_string(s.x0) +
                         "," + std::to_string(s.y0));
            // The blocks were chosen on the pictures: fully closed frame, or fully open window
            // showing a background that is not black.
            if (block.part == Part::Frame) {
                ASSERT_LE(maskMean, 3.0) << "the block is not in the closed frame";
                ASSERT_GE(*std::max_element(foreground.begin(), foreground.end()), 20.0);
            } else {
                ASSERT_GE(maskMean, 252.0) << "the block is not inside the window";
                ASSERT_GE(*std::max_element(background.begin(), background.end()), 20.0);
            }
            for (size_t i = 0; i < frames.size(); ++i) {
                if (frames[i].empty()) continue;
                const auto seen = meanRgb(frames[i], s);
                for (int c = 0; c < 3; ++c) {
                    EXPECT_NEAR(seen[c], expected[c], 4.0)
                        << "channel " << c << " at " << lc.times[i] << " ms (background " << background[c]
                        << ", foreground " << foreground[c] << ")";
                }
            }
        }
    }
}

// RTT draws the current scene again and shows it turned by 180 degrees. Every
// layer set's metal frame is shaded brighter at the top, so the frame's band
// along the top of the screen is brighter than the one along the bottom; under
// RTT it is the other way round. The bands keep clear of the screen's edges, where the warp's
// wobble uncovers black, and of the windows. And the whole RTT picture matches
// the normal one turned, not as it stands (block means, so the wobble and the
// mesh's turning between the two frames do not matter).
TEST_F(SampleShow, RttShowsTheSceneTurnedHalfway) {
    auto bandGrey = [](const Image& frame, int y0, int y1) {
        return (meanGrey(frame, {24, y0, 144, y1}) + meanGrey(frame, {496, y0, 616, y1})) / 2.0;
    };
    struct Band {
        Show show;
        int ms;
        bool rtt;
    } bands[] = {
        {Show::Original, 28000, false},  // layer set 2
        {Show::Original, 51000, false},  // set 7
        {Show::Original, 62500, false},  // set 8
        {Show::Remix, 68000, false},     // set 7
        {Show::Remix, 74000, false},     // set 6
        {Show::Original, 53000, true},   // set 7 under RTT (52000-60000)
        {Show::Original, 55000, true},   // set 7
        {Show::Original, 57000, true},   // set 8
        {Show::Original, 59000, true},   // set 8
        {Show::Remix, 89000, true},      // set 2 under RTT (80000-92000)
        {Show::Remix, 90000, true},      // set 2
    };
    for (const Band& b : bands) {
        const Image frame = frameAt(b.show, b.ms);
        if (frame.empty()) continue;
        const double top = bandGrey(frame, 28, 64), bottom = bandGrey(frame, kHeight - 64, kHeight - 28);
        const double upper = b.rtt ? bottom : top, lower = b.rtt ? top : bottom;
        EXPECT_GE(lower, 5.0) << showName(b.show) << " at " << b.ms << " ms: the frame's band is black";
        EXPECT_GE(upper, lower * 1.25) << showName(b.show) << " at " << b.ms << " ms"
                                       << (b.rtt ? " (RTT)" : "") << ": top band " << top << ", bottom band "
                                       << bottom;
    }

    // 16 x 16 block means of the frame without its outer 32 pixels.
    constexpr int kBlock = 16, kMargin = 2, kColumns = kWidth / kBlock, kRows = kHeight / kBlock;
    auto blockMeans = [&](const Image& frame) {
        std::vector<double> means(kColumns * kRows);
        for (int by = 0; by < kRows; ++by)
            for (int bx = 0; bx < kColumns; ++bx)
                means[by * kColumns + bx] =
                    meanGrey(frame, {bx * kBlock, by * kBlock, (bx + 1) * kBlock, (by + 1) * kBlock});
        return means;
    };
    auto correlation = [&](const std::vector<double>& a, const std::vector<double>& b, bool turned) {
        std::vector<double> xs, ys;
        for (int by = kMargin; by < kRows - kMargin; ++by) {
            for (int bx = kMargin; bx < kColumns - kMargin; ++bx) {
                xs.push_back(a[by * kColumns + bx]);
                ys.push_back(turned ? b[(kRows - 1 - by) * kColumns + (kColumns - 1 - bx)] : b[by * kColumns + bx]);
            }
        }
        double mx = 0, my = 0;
        for (size_t i = 0; i < xs.size(); ++i) mx += xs[i], my += ys[i];
        mx /= xs.size();
        my /= ys.size();
        double sxy = 0, sxx = 0, syy = 0;
        for (size_t i = 0; i < xs.size(); ++i) {
            sxy += (xs[i] - mx) * (ys[i] - my);
            sxx += (xs[i] - mx) * (xs[i] - mx);
            syy += (ys[i] - my) * (ys[i] - my);
        }
        return sxx > 0 && syy > 0 ? sxy / std::sqrt(sxx * syy) : 0.0;
    };
    // Layer set 7 and the point-cloud mesh, turning slowly from 48000 to 56000 ms; RTT from 52000 ms.
    const Image normal = frameAt(Show::Original, 51000);
    if (normal.empty()) return;
    const auto normalMeans = blockMeans(normal);
    for (int ms : {53000, 55000}) {
        const Image warped = frameAt(Show::Original, ms);
        if (warped.empty()) continue;
        const auto warpedMeans = blockMeans(warped);
        const double turned = correlation(warpedMeans, normalMeans, true);
        const double asItStands = correlation(warpedMeans, normalMeans, false);
        EXPECT_GE(turned, 0.6) << "original RTT at " << ms << " ms against 51000 ms turned";
        EXPECT_GE(turned - asItStands, 0.3) << "original RTT at " << ms << " ms: turned " << turned
                                            << ", as it stands " << asItStands;
    }
}

// The sample archive decodes entry by entry with the sample's password, and it
// is encrypted: without the password its entries do not decode.
TEST(SampleArchive, TestsCleanWithThePasswordAndFailsWithout) {
    const std::string archive = kSampleDir + "/data.dat";
    ASSERT_TRUE(fs::exists(archive)) << "the sample show is missing (" << archive
                                     << "): build the `sample` target, part of ALL";
    ASSERT_TRUE(fs::exists(kArchiveTool))
        << kArchiveTool << " is not built; build the glimmerwake-archive target (gw_test_e2e depends on it)";
    const testsupport::ProgramRun withPassword =
        testsupport::runProgram({kArchiveTool, "test", archive, "-p", kPassword});
    const std::string report = withPassword.out + withPassword.err;
    EXPECT_EQ(withPassword.status, 0) << report;
    EXPECT_NE(report.find("entries OK"), std::string::npos) << report;

    const testsupport::ProgramRun without = testsupport::runProgram({kArchiveTool, "test", archive});
    EXPECT_NE(without.status, 0) << without.out << without.err;
}

}  // namespace
