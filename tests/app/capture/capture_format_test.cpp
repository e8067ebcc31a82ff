// How many threads the video encoder is asked for.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "app/capture/capture_format.h"
#include "app/capture/video_record.h"

// mp4 under a software renderer gets a quarter of the processors, but at least 1: 16 gives 4, 2
// gives 1, and 0 (an unknown count) also gives 1. Hardware rendering and webm give 0, which means
// no thread count is asked for.
TEST(EncoderThreads, OnlyX264UnderASoftwareRendererIsHeldToAQuarterOfTheProcessors) {
    app::VideoFormat mp4, webm;
    std::string error;
    ASSERT_TRUE(app::chooseVideoFormat("a.mp4", "", app::kDefaultVideoQuality, mp4, error)) << error;
    ASSERT_TRUE(app::chooseVideoFormat("a.webm", "", app::kDefaultVideoQuality, webm, error)) << error;
    struct Case {
        const app::VideoFormat* format;
        bool software;
        unsigned processors;
        unsigned threads;
    } cases[] = {
        {&mp4, true, 2, 1}, {&mp4, true, 16, 4}, {&mp4, true, 0, 1},  // 0: the count is not known
        {&mp4, false, 16, 0}, {&webm, true, 8, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(app::encoderThreadsFor(*c.format, c.software, c.processors), c.threads)
            << c.format->videoEncoder << " " << c.software << " " << c.processors;
    }
    // Asked for after the encoder's own options; not at all when 0.
    const auto args = app::ffmpegArguments("ffmpeg", 64, 48, 30, "", "out.mp4", mp4, "", 10, 1);
    const auto threads = std::find(args.begin(), args.end(), "-threads");
    ASSERT_NE(threads, args.end());
    EXPECT_EQ(*(threads + 1), "1");
    EXPECT_GT(threads - args.begin(), std::find(args.begin(), args.end(), "-c:v") - args.begin());
    const auto defaults = app::ffmpegArguments("ffmpeg", 64, 48, 30, "", "out.mp4", mp4, "", 10, 0);
    EXPECT_EQ(std::find(defaults.begin(), defaults.end(), "-threads"), defaults.end());
}
