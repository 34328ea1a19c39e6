// readSphericalLayout: what a video's spherical metadata says, read back after
// addSphericalMetadata wrote it, for every layout; nothing for an untagged video.

#include "Mp4Boxes.h"
#include "platform/os/Files.h"
#include "platform/os/Process.h"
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

INSTANTIATE_TEST_SUITE_P(Layouts, ReadBack,
                         ::testing::Values(LayoutCase{"Mono360", {StereoLayout::Mono, false}},
                                           LayoutCase{"TopBottom360", {StereoLayout::TopBottom, false}},
                                           LayoutCase{"SideBySide360", {StereoLayout::LeftRight, false}},
                                           LayoutCase{"Mono180", {StereoLayout::Mono, true}},
                                           LayoutCase{"TopBottom180", {StereoLayout::TopBottom, true}}),
                         [](const auto& info) { return info.param.name; });

// Stereo metadata on its own (Matroska's StereoMode, as ffmpeg writes it from the
// stream's stereo_mode tag) declares a 360° equirectangular video of that layout.
TEST(ReadLayout, StereoModeAloneDeclaresTheStereoLayout) {
    test::TempDir dir;
    const auto clip = dir / "clip.mkv";
    test::ffmpeg(
        "-f lavfi -i testsrc=s=64x32:r=25 -frames:v 3 -c:v libx264 -pix_fmt yuv420p "
        "-metadata:s:v stereo_mode=top_bottom",
        clip);
    const auto read = readDeclaredLayout(clip);
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->spherical);
    EXPECT_EQ(read->layout.stereo, StereoLayout::TopBottom);
    EXPECT_FALSE(read->layout.frontHalf);
    EXPECT_FALSE(readSphericalLayout(clip)) << "no spherical metadata";
}

// The projection's pose comes back in degrees (16.16 fixed point in prhd).
TEST(ReadLayout, ThePoseComesBack) {
    test::TempDir dir;
    const auto clip = test::counterClip(dir / "clip.mp4", 3, 25, 64, 32);
    SphericalLayout layout;
    layout.yaw = -120.5f;
    layout.pitch = 30.0f;
    layout.roll = 12.25f;
    addSphericalMetadata(clip, layout);
    const auto read = readSphericalLayout(clip);
    ASSERT_TRUE(read);
    EXPECT_FLOAT_EQ(read->yaw, -120.5f);
    EXPECT_FLOAT_EQ(read->pitch, 30.0f);
    EXPECT_FLOAT_EQ(read->roll, 12.25f);
}

// A cube map is no equirectangular picture: refused, with a reason that names it.
TEST(ReadLayout, ACubeMapIsAProjectionThePlayerCannotShow) {
    test::TempDir dir;
    const auto clip = test::counterClip(dir / "clip.mp4", 3, 25, 64, 32);
    addSphericalMetadata(clip, {});
    test::Bytes bytes = readFile(clip);
    ASSERT_TRUE(test::turnEquiIntoCubeMap(bytes));
    writeFile(clip, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    // ffprobe reads the patched box as a cube map too.
    ProcessLauncher launcher;
    const RunResult probe = launcher.run("ffprobe", {"-hide_banner", clip.string()});
    EXPECT_NE(probe.errorOutput.find("spherical: cubemap"), std::string::npos) << probe.errorOutput;
    try {
        readDeclaredLayout(clip);
        ADD_FAILURE() << "no error";
    } catch (const UnsupportedProjectionError& e) {
        EXPECT_NE(e.reason().find("cube map"), std::string::npos) << e.reason();
    }
}

TEST(ReadLayout, NothingForAnUntaggedVideoAndAnErrorForAFileThatIsNone) {
    test::TempDir dir;
    EXPECT_FALSE(readSphericalLayout(test::counterClip(dir / "plain.mp4", 3, 25, 64, 32)));
    std::ofstream(dir / "notes.mp4") << "not a video\n";
    EXPECT_THROW(readSphericalLayout(dir / "notes.mp4"), SphericalVideoError);
}

}  // namespace
}  // namespace halocast
