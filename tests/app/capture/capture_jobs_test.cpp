// Capture in segments: the split must draw every frame of one run exactly
// once, whatever the rate, and a segment's command line must be the user's
// own with only the segment's options replaced.
#include <gtest/gtest.h>

#include "app/capture/capture_jobs.h"

namespace {

// The first frame the fixed clock draws at or after timeMs.
uint64_t firstFrameAt(uint64_t timeMs, uint32_t fps) { return (timeMs * fps + 999) / 1000; }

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
                ASSERT_EQ(firstFrameAt(s.startMs, fps), s.firstFrame);
                if (k + 1 < segments.size()) ASSERT_EQ(firstFrameAt(s.endMs, fps), s.endFrame);
                else ASSERT_EQ(s.endMs, 0u);
                next = s.endFrame;
            }
            ASSERT_EQ(next, end);
        }
    }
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
