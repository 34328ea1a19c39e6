// readSphericalLayout: what a video's spherical metadata says, read back after
// addSphericalMetadata wrote it, for every layout; nothing for an untagged video.

#include "platform/video/SphericalVideo.h"
#include "support/TestEngine.h"
#include "support/VideoClips.h"

#include <gtest/gtest.h>

#include <fstream>

namespace halocast {
namespace {

struct LayoutCase {
    std::string name;
    SphericalLayout layout;
};
HALOCAST_PRINT_AS_NAME(LayoutCase)

struct ReadBack : ::testing::TestWithParam<LayoutCase> {};

TEST_P(ReadBack, GivesTheLayoutThatWasWritten) {
    test::TempDir dir;
    const auto clip = test::counterClip(dir / "clip.mp4", 3, 25, 64, 32);
    addSphericalMetadata(clip, GetParam().layout);
    const auto read = readSphericalLayout(clip);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->stereo, GetParam().layout.stereo);
    EXPECT_EQ(read->frontHalf, GetParam().layout.frontHalf);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, ReadBack,
    ::testing::Values(LayoutCase{"Mono360", {StereoLayout::Mono, false}},
                      LayoutCase{"TopBottom360", {StereoLayout::TopBottom, false}},
                      LayoutCase{"SideBySide360", {StereoLayout::LeftRight, false}},
                      LayoutCase{"Mono180", {StereoLayout::Mono, true}},
                      LayoutCase{"TopBottom180", {StereoLayout::TopBottom, true}}),
    [](const auto& info) { return info.param.name; });

TEST(ReadLayout, NothingForAnUntaggedVideoAndAnErrorForAFileThatIsNone) {
    test::TempDir dir;
    EXPECT_FALSE(readSphericalLayout(test::counterClip(dir / "plain.mp4", 3, 25, 64, 32)));
    std::ofstream(dir / "notes.mp4") << "not a video\n";
    EXPECT_THROW(readSphericalLayout(dir / "notes.mp4"), SphericalVideoError);
}

}  // namespace
}  // namespace halocast
