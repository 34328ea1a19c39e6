// `halocast play` on the command line: the clip's layout as the log line names it, and a
// file that cannot be played refused with one line and exit status 2.

#include "platform/os/Files.h"
#include "platform/os/Process.h"
#include "platform/video/Mp4Boxes.h"
#include "platform/video/SphericalVideo.h"
#include "support/TestEngine.h"
#include "support/VideoClips.h"

#include <gtest/gtest.h>

#include <fstream>

#include <sys/stat.h>

using namespace halocast;

namespace {

const std::string kBinary = std::string(HALOCAST_BINARY_DIR) + "/halocast";

struct Play : ::testing::Test {
    test::TempDir cwd;
    ProcessLauncher launcher;
    RunResult run(std::vector<std::string> args) {
        args.insert(args.begin(), "play");
        RunOptions o;
        o.workingDirectory = cwd.path();
        o.environment.push_back({"XDG_CONFIG_HOME", (cwd / "config").string()});
        return launcher.run(kBinary, args, o);
    }
};

struct LayoutCase {
    std::string name;
    std::string file;  // "" = the bundled clip
    std::string says;
};
HALOCAST_PRINT_AS_NAME(LayoutCase)

struct PlayLayout : Play, ::testing::WithParamInterface<LayoutCase> {};

TEST_P(PlayLayout, ComesFromTheMetadataElseTheNameElseMono) {
    const LayoutCase& c = GetParam();
    std::vector<std::string> args{"--frames", "2"};
    if (!c.file.empty()) {
        test::counterClip(cwd / c.file, 4, 25, 64, 32);
        args.insert(args.begin(), c.file);
    }
    const auto r = run(args);
    ASSERT_EQ(r.exitCode, 0) << r.errorOutput;
    EXPECT_EQ(r.errorOutput, "");
    EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
}

INSTANTIATE_TEST_SUITE_P(
    Clips, PlayLayout,
    ::testing::Values(
        LayoutCase{"BundledClipByItsMetadata", "", "(top/bottom stereo, 360°, from its spherical metadata)"},
        LayoutCase{"TopBottomByName", "mine_360_TB.mp4", "(top/bottom stereo, 360°, from its name (_TB))"},
        // Matroska does not say how many frames it holds: that is no reason to refuse it.
        LayoutCase{"SideBySideByNameInAnyCaseInMatroska", "trip_sbs.mkv",
                   "(side by side stereo, 360°, from its name (_SBS))"},
        LayoutCase{"MonoOtherwise", "holiday.mp4", "(mono, 360°, from no metadata and no _TB or _SBS in its name)"}));

// A Matroska file that says only `stereo_mode=top_bottom` (ffprobe shows it as stereo3d
// side data), no spherical metadata: it plays as top/bottom stereo, whatever its name.
TEST_F(Play, StereoMetadataAloneGivesTheLayout) {
    test::ffmpeg(
        "-f lavfi -i testsrc=s=64x64:r=25 -frames:v 4 -c:v libx264 -pix_fmt yuv420p "
        "-metadata:s:v stereo_mode=top_bottom",
        cwd / "trip.mkv");
    ProcessLauncher probe;
    EXPECT_NE(probe.run("ffprobe", {"-hide_banner", (cwd / "trip.mkv").string()})
                  .errorOutput.find("stereo3d: top and bottom"),
              std::string::npos);
    const auto r = run({"trip.mkv", "--frames", "2"});
    ASSERT_EQ(r.exitCode, 0) << r.errorOutput;
    EXPECT_NE(r.output.find("(top/bottom stereo, 360°, from its stereo metadata)"), std::string::npos) << r.output;
}

// A cube map is a projection the player cannot show: one line saying so, status 2.
TEST_F(Play, ACubeMapIsRefusedWithOneLine) {
    const auto clip = test::counterClip(cwd / "cube.mp4", 4, 25, 64, 32);
    addSphericalMetadata(clip, {});
    test::Bytes bytes = readFile(clip);
    ASSERT_TRUE(test::turnEquiIntoCubeMap(bytes));
    writeFile(clip, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    const auto r = run({"cube.mp4", "--frames", "2"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(r.errorOutput,
              "error: cannot play 'cube.mp4': its spherical metadata declares a cube map projection, which the player "
              "cannot show (it shows equirectangular videos only)\n");
}

TEST_F(Play, AFileThatCannotBePlayedIsOneErrorLineAndStatusTwo) {
    std::ofstream(cwd / "notes_TB.mp4") << "not a video\n";
    for (const char* file : {"missing.mp4", "notes_TB.mp4"}) {
        const auto r = run({file, "--frames", "5"});
        EXPECT_EQ(r.exitCode, 2) << file;
        EXPECT_EQ(r.output, "") << file;
        EXPECT_EQ(r.errorOutput.rfind(std::string("error: cannot play '") + file + "': ", 0), 0u) << r.errorOutput;
        EXPECT_EQ(std::count(r.errorOutput.begin(), r.errorOutput.end(), '\n'), 1) << r.errorOutput;
    }
}

// What could never show is refused before anything plays: a named pipe (opening it would
// wait for a writer for ever), a folder, frames wider than any texture of the GPU (a
// 32784 x 16 motion JPEG clip: past 32768, the largest limit GPUs have; 16384 on Mesa's
// software rasteriser).
TEST_F(Play, WhatCouldNeverShowIsRefusedWithOneLine) {
    ASSERT_EQ(::mkfifo((cwd / "pipe.mp4").c_str(), 0600), 0);
    std::filesystem::create_directories(cwd / "folder.mp4");
    test::ffmpeg("-f lavfi -i color=c=red:s=32784x16:r=25 -frames:v 2 -c:v mjpeg -pix_fmt yuvj420p", cwd / "wide.avi");
    const struct {
        const char* file;
        const char* reason;
    } rows[] = {{"pipe.mp4", "it is a named pipe, not a regular file"},
                {"folder.mp4", "it is a folder"},
                {"wide.avi", "its frames are 32784 x 16 pixels, more than the GPU's texture limit of "}};
    for (const auto& row : rows) {
        const auto r = run({row.file, "--frames", "5"});
        EXPECT_EQ(r.exitCode, 2) << row.file << r.output;
        EXPECT_EQ(r.errorOutput.rfind(std::string("error: cannot play '") + row.file + "': " + row.reason, 0), 0u)
            << r.errorOutput;
        EXPECT_EQ(std::count(r.errorOutput.begin(), r.errorOutput.end(), '\n'), 1) << r.errorOutput;
    }
}

TEST_F(Play, TheFileIsAPathNeverAProtocolOfTheDecoder) {
    // "concat:" would make libavformat read clip.mp4; the player opens a file of that name.
    test::counterClip(cwd / "clip.mp4", 4, 25, 64, 32);
    const auto r = run({"concat:clip.mp4", "--frames", "2"});
    EXPECT_EQ(r.exitCode, 2) << r.output;
    EXPECT_EQ(r.errorOutput.rfind("error: cannot play 'concat:clip.mp4': ", 0), 0u) << r.errorOutput;
}

TEST_F(Play, HeadlessItNeedsAFrameLimit) {
    const auto r = run({});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.errorOutput.find("give --frames N"), std::string::npos) << r.errorOutput;
}

}  // namespace
