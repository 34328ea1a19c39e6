// The decoder alone: frames numbered in order, the end, rewinding, and files it refuses.

#include "platform/video/VideoDecoder.h"

#include "support/TestEngine.h"
#include "support/VideoClips.h"

#include <gtest/gtest.h>

#include <fstream>

extern "C" {
#include <libavutil/frame.h>
}

using namespace halocast;

namespace {

// Pulls frames out of generated counter clips, whose frame n is a grey of luma 16 + 7n, and checks
// index and picture together, so that a frame with the right number but the wrong contents still
// fails. Frames come from the waiting next() or the polling tryNext() until the end is reported,
// and rewind() takes the sequence back to frame 0 from any point tried here. Luma is read by
// stepping rows with the stride, which may be larger than the picture's width. The last test gives
// the constructor files it must refuse and looks at the exception's message.
int lumaAt(const DecodedFrame& f, int x, int y) { return f.plane(0)[y * f.stride(0) + x]; }

TEST(VideoDecoder, HandsOutEveryFrameInOrderThenTheEndAndStartsAgainAfterRewind) {
    test::TempDir dir;
    const auto clip = test::counterClip(dir / "count.mp4", 20);
    VideoDecoder d(clip.string(), 2, 3);
    EXPECT_EQ(d.info().width, 64);
    EXPECT_EQ(d.info().height, 48);
    EXPECT_DOUBLE_EQ(d.info().frameRate, 25.0);
    for (int pass = 0; pass < 2; ++pass) {
        for (int n = 0; n < 20; ++n) {
            auto f = d.next();
            ASSERT_TRUE(f) << "pass " << pass << " frame " << n;
            EXPECT_EQ(f->index, n);
            EXPECT_EQ(lumaAt(*f, 10, 10), 16 + 7 * n) << "pass " << pass << " frame " << n;
        }
        EXPECT_FALSE(d.next());
        // Asked twice on purpose: the end has to hold until rewind(), not just be reported once.
        EXPECT_FALSE(d.next());
        d.rewind();
    }
}

TEST(VideoDecoder, RewindInTheMiddleStartsAtFrameZero) {
    test::TempDir dir;
    // Thirty frames still fit limited-range luma: the last one is 16 + 7 * 29 = 219, below white
    // at 235.
    const auto clip = test::counterClip(dir / "count.mp4", 30);
    VideoDecoder d(clip.string(), 0, 2);
    for (int n = 0; n < 17; ++n) ASSERT_TRUE(d.next());
    // Frame 17 would be next, and a picture already decoded ahead must not come out after this
    // call.
    d.rewind();
    auto f = d.next();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->index, 0);
    EXPECT_EQ(lumaAt(*f, 3, 3), 16);
}

// The frame loop's path: polling without waiting while the worker decodes, with a
// rewind in the middle. Every frame still comes once, in order (also run under
// ThreadSanitizer in CI).
TEST(VideoDecoder, PollingHandsOutEveryFrameInOrderWhileTheWorkerDecodes) {
    test::TempDir dir;
    const auto clip = test::counterClip(dir / "count.mp4", 24);
    VideoDecoder d(clip.string(), 1, 2);
    std::vector<long> got;
    bool rewound = false, atEnd = false;
    while (!atEnd) {
        auto f = d.tryNext(atEnd);
        // An empty result means either not decoded yet or finished; atEnd tells them apart, and
        // the loop condition tests it next.
        if (!f) continue;
        EXPECT_EQ(lumaAt(*f, 8, 8), 16 + 7 * f->index);
        got.push_back(f->index);
        // Index 9 comes by again in the second pass, so without the flag the loop would rewind
        // there for ever.
        if (f->index == 9 && !rewound) {
            d.rewind();
            rewound = true;
        }
    }
    std::vector<long> want;
    for (long n = 0; n <= 9; ++n) want.push_back(n);
    for (long n = 0; n < 24; ++n) want.push_back(n);
    EXPECT_EQ(got, want);
    EXPECT_FALSE(d.next()) << "the end stays the end";
}

struct BadFile {
    const char* name;
    const char* contents;  // nullptr: no file at all
    const char* reason;
};
HALOCAST_PRINT_AS_NAME(BadFile)

class VideoDecoderBadFile : public ::testing::TestWithParam<BadFile> {};

TEST_P(VideoDecoderBadFile, FailsAtOpenNamingTheFile) {
    test::TempDir dir;
    const auto path = dir / "clip.mp4";
    if (GetParam().contents) std::ofstream(path) << GetParam().contents;
    // Just VideoError is caught; an exception of another type leaves the body and fails the test.
    try {
        VideoDecoder d(path.string());
        FAIL() << "opened";
    } catch (const VideoError& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find(path.string()), std::string::npos) << what;
        EXPECT_NE(what.find(GetParam().reason), std::string::npos) << what;
    }
}

INSTANTIATE_TEST_SUITE_P(, VideoDecoderBadFile,
                         ::testing::Values(BadFile{"Missing", nullptr, "cannot open the video"},
                                           BadFile{"NotAVideo", "this is text, not a video\n", "cannot"}),
                         [](const auto& i) { return std::string(i.param.name); });

}  // namespace
