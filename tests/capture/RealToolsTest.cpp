// The tool runs with the real programs: ffmpeg encodes what a sequence wrote (ffprobe
// checks the video), exiftool tags the stills.

#include "capture/CaptureScene.h"
#include "capture/ToolRuns.h"
#include "platform/loop/Engine.h"
#include "platform/os/Process.h"
#include "platform/video/FramePipeRecorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ostream>
#include <sstream>
#include <thread>

using namespace halocast;
using test::CaptureScene;

namespace {

// The installation's tool launchers in the scene's data folder.
void useRealTools(CaptureScene& s) {
    // The tools are found under the scene's own temporary folder, so the link has to be in place
    // before a frame starts the first tool.
    const auto halocast = s.e.dir / "data" / "Halocast";
    // The parent folder must exist first, because creating a symlink makes no missing folders.
    std::filesystem::create_directories(halocast);
    // A link rather than a copy: the launchers run from the source tree. This call throws when the
    // name "tools" is already taken, so a scene may be given the real tools once.
    std::filesystem::create_directory_symlink(std::filesystem::path(HALOCAST_SOURCE_DIR) / "data/Halocast/tools",
                                              halocast / "tools");
}

// ffprobe's "key=value" lines for the video stream of `file`.
std::string probe(const std::string& file) {
    // ffprobe is started by name, not through the linked tools folder, so it must be installed on
    // the machine that runs the tests.
    ProcessLauncher launcher;
    // With -count_frames ffprobe decodes the stream and counts what it finds, so nb_read_frames
    // does not rely on a number stored in the file. The lines come in ffprobe's own order,
    // r_frame_rate first, whatever the order of the request.
    const RunResult r = launcher.run("ffprobe",
                                     {"-v", "error", "-select_streams", "v:0", "-count_frames", "-show_entries",
                                      "stream=nb_read_frames,r_frame_rate", "-of", "default=noprint_wrappers=1", file});
    // Error text is appended, so a missing or broken video shows its reason in the failed
    // comparison instead of an empty string.
    return r.output + r.errorOutput;
}

// One sequence and the video expected of it. Files are written from renderFromFrame to frames - 2,
// so videoFrames is frames - 1 - renderFromFrame: 12 - 1 - 1 = 10 for the short sequence, 96 - 1 -
// 90 = 5 for the late one.
struct EncodeCase {
    const char* name;
    // The folder's name also becomes the start of the video's name, and the prefix starts each
    // frame file's name, so both end up in the encoder's arguments.
    std::string folder, prefix;
    int renderFromFrame, frames, fps;
    int videoFrames;
};
HALOCAST_PRINT_AS_NAME(EncodeCase)

class RealEncoder : public ::testing::TestWithParam<EncodeCase> {};

// Runs a whole sequence, waits for the encoder it started, then compares three counts that must
// agree: the frames handed over, the frames the encoder reported and the frames decoded from the
// video.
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
    // The completion steps run in the frame after the last counted one, so 12 frames need 13
    // updates. With one fewer the encoder would not have been started.
    s.frames(c.frames + 1);
    // Waits up to about 30 s (3000 times 10 ms) without rendering more frames. The end of a run is
    // noticed in watchToolRuns, which is why it is called in each round; sleeping alone would
    // leave encodersRunning true.
    for (int i = 0; i < 3000 && s.vr->encodersRunning(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        s.vr->watchToolRuns();
    }
    // The loop above also ends when its rounds are used up, and this tells the two cases apart.
    // Being an ASSERT, it leaves the test before the checks read a half-written video.
    ASSERT_FALSE(s.vr->encodersRunning());
    // The streamed message is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(s.e.errors().empty()) << s.e.errors().front();
    // Exactly one run: a second would mean that completion ran twice, and none would make the
    // index below invalid.
    ASSERT_EQ(s.vr->encoderRuns().size(), 1u);
    const EncoderRun& run = s.vr->encoderRuns()[0];
    EXPECT_EQ(run.video, s.vr->fullPath + c.folder + "_360.mp4");
    EXPECT_EQ(run.frames, c.videoFrames);
    EXPECT_EQ(run.framesDone, c.videoFrames);  // read from its progress report
    EXPECT_TRUE(std::filesystem::exists(run.log));
    // The whole text is compared, so rate and count must both match: "r_frame_rate=25/1" and
    // "nb_read_frames=10" for the short sequence. A frame dropped or doubled by the encoder
    // changes the count.
    EXPECT_EQ(probe(run.video),
              "r_frame_rate=" + std::to_string(c.fps) + "/1\nnb_read_frames=" + std::to_string(c.videoFrames) + "\n");
}

// The names in the second case hold blanks, quotes and percent signs. They must reach the encoder
// as single arguments, and a literal percent sign must not be taken for part of the numbered file
// pattern, where "p%d" would otherwise stand for a second number.
INSTANTIATE_TEST_SUITE_P(ToolRuns, RealEncoder,
                         ::testing::Values(EncodeCase{"ShortSequence", "out", "img", 1, 12, 25, 10},
                                           EncodeCase{"BlanksQuotesAndPercentInNames", "my \"take\" 100%", "p%d 'x'", 1,
                                                      8, 30, 6},
                                           // Files 90 to 94: beyond the encoder's own search for a first number.
                                           EncodeCase{"StartsAtFrame90", "late", "img", 90, 96, 25, 5}),
                         [](const auto& info) { return std::string(info.param.name); });

// The finished video carries its panorama layout as players read it (ffprobe's lines),
// and only the frames, the video and its log are left in the folder.
struct SphericalCase {
    const char* name;
    VRModeList mode;
    VRCaptureAngle angle;
    // Stands between "out" and ".mp4". It names the stereo layout but not the angle: the 180°
    // cases expect "_360" as well.
    const char* suffix;
    // The expected ffprobe lines without their leading blanks. The blank before each line end of a
    // "spherical:" line is ffprobe's own and has to stay.
    const char* sideData;
};
HALOCAST_PRINT_AS_NAME(SphericalCase)

class RealSphericalVideo : public ::testing::TestWithParam<SphericalCase> {};

TEST_P(RealSphericalVideo, TheVideoSaysItsLayout) {
    const auto& c = GetParam();
    CaptureScene s(VRCaptureList::AnimationCapture, c.mode);
    useRealTools(s);
    s.vr->captureAngle = c.angle;
    s.vr->renderQuality = 1;
    // Six frames write the files 1 to 4 (6 - 1 - 1 = 4), which the frame count and the file list
    // below both rely on.
    s.vr->NumberOfFramesToRender = 6;
    s.vr->encodeToMp4 = true;
    s.frames(7);
    for (int i = 0; i < 3000 && s.vr->encodersRunning(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        s.vr->watchToolRuns();
    }
    ASSERT_FALSE(s.vr->encodersRunning());
    EXPECT_TRUE(s.e.errors().empty()) << s.e.errors().front();
    EXPECT_TRUE(s.vr->report().failures.empty());
    const std::string video = s.vr->fullPath + "out" + c.suffix + ".mp4";
    ProcessLauncher launcher;
    // ffprobe prints its description of a file to the error stream, so the lines are taken from
    // errorOutput and not from output.
    const RunResult r = launcher.run("ffprobe", {"-hide_banner", video});
    std::string lines;
    std::istringstream in(r.errorOutput);
    // Keeps the lines that start, after their indent, with one of the two labels; 10 and 9 are the
    // labels' lengths. The npos test must come first, because compare throws for a start position
    // beyond the end of a blank line.
    for (std::string l; std::getline(in, l);)
        if (auto a = l.find_first_not_of(' ');
            a != std::string::npos && (l.compare(a, 10, "spherical:") == 0 || l.compare(a, 9, "stereo3d:") == 0))
            lines += l.substr(a) + "\n";
    EXPECT_EQ(lines, c.sideData);
    EXPECT_EQ(probe(video), "r_frame_rate=25/1\nnb_read_frames=4\n");
    const std::string base = std::string("out") + c.suffix;
    EXPECT_EQ(s.files(), (std::vector<std::string>{"img00001.jpg", "img00002.jpg", "img00003.jpg", "img00004.jpg",
                                                   base + ".log", base + ".mp4"}));
}

// The four bounds are the pixels cut off at the left, top, right and bottom. For 180° the sides
// add up to 33 + 31 = 64, which with the 64 pixels of the video makes the full 128.
INSTANTIATE_TEST_SUITE_P(
    ToolRuns, RealSphericalVideo,
    ::testing::Values(
        SphericalCase{"Mono360", VRModeList::EquidistantMono, VRCaptureAngle::_360, "_360",
                      "spherical: equirectangular (0.000000/0.000000/0.000000) \n"},
        SphericalCase{"TopBottom360", VRModeList::EquidistantStereo, VRCaptureAngle::_360, "_360_TB",
                      "stereo3d: top and bottom\nspherical: equirectangular (0.000000/0.000000/0.000000) \n"},
        SphericalCase{"SideBySide360", VRModeList::EquidistantStereoSBS, VRCaptureAngle::_360, "_360_SBS",
                      "stereo3d: side by side\nspherical: equirectangular (0.000000/0.000000/0.000000) \n"},
        // 64 pixels wide: the front half of a 128-pixel panorama (ffprobe rounds each side).
        SphericalCase{"Mono180", VRModeList::EquidistantMono, VRCaptureAngle::_180, "_360",
                      "spherical: tiled equirectangular (0.000000/0.000000/0.000000) [33, 0, 31, 0] \n"},
        SphericalCase{"TopBottom180", VRModeList::EquidistantStereo, VRCaptureAngle::_180, "_360_TB",
                      "stereo3d: top and bottom\nspherical: tiled equirectangular (0.000000/0.000000/0.000000) "
                      "[33, 0, 31, 0] \n"}),
    [](const auto& info) { return std::string(info.param.name); });

// The recorder's video holds what the panorama camera shows and is tagged so: a real-time
// capture shows its whole layout, an animation capture one eye, a panorama only when the
// layout is mono (a stereo eye fills half the frame: no metadata).
struct RecordingCase {
    const char* name;
    VRCaptureList type;
    VRModeList mode;
    VRCaptureAngle angle;
    // Empty when the video must carry no panorama metadata at all.
    const char* sideData;
};
HALOCAST_PRINT_AS_NAME(RecordingCase)

class RealRecording : public ::testing::TestWithParam<RecordingCase> {};

TEST_P(RealRecording, TheRecordersVideoIsTaggedAsWhatThePanoramaCameraShows) {
    const auto& c = GetParam();
    CaptureScene s(c.type, c.mode);
    // Recording is turned on in this test alone, and it alone registers the video types, before
    // the first frame runs.
    registerVideoTypes(s.e->types());
    useRealTools(s);
    s.vr->captureAngle = c.angle;
    s.vr->renderQuality = 1;
    s.vr->recordRT = true;
    s.vr->FPS = 10;
    s.vr->videoLenght = 1;
    // More than the 12 frames run below, so an animation capture does not reach its completion
    // steps here: the recording has to end by its own length.
    s.vr->NumberOfFramesToRender = 14;
    // With the sequence's own encoding off, the recorder's video is the only one this test can
    // find.
    s.vr->encodeToMp4 = false;
    // A real-time capture fixes no frame rate; the recording counts game time.
    s.e->time().setCaptureFramerate(10);
    // At 10 frames per second of game time, 12 frames cover 1.2 s, enough for the 10 frames the
    // recording is expected to hold.
    s.frames(12);
    for (int i = 0; i < 3000 && s.vr->encodersRunning(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        s.vr->watchToolRuns();
    }
    ASSERT_FALSE(s.vr->encodersRunning());
    EXPECT_TRUE(s.e.errors().empty()) << s.e.errors().front();
    const CaptureReport report = s.vr->report();
    EXPECT_TRUE(report.failures.empty());
    // This name has no layout suffix, so a player can learn the layout only from the metadata.
    const std::string video = s.vr->fullPath + "out_recorder.mp4";
    EXPECT_EQ(report.recording, video);
    EXPECT_EQ(report.recordingFrames, 10);
    ProcessLauncher launcher;
    const RunResult r = launcher.run("ffprobe", {"-hide_banner", video});
    std::string lines;
    std::istringstream in(r.errorOutput);
    for (std::string l; std::getline(in, l);)
        if (auto a = l.find_first_not_of(' ');
            a != std::string::npos && (l.compare(a, 10, "spherical:") == 0 || l.compare(a, 9, "stereo3d:") == 0))
            lines += l.substr(a) + "\n";
    EXPECT_EQ(lines, c.sideData);
    // Also gives the case without metadata its worth: an unreadable video would show no side data
    // either, but it could not yield 10 decoded frames.
    EXPECT_EQ(probe(video), "r_frame_rate=10/1\nnb_read_frames=10\n");
    const auto files = s.files();
    // Animation cases write frame files next to the recording, so the log is searched for instead
    // of comparing the whole list.
    EXPECT_NE(std::find(files.begin(), files.end(), "out_recorder.log"), files.end());
    EXPECT_EQ(std::count_if(files.begin(), files.end(), [](const std::string& f) { return f[0] == '.'; }), 0);
}

INSTANTIATE_TEST_SUITE_P(
    ToolRuns, RealRecording,
    ::testing::Values(
        RecordingCase{"RealTimeTopBottom360", VRCaptureList::HalocastRT, VRModeList::EquidistantStereo,
                      VRCaptureAngle::_360,
                      "stereo3d: top and bottom\nspherical: equirectangular (0.000000/0.000000/0.000000) \n"},
        RecordingCase{"RealTimeMono180", VRCaptureList::HalocastRT, VRModeList::EquidistantMono, VRCaptureAngle::_180,
                      "spherical: tiled equirectangular (0.000000/0.000000/0.000000) [33, 0, 31, 0] \n"},
        RecordingCase{"AnimationMono360", VRCaptureList::AnimationCapture, VRModeList::EquidistantMono,
                      VRCaptureAngle::_360, "spherical: equirectangular (0.000000/0.000000/0.000000) \n"},
        RecordingCase{"AnimationSideBySide", VRCaptureList::AnimationCapture, VRModeList::EquidistantStereoSBS,
                      VRCaptureAngle::_360, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// exiftool reads the photo-sphere set back from the still the capture wrote: the whole
// image for 360°, the centre half of a panorama twice as wide for 180°; stereo stills
// carry the projection type alone. The still is 64 x 32 pixels.
struct TagCase {
    const char* name;
    VRFormatList format;
    VRModeList mode;
    VRCaptureAngle angle;
    // Compared as a whole, including the padding exiftool puts between a name and its colon; a tag
    // too many fails just like a missing one.
    const char* tags;  // exiftool -s -XMP-GPano:all (it lists them by name)
};
HALOCAST_PRINT_AS_NAME(TagCase)

constexpr const char* kMono360 =
    "CroppedAreaImageHeightPixels    : 32\n"
    "CroppedAreaImageWidthPixels     : 64\n"
    "CroppedAreaLeftPixels           : 0\n"
    "CroppedAreaTopPixels            : 0\n"
    "FullPanoHeightPixels            : 32\n"
    "FullPanoWidthPixels             : 64\n"
    "PoseHeadingDegrees              : 0\n"
    "ProjectionType                  : equirectangular\n"
    "UsePanoramaViewer               : True\n";

class RealMetadataTool : public ::testing::TestWithParam<TagCase> {};

// Takes one still with the linked tools and lets a separately started exiftool read it back, so
// the tags are checked in the file itself and not in what the capture reports.
TEST_P(RealMetadataTool, TagsTheStillAsAPhotoSphere) {
    const auto& c = GetParam();
    CaptureScene s(VRCaptureList::StillImage, c.mode);
    useRealTools(s);
    s.vr->ImageFormatType = c.format;
    s.vr->captureAngle = c.angle;
    s.press(Key::Space, 3);
    // A still is triggered by the key, not by a frame count. No wait for a tool follows, so the
    // file must be written and tagged by the end of these frames.
    s.frames(6);
    EXPECT_TRUE(s.e.errors().empty()) << s.e.errors().front();
    // Exactly one file: exiftool by default keeps a backup copy beside the file it changes, and
    // such a copy would be counted here.
    ASSERT_EQ(s.files().size(), 1u);
    ProcessLauncher launcher;
    const RunResult r = launcher.run("exiftool", {"-s", "-XMP-GPano:all", (s.outDir() / s.files()[0]).string()});
    EXPECT_EQ(r.output, c.tags) << r.errorOutput;
    EXPECT_TRUE(s.vr->report().failures.empty());
}

// For 180° the full panorama is 2 * 64 = 128 pixels wide and the image starts at (128 - 64) / 2 =
// 32, while the height stays 32. Stereo stills expect the same single line at either angle.
INSTANTIATE_TEST_SUITE_P(
    ToolRuns, RealMetadataTool,
    ::testing::Values(
        TagCase{"JpgMono360", VRFormatList::JPG, VRModeList::EquidistantMono, VRCaptureAngle::_360, kMono360},
        TagCase{"PngMono360", VRFormatList::PNG, VRModeList::EquidistantMono, VRCaptureAngle::_360, kMono360},
        TagCase{"JpgMono180", VRFormatList::JPG, VRModeList::EquidistantMono, VRCaptureAngle::_180,
                "CroppedAreaImageHeightPixels    : 32\n"
                "CroppedAreaImageWidthPixels     : 64\n"
                "CroppedAreaLeftPixels           : 32\n"
                "CroppedAreaTopPixels            : 0\n"
                "FullPanoHeightPixels            : 32\n"
                "FullPanoWidthPixels             : 128\n"
                "PoseHeadingDegrees              : 0\n"
                "ProjectionType                  : equirectangular\n"
                "UsePanoramaViewer               : True\n"},
        TagCase{"PngTopBottom360", VRFormatList::PNG, VRModeList::EquidistantStereo, VRCaptureAngle::_360,
                "ProjectionType                  : equirectangular\n"},
        TagCase{"JpgSideBySide180", VRFormatList::JPG, VRModeList::EquidistantStereoSBS, VRCaptureAngle::_180,
                "ProjectionType                  : equirectangular\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
