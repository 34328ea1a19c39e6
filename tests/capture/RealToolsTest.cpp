// The tool runs with the real programs: ffmpeg encodes what a sequence wrote (ffprobe
// checks the video), exiftool tags the stills.

#include "capture/CaptureScene.h"
#include "capture/ToolRuns.h"
#include "platform/loop/Engine.h"
#include "platform/os/Process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <thread>

using namespace halocast;
using test::CaptureScene;

namespace {

// The installation's tool launchers in the scene's data folder.
void useRealTools(CaptureScene& s) {
    const auto halocast = s.e.dir / "data" / "Halocast";
    std::filesystem::create_directories(halocast);
    std::filesystem::create_directory_symlink(std::filesystem::path(HALOCAST_SOURCE_DIR) / "data/Halocast/tools",
                                              halocast / "tools");
}

// ffprobe's "key=value" lines for the video stream of `file`.
std::string probe(const std::string& file) {
    ProcessLauncher launcher;
    const RunResult r = launcher.run("ffprobe", {"-v", "error", "-select_streams", "v:0", "-count_frames",
                                                 "-show_entries", "stream=nb_read_frames,r_frame_rate", "-of",
                                                 "default=noprint_wrappers=1", file});
    return r.output + r.errorOutput;
}

struct EncodeCase {
    const char* name;
    std::string folder, prefix;
    int renderFromFrame, frames, fps;
    int videoFrames;
};
HALOCAST_PRINT_AS_NAME(EncodeCase)

class RealEncoder : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(RealEncoder, MakesAVideoOfEveryFrameWritten) {
    const auto& c = GetParam();
    CaptureScene s(VRCaptureList::AnimationCapture);
    useRealTools(s);
    s.vr->resolution = 64;
    s.vr->resolutionH = 32;
    s.vr->renderQuality = 1;
    s.vr->Folder = c.folder;
    s.vr->_prefix = c.prefix;
    s.vr->renderFromFrame = c.renderFromFrame;
    s.vr->NumberOfFramesToRender = c.frames;
    s.vr->FPS = c.fps;
    s.vr->encodeToMp4 = true;
    s.frames(c.frames + 1);
    for (int i = 0; i < 3000 && s.vr->encodersRunning(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        s.vr->watchToolRuns();
    }
    ASSERT_FALSE(s.vr->encodersRunning());
    EXPECT_TRUE(s.e.errors().empty()) << s.e.errors().front();
    ASSERT_EQ(s.vr->encoderRuns().size(), 1u);
    const EncoderRun& run = s.vr->encoderRuns()[0];
    EXPECT_EQ(run.video, s.vr->fullPath + c.folder + "_360.mp4");
    EXPECT_EQ(run.frames, c.videoFrames);
    EXPECT_EQ(run.framesDone, c.videoFrames);  // read from its progress report
    EXPECT_TRUE(std::filesystem::exists(run.log));
    EXPECT_EQ(probe(run.video),
              "r_frame_rate=" + std::to_string(c.fps) + "/1\nnb_read_frames=" + std::to_string(c.videoFrames) + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    ToolRuns, RealEncoder,
    ::testing::Values(EncodeCase{"ShortSequence", "out", "img", 1, 12, 25, 10},
                      EncodeCase{"BlanksQuotesAndPercentInNames", "my \"take\" 100%", "p%d 'x'", 1, 8, 30, 6},
                      // Files 90 to 94: beyond the encoder's own search for a first number.
                      EncodeCase{"StartsAtFrame90", "late", "img", 90, 96, 25, 5}),
    [](const auto& info) { return std::string(info.param.name); });

struct TagCase {
    const char* name;
    VRFormatList format;
};
HALOCAST_PRINT_AS_NAME(TagCase)

class RealMetadataTool : public ::testing::TestWithParam<TagCase> {};

TEST_P(RealMetadataTool, TagsTheStillAsEquirectangular) {
    CaptureScene s;
    useRealTools(s);
    s.vr->ImageFormatType = GetParam().format;
    s.press(Key::Space, 3);
    s.frames(6);
    EXPECT_TRUE(s.e.errors().empty()) << s.e.errors().front();
    ASSERT_EQ(s.files().size(), 1u);
    ProcessLauncher launcher;
    const RunResult r =
        launcher.run("exiftool", {"-s3", "-XMP-GPano:ProjectionType", (s.outDir() / s.files()[0]).string()});
    EXPECT_EQ(r.output, "equirectangular\n") << r.errorOutput;
    EXPECT_TRUE(s.vr->report().failures.empty());
}

INSTANTIATE_TEST_SUITE_P(ToolRuns, RealMetadataTool,
                         ::testing::Values(TagCase{"Jpg", VRFormatList::JPG}, TagCase{"Png", VRFormatList::PNG}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
