// The direct video mode on the null backend: targets, frame files and names, the progress
// fields, the completion steps and the missing main camera. Pixels are checked by the GL
// tests (tests/output/gl).

#include "capture/CaptureScene.h"
#include "platform/gpu/Texture2D.h"
#include "platform/loop/Engine.h"
#include "platform/os/Process.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace halocast;
using test::CaptureScene;

namespace {

// A capture scene in direct video mode at a small 32x16 frame size, with two ways to look at the
// outcome: the output folder's file names and the Info lines of the log. Tests may change further
// `vr` fields after construction, but before their first frames() call, so that the capture starts
// with them.
struct Video : CaptureScene {
    explicit Video(VRFormatList format = VRFormatList::JPG, int frames = 6)
        : CaptureScene(VRCaptureList::AnimationCapture, VRModeList::VideoCapture) {
        vr->ImageFormatType = format;
        vr->resolution = 32;
        vr->resolutionH = 16;
        vr->NumberOfFramesToRender = frames;
    }
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        // directory_iterator throws on a missing folder, so a capture that never created it reads
        // as having no files.
        if (!std::filesystem::exists(outDir())) return names;
        for (auto& f : std::filesystem::directory_iterator(outDir())) names.push_back(f.path().filename().string());
        // The iterator gives no particular order; sorting lets tests compare whole lists and take
        // front() as the lowest frame number.
        std::sort(names.begin(), names.end());
        return names;
    }
    std::vector<std::string> infoLines() const {
        std::vector<std::string> out;
        for (auto& l : e.engine->log().lines())
            if (l.level == LogLevel::Info) out.push_back(l.text);
        return out;
    }
};

TEST(VideoFrames, WritesFramesZeroToNMinusTwoThenStops) {
    Video v(VRFormatList::JPG, 6);
    v.frames(10);
    ASSERT_TRUE(v.e.errors().empty()) << v.e.errors().front();
    EXPECT_EQ(v.files(), (std::vector<std::string>{"img00000.jpg", "img00001.jpg", "img00002.jpg", "img00003.jpg",
                                                   "img00004.jpg"}));
    // The closing double quote is part of the stored string.
    EXPECT_EQ(v.vr->formatString, ".jpg\"");
    EXPECT_EQ(v.vr->RenderInfo, "Rendering");
    EXPECT_EQ(v.e->runState(), RunState::Finished);
    // Each JPG frame logs its path; the frame rate is the capture's.
    std::size_t logged = 0;
    for (auto& l : v.infoLines())
        if (l.ends_with(".jpg")) ++logged;
    EXPECT_EQ(logged, 5u);
    EXPECT_EQ(v.e->time().captureFramerate(), v.vr->FPS);
}

struct FormatCase {
    const char* name;
    VRFormatList format;
    const char* first;  // the first file, or "" for none
    const char* formatString;
    // `target` is expected of `vr->rt` and `readback` of `vr->screenShot`: both are half float for
    // EXR and 8-bit for the other rows.
    RenderTextureFormat target;
    PixelFormat readback;
};
HALOCAST_PRINT_AS_NAME(FormatCase)

class VideoFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(VideoFormat, TargetsFilesAndNames) {
    const auto& c = GetParam();
    Video v(c.format, 4);
    // Two frames of a four-frame capture leave it still recording, with one file per frame so far.
    v.frames(2);
    ASSERT_TRUE(v.e.errors().empty()) << v.e.errors().front();
    ASSERT_TRUE(v.vr->rt && v.vr->unfilteredRt && v.vr->screenShot);
    EXPECT_EQ(v.vr->rt->format(), c.target);
    // The supersampled target has the depth buffer and stays half float in each row of the table;
    // the filtered one has no depth and follows the image format.
    EXPECT_EQ(v.vr->unfilteredRt->format(), RenderTextureFormat::ARGBHalf);
    EXPECT_EQ(v.vr->unfilteredRt->depthBits(), 24);
    EXPECT_EQ(v.vr->rt->depthBits(), 0);
    EXPECT_EQ(v.vr->screenShot->format(), c.readback);
    EXPECT_EQ(v.vr->formatString, c.formatString);
    const auto files = v.files();
    if (*c.first) {
        ASSERT_EQ(files.size(), 2u);
        EXPECT_EQ(files.front(), c.first);
    } else {
        EXPECT_TRUE(files.empty());
    }
    // Only JPG frames log their path.
    for (auto& l : v.infoLines()) EXPECT_FALSE(l.ends_with(".png") || l.ends_with(".exr")) << l;
}

