// Capture in segments: the split must draw every frame of one run exactly
// once, whatever the rate, and a segment's command line must be the user's
// own with only the segment's options replaced.
#include <gtest/gtest.h>

#include "app/capture/capture_jobs.h"
#include "timeline/frame_clock.h"

namespace {

using timeline::firstFrameAtOrAfter;

TEST(CaptureJobs, SegmentsCoverEveryFrameOnceAtAnyRate) {
    struct Range {
        uint64_t first, end;
        uint32_t jobs;
    } ranges[] = {{0, 3000, 2}, {0, 25, 3}, {10, 77, 4}, {5, 7, 8}, {0, 1, 2}, {123, 6000, 7}};
    for (uint32_t fps = 1; fps <= 1000; ++fps) {
        for (const Range& r : ranges) {
            const uint64_t end = std::min<uint64_t>(r.end, 209000ull * fps / 1000);
            if (end <= r.first) continue;
            const auto segments = app::splitCapture(r.first, end, fps, r.jobs, 0);
            ASSERT_FALSE(segments.empty());
            ASSERT_LE(segments.size(), r.jobs);
            uint64_t next = r.first;
            for (size_t k = 0; k < segments.size(); ++k) {
                const app::CaptureSegment& s = segments[k];
                SCOPED_TRACE(testing::Message() << fps << " fps, frames " << r.first << ".." << end << ", segment "
                                                << k);
                ASSERT_EQ(s.firstFrame, next);
                ASSERT_LT(s.firstFrame, s.endFrame);
                // What --start and --end will draw is exactly the segment.
                ASSERT_EQ(firstFrameAtOrAfter(s.startMs, fps), s.firstFrame);
                if (k + 1 < segments.size()) ASSERT_EQ(firstFrameAtOrAfter(s.endMs, fps), s.endFrame);
                else ASSERT_EQ(s.endMs, 0u);
                next = s.endFrame;
            }
            ASSERT_EQ(next, end);
        }
    }
}

// The frames to split run to the player's end: entries that end together
// hand over one frame each after the latest end, and those frames are recorded too.
TEST(CaptureJobs, FramesRunToThePlayersEndIncludingTheHandOvers) {
    const std::vector<uint32_t> ends = {1000, 1000, 1000};
    const app::CaptureFrames all = app::captureFrames(ends, 30, 0, false, 0);
    EXPECT_EQ(all.first, 0u);
    EXPECT_EQ(all.end, 32u);  // frames 30 and 31 (1000 and 1033 ms) hand over
    const auto segments = app::splitCapture(all.first, all.end, 30, 4, 0);
    ASSERT_FALSE(segments.empty());
    EXPECT_EQ(segments.back().endFrame, 32u);

    EXPECT_EQ(app::captureFrames(ends, 30, 500, false, 0).first, 15u);
    EXPECT_EQ(app::captureFrames(ends, 30, 0, true, 1000).end, 30u);   // --end stops at its first frame
    EXPECT_EQ(app::captureFrames(ends, 30, 0, true, 90000).end, 32u);  // an --end after the show changes nothing
}

TEST(CaptureJobs, LastSegmentKeepsTheGivenEnd) {
    const auto segments = app::splitCapture(0, 50, 20, 2, 2500);
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments[0].endMs, 1250u);
    EXPECT_EQ(segments[1].startMs, 1250u);
    EXPECT_EQ(segments[1].endMs, 2500u);
    EXPECT_TRUE(app::splitCapture(7, 7, 20, 2, 0).empty());
}

TEST(CaptureJobs, SegmentCommandReplacesOnlyTheSegmentsOptions) {
    const std::vector<std::string> given = {"glimmerwake", "--data-dir", "d",      "--jobs=3", "--record", "out.mkv",
                                            "--start",     "100",        "-q",     "--end=900", "--show",  "remix",
                                            "--jobs",      "2",          "--video-only", "--record=x.mp4", "-v"};
    app::CaptureSegment segment;
    segment.startMs = 300;
    segment.endMs = 600;
    const std::vector<std::string> expected = {"/bin/gw", "--data-dir", "d", "--show", "remix", "--jobs", "1",
                                               "--record", "/p/part-001.mkv", "--video-only", "--quiet",
                                               "--start", "300", "--end", "600"};
    EXPECT_EQ(app::segmentArguments(given, "/bin/gw", "/p/part-001.mkv", segment), expected);
    segment.endMs = 0;  // to the show's own end: no --end
    const auto last = app::segmentArguments({"glimmerwake"}, "/bin/gw", "p.mkv", segment);
    EXPECT_EQ(last.back(), "300");
}

}  // namespace