INSTANTIATE_TEST_SUITE_P(VideoFrames, VideoFormat,
                         ::testing::Values(FormatCase{"Jpg", VRFormatList::JPG, "img00000.jpg", ".jpg\"",
                                                      RenderTextureFormat::ARGB32, PixelFormat::RGBA8},
                                           FormatCase{"Png", VRFormatList::PNG, "img00000.png", ".png\"",
                                                      RenderTextureFormat::ARGB32, PixelFormat::RGBA8},
                                           FormatCase{"Exr", VRFormatList::EXR_HDRI, "img00000.exr", ".exr\"",
                                                      RenderTextureFormat::ARGBHalf, PixelFormat::RGBA16F},
                                           FormatCase{"Direct", VRFormatList::Direct, "", "",
                                                      RenderTextureFormat::ARGB32, PixelFormat::RGBA8}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(VideoFrames, TheSupersampledTargetIsAnEighthOfTheSizeTimesTheQuality) {
    Video v;
    // 2050 is no multiple of 8: 2050 / 8 is 256 in whole numbers, and 256 * 8 gives 2048.
    // Multiplying before dividing would give 2050 and fail the width check.
    v.vr->resolution = 2050;
    v.vr->resolutionH = 64;
    v.vr->renderQuality = 8;
    v.frames(1);
    ASSERT_TRUE(v.vr->unfilteredRt);
    EXPECT_EQ(v.vr->unfilteredRt->width(), 2048);
    EXPECT_EQ(v.vr->unfilteredRt->height(), 64);

    Video doubled;
    doubled.frames(1);
    EXPECT_EQ(doubled.vr->unfilteredRt->width(), 64);  // renderQuality 16: twice the size
    EXPECT_EQ(doubled.vr->unfilteredRt->height(), 32);
}

struct LengthCase {
    const char* name;
    int frames, fps;
    const char* text;
};
HALOCAST_PRINT_AS_NAME(LengthCase)

class VideoLength : public ::testing::TestWithParam<LengthCase> {};

TEST_P(VideoLength, IsWholeMinutesAndSeconds) {
    // Direct writes no frame files, and the length is already set after two engine frames, so even
    // the 4500-frame row stays short.
    Video v(VRFormatList::Direct, GetParam().frames);
    v.vr->FPS = GetParam().fps;
    v.frames(2);
    EXPECT_EQ(v.vr->sequenceLength, GetParam().text);
}

// 100 / 25 is 4 seconds; 4500 / 30 is 150 seconds, so 2 minutes with 30 seconds left over. A rate
// of 0 must give a zero length instead of a division by zero.
INSTANTIATE_TEST_SUITE_P(VideoFrames, VideoLength,
                         ::testing::Values(LengthCase{"Defaults", 100, 25, "0 min. 4 sec. "},
                                           LengthCase{"LongSequence", 4500, 30, "2 min. 30 sec. "},
                                           LengthCase{"NoFrameRate", 100, 0, "0 min. 0 sec. "}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(VideoFrames, CompletionRunsTheEncoderOnceWithoutALayoutSuffix) {
    Video v(VRFormatList::JPG, 4);
    v.vr->encodeToMp4 = true;
    const auto dir = v.e.dir / "data/Halocast/tools";
    std::filesystem::create_directories(dir);
    const auto calls = v.e.dir / "encoder-calls";
    // Stands in for the encoder: a script that appends its arguments as one line per run, so the
    // number of lines is the number of launches. The temporary stream closes at the end of this
    // statement, so the script is complete before it can be run.
    std::ofstream(dir / "ffmpeg") << "#!/bin/sh\necho \"$@\" >> '" << calls.string() << "'\n";
    std::filesystem::permissions(dir / "ffmpeg", std::filesystem::perms::owner_all);
    v.frames(12);
    // The encoder is a separate process; reading its file before it ends could find it missing or
    // empty.
    v.e->processes().waitTracked();
    std::ifstream in(calls);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("out.mp4"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[0].find("_360"), std::string::npos) << lines[0];
}

// The direct variant reports like the animation's: an encoder that exits non-zero is one
// line naming it, its status and its log (the video's name with .log), and the capture has
// failed; the report is a sequence's, which the terminal's bar and summary show.
TEST(VideoFrames, AnEncoderThatExitsNonZeroIsReportedAndTheReportIsASequences) {
    Video v(VRFormatList::PNG, 4);
    v.vr->encodeToMp4 = true;
    const auto dir = v.e.dir / "data/Halocast/tools";
    std::filesystem::create_directories(dir);
    // This encoder fails after one line on standard error, giving the test a status and a log text
    // to look for.
    std::ofstream(dir / "ffmpeg") << "#!/bin/sh\necho 'Conversion failed!' >&2\nexit 3\n";
    std::filesystem::permissions(dir / "ffmpeg", std::filesystem::perms::owner_all);
    v.frames(3);
    CaptureReport r = v.vr->report();
    EXPECT_EQ(r.kind, CaptureReport::Kind::Sequence);
    EXPECT_EQ(r.sequenceFrames, 4);
    EXPECT_EQ(r.outcome, CaptureReport::Outcome::Working);
    v.frames(3);
    v.e->processes().waitTracked();
    v.frames(1);  // the late frame update notices the end
    ASSERT_EQ(v.e.errors().size(), 1u);
    // The message starts with the full program path, and the script's own output follows on an
    // indented second line; the entry in `failures` below has just the bare program name and the
    // status.
    EXPECT_EQ(v.e.errors()[0], dir.string() + "/ffmpeg exited with status 3; its output is in " + v.vr->fullPath +
                                   "out.log\n    Conversion failed!");
    r = v.vr->report();
    // A failed encoder does not change the outcome: it ends as Finished and the error is found in
    // `failures`.
    EXPECT_EQ(r.outcome, CaptureReport::Outcome::Finished);
    // Four requested frames give files 0 to 2, the same count the encoder entry carries;
    // `sequenceFrames` above is the requested four.
    EXPECT_EQ(r.filesWritten, 3);
    ASSERT_EQ(r.encoders.size(), 1u);
    EXPECT_EQ(r.encoders[0].video, v.vr->fullPath + "out.mp4");
    EXPECT_EQ(r.encoders[0].frames, 3);
    EXPECT_EQ(r.failures, std::vector<std::string>{"ffmpeg exited with status 3"});
}

TEST(VideoFrames, WithoutAMainCameraEachFrameSaysSoAndTheCaptureGoesOn) {
    Video v(VRFormatList::PNG, 5);
    // The camera object and its capture component stay; just the tag goes, so frames keep running
    // and reporting.
    v.camera->setTag("Untagged");
    v.frames(3);
    const auto errors = v.e.errors();
    ASSERT_EQ(errors.size(), 3u);
    for (auto& e : errors)
        EXPECT_EQ(e,
                  "There are no cameras with MAIN CAMERA tag in scene. Please assign MAIN CAMERA tag to your camera");
    EXPECT_TRUE(v.files().empty());
    // The tag comes back in mid-capture and the next frame writes a file, so the frames without a
    // camera did not end the capture.
    v.camera->setTag("MainCamera");
    v.frames(1);
    EXPECT_EQ(v.files().size(), 1u);
}

TEST(VideoFrames, AnImpossibleSizeKeepsTheCaptureFromStarting) {
    Video v;
    v.vr->resolution = 0;
    // The second frame shows that the refusal is logged once and not repeated.
    v.frames(2);
    ASSERT_EQ(v.e.errors().size(), 1u);
    EXPECT_NE(v.e.errors().front().find("resolution"), std::string::npos);
    EXPECT_EQ(v.e->runState(), RunState::Failed);
    EXPECT_TRUE(v.files().empty());
}

}  // namespace
