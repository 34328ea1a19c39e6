// Progress and completion of an animation capture: the sequence length, the remaining
// time, the preview's fields, and the completion steps that run once.

#include "capture/CaptureScene.h"
#include "capture/HalocastInterface.h"
#include "platform/loop/Engine.h"
#include "platform/os/Preferences.h"
#include "platform/os/Process.h"
#include "platform/video/SphericalVideo.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>

using namespace halocast;
using test::CaptureScene;

namespace {

struct Sequence : CaptureScene {
    explicit Sequence(VRModeList mode = VRModeList::EquidistantMono)
        : CaptureScene(VRCaptureList::AnimationCapture, mode) {
        vr->resolution = 32;
        vr->resolutionH = 16;
        vr->renderQuality = 1;
    }
    HalocastInterface& preview() { return *vr->renderPanorama->getComponent<HalocastInterface>(); }
};

struct LengthCase {
    const char* name;
    int frames, fps;
    const char* text;
};
HALOCAST_PRINT_AS_NAME(LengthCase)

class Length : public ::testing::TestWithParam<LengthCase> {};

// The length is the frame count divided by FPS, with the fraction dropped, and does not depend on
// how many frames have been rendered.
TEST_P(Length, IsWholeMinutesAndSeconds) {
    Sequence s;
    s.vr->NumberOfFramesToRender = GetParam().frames;
    s.vr->FPS = GetParam().fps;
    s.vr->renderFromFrame = 1000000;  // nothing written
    s.frames(2);
    EXPECT_EQ(s.vr->sequenceLength, GetParam().text);
}

// 4000 frames at 30 per second are 133.3 s, which is 2 * 60 + 13. 110 frames at 25 are 4.4 s and
// give the same text as 100 frames. The blank after "sec." belongs to the expected text.
INSTANTIATE_TEST_SUITE_P(Progress, Length,
                         ::testing::Values(LengthCase{"FourSeconds", 100, 25, "0 min. 4 sec. "},
                                           LengthCase{"TwoMinutesThirteen", 4000, 30, "2 min. 13 sec. "},
                                           LengthCase{"TruncatedSeconds", 110, 25, "0 min. 4 sec. "}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Progress, RemainingTimeAveragesFromTheApplicationsStart) {
    Sequence s;
    s.vr->renderFromFrame = 1000000;
    s.frames(1);
    s.vr->StartFrame = int(s.e->time().frameCount()) - 10;  // frame index 10 of 100
    s.e.clock->set(70.0);                                   // 70 s since the application started
    s.vr->CounterPost();
    EXPECT_FLOAT_EQ(s.vr->remainingTime, 630.0f);
    EXPECT_EQ(s.vr->minutesRemain, 10);
    EXPECT_EQ(s.vr->secondsRemain, 30);
    EXPECT_EQ(s.preview().timeCounterText, " Remaining time: 10 min. 30 sec.");
    EXPECT_FLOAT_EQ(s.preview().progressInd, 0.1f);
}

// Progress is the frame index divided by the frame count. The index of the last frame is one less
// than the count, so five frames end at 4 / 5 = 0.8.
TEST(Progress, TheBarNeverReachesOneAndTheFirstFrameHasNoEstimate) {
    Sequence s;
    s.vr->NumberOfFramesToRender = 5;
    // At index 0 there is no finished frame to average over, so the estimate stays at zero instead
    // of dividing by zero.
    s.frames(1);
    EXPECT_EQ(s.vr->remainingTime, 0.0f);
    EXPECT_EQ(s.preview().timeCounterText, " Remaining time: 0 min. 0 sec.");
    s.frames(4);  // frame index 4 = N - 1
    EXPECT_FLOAT_EQ(s.preview().progressInd, 0.8f);
    // These frames lie past the end of the sequence, and the bar must hold its last value rather
    // than climb to 1.
    s.frames(3);
    EXPECT_FLOAT_EQ(s.preview().progressInd, 0.8f);
}

// The expected size is that of one eye: top/bottom halves the height, side by side halves the
// width, and mono keeps both.
struct PreviewCase {
    const char* name;
    VRModeList mode;
    int width, height;
};
HALOCAST_PRINT_AS_NAME(PreviewCase)

class Preview : public ::testing::TestWithParam<PreviewCase> {};

TEST_P(Preview, GetsOneEyesSize) {
    Sequence s(GetParam().mode);
    s.vr->resolution = 2048;
    s.vr->resolutionH = 2048;
    s.vr->NumberOfFramesToRender = 2;
    s.vr->renderFromFrame = 10;
    s.frames(1);
    // Without the reset, values left from the first frame would satisfy the checks even if later
    // frames wrote nothing.
    s.preview().width = s.preview().height = 0;  // written again by the next frame
    s.frames(1);
    EXPECT_EQ(s.preview().width, GetParam().width);
    EXPECT_EQ(s.preview().height, GetParam().height);
}

INSTANTIATE_TEST_SUITE_P(Progress, Preview,
                         ::testing::Values(PreviewCase{"TopBottom", VRModeList::EquidistantStereo, 2048, 1024},
                                           PreviewCase{"SideBySide", VRModeList::EquidistantStereoSBS, 1024, 2048},
                                           PreviewCase{"Mono", VRModeList::EquidistantMono, 2048, 2048}),
                         [](const auto& info) { return std::string(info.param.name); });

// The GUI pass shows the last read-back panorama from a texture the capture owns. The
// readback target goes back to the pool in every readback, and a pooled texture may be
// handed to anyone next or freed, so it must never be what the GUI draws.
TEST(GuiPreview, ShowsTheLastPanoramaFromATextureOfItsOwn) {
    Sequence s(VRModeList::EquidistantStereo);
    s.vr->NumberOfFramesToRender = 8;
    int shownFrames = 0;
    for (int frame = 0; frame < 7; ++frame) {
        s.e.fake->guiTextures.clear();
        s.frames(1);
        if (s.e.fake->guiTextures.empty()) continue;
        ++shownFrames;
        ASSERT_EQ(s.e.fake->guiTextures.size(), 1u) << "frame " << frame;
        Texture* shown = s.e.fake->guiTextures.front();
        EXPECT_FALSE(s.e.pool->made(shown)) << "frame " << frame << ": the GUI draws a pooled texture";
        // It shows the panorama camera's last render, copied before the target went back.
        ASSERT_FALSE(s.e.fake->blits.empty()) << "frame " << frame;
        EXPECT_EQ(s.e.fake->blits.back().destination, shown) << "frame " << frame;
        EXPECT_TRUE(s.e.pool->made(s.e.fake->blits.back().source)) << "frame " << frame;
    }
    EXPECT_GE(shownFrames, 4);
}

// The elapsed time logged at completion: "elapsed: " + the seconds as a float + " s".
std::size_t numberLines(const CaptureScene& s) {
    std::size_t n = 0;
    for (auto& l : s.e.engine->log().lines()) {
        const std::string& t = l.text;
        if (t.rfind("elapsed: ", 0) != 0 || t.size() < 12 || t.substr(t.size() - 2) != " s") continue;
        const std::string number = t.substr(9, t.size() - 11);
        if (!number.empty() && number.find_first_not_of("0123456789.e+-") == std::string::npos) ++n;
    }
    return n;
}

TEST(Completion, RunsOnceInTheFrameThatCompletesTheSequence) {
    Sequence s(VRModeList::EquidistantStereo);
    const auto calls = s.fakeEncoder();
    s.vr->encodeToMp4 = true;
    s.vr->NumberOfFramesToRender = 4;
    s.frames(4);
    EXPECT_FALSE(std::filesystem::exists(calls));
    EXPECT_EQ(numberLines(s), 0u);
    s.frames(20);
    s.e->processes().waitTracked();
    EXPECT_EQ(numberLines(s), 1u);
    const std::string dir = s.e->dataDir().string() + "/Halocast/tools/";
    EXPECT_EQ(s.count("tool directory: " + dir), 1u);  // logged before the encoder starts
    const std::string F = s.vr->fullPath;
    // Frame indices 2 and 3 were written, as files 1 and 2: the encoder starts at 1.
    EXPECT_EQ(readTextFile(calls),
              "[-nostdin]\n[-nostats]\n[-progress]\n[pipe:1]\n[-f]\n[image2]\n[-framerate]\n[25]\n"
              "[-start_number]\n[1]\n[-i]\n[" +
                  F +
                  "img%05d.jpg]\n[-r]\n[25]\n[-vcodec]\n[libx264]\n[-y]\n[-pix_fmt]\n[yuv420p]\n"
                  "[-vf]\n[colorspace=space=bt709:trc=bt709:primaries=bt709:range=tv:ispace=bt470bg:"
                  "itrc=bt709:iprimaries=bt709:irange=pc:format=yuv420p]\n[-colorspace]\n"
                  "[bt709]\n[-color_primaries]\n[bt709]\n[-color_trc]\n[bt709]\n[-color_range]\n[tv]\n[-"
                  "b:v]\n[20000k]\n[" +
                  F + ".out_360_TB.mp4.tmp-" + std::to_string(::getpid()) + "-0.mp4]\n");
    EXPECT_TRUE(s.e.errors().empty()) << s.e.errors().front();
    ASSERT_EQ(s.vr->encoderRuns().size(), 1u);
    // The encoder wrote a hidden temporary, which became the video, tagged, once a late
    // frame update saw the run end (the frames above may or may not have seen it: the run
    // ended while they went on; the next one does).
    EXPECT_EQ(s.vr->encoderRuns()[0].video, F + "out_360_TB.mp4");
    s.frames(1);
    const auto layout = readSphericalLayout(F + "out_360_TB.mp4");
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->stereo, StereoLayout::TopBottom);
    EXPECT_EQ(s.files(true), std::vector<std::string>{}) << "a temporary was left";
    EXPECT_EQ(s.vr->encoderRuns()[0].frames, 2);
}

TEST(Completion, AWavFileOfTheSameFolderJoinsTheVideo) {
    Sequence s(VRModeList::EquidistantStereoSBS);
    const auto calls = s.fakeEncoder();
    s.vr->encodeToMp4 = true;
    s.vr->NumberOfFramesToRender = 3;
    s.frames(1);
    std::ofstream(s.vr->fullPath + "out.wav") << "RIFF";
    s.frames(5);
    s.e->processes().waitTracked();
    const std::string text = readTextFile(calls);
    EXPECT_NE(text.find("[" + s.vr->fullPath + "out.wav]\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[-af]\n[apad]\n[-shortest]\n[" + s.vr->fullPath + ".out_360_SBS.mp4.tmp-"), std::string::npos)
        << text;
}

// Relies on CaptureScene having switched the encoder off, since the component's own default for
// encodeToMp4 is true and would log an error here for lack of a tool.
TEST(Completion, WithEveryStepOffOnlyTheTimeIsLogged) {
    Sequence s;
    s.vr->NumberOfFramesToRender = 3;
    s.frames(8);
    EXPECT_EQ(numberLines(s), 1u);
    EXPECT_TRUE(s.e.errors().empty());
    EXPECT_EQ(s.e->processes().trackedRunning(), 0u);
}

// Each completion step runs on its own: an encoder that cannot start leaves the mail to
// be tried and the elapsed time to be logged, and each failure is one error line.
TEST(Completion, AStepThatFailsLeavesTheOthersToRun) {
    Sequence s;  // no tools in the data folder, no SMTP server set
    s.vr->encodeToMp4 = true;
    s.vr->mailme = true;
    s.vr->NumberOfFramesToRender = 3;
    s.frames(8);
    ASSERT_EQ(s.e.errors().size(), 2u);
    EXPECT_NE(s.e.errors()[0].find("ffmpeg"), std::string::npos) << s.e.errors()[0];
    EXPECT_NE(s.e.errors()[1].find("SMTPHost"), std::string::npos) << s.e.errors()[1];
    EXPECT_EQ(numberLines(s), 1u);
    EXPECT_EQ(s.vr->runState(), RunState::Finished);
    const CaptureReport r = s.vr->report();
    EXPECT_EQ(r.failures, (std::vector<std::string>{"no video was made", "the mail was not sent"}));
    EXPECT_TRUE(r.failed());
}

TEST(Completion, AFolderRunThatCannotStartStopsNeitherVideoNorMail) {
    Sequence s;
    const auto calls = s.fakeEncoder();
    s.vr->openDestinationFolder = true;
    s.vr->encodeToMp4 = true;
    s.vr->NumberOfFramesToRender = 4;
    {
        // xdg-open is looked up on the PATH: on this one it is not found.
        const std::string saved = std::getenv("PATH") ? std::getenv("PATH") : "";
        ::setenv("PATH", (s.e.dir / "empty").c_str(), 1);
        s.frames(6);
        ::setenv("PATH", saved.c_str(), 1);
    }
    s.e->processes().waitTracked();
    EXPECT_TRUE(std::filesystem::exists(calls));
    EXPECT_EQ(numberLines(s), 1u);
    EXPECT_EQ(s.vr->report().failures, std::vector<std::string>{"the folder run could not start"});
}

// The encoder's exit status counts: a non-zero one is one clear line naming the program,
// its status and its log, with the log's last lines, and the capture has failed.
TEST(Completion, AnEncoderThatExitsNonZeroIsReported) {
    Sequence s;
    s.fakeEncoder("echo 'first message' >&2\necho 'Conversion failed!' >&2\nexit 3\n");
    s.vr->encodeToMp4 = true;
    s.vr->NumberOfFramesToRender = 4;
    s.frames(5);
    s.e->processes().waitTracked();
    s.frames(1);  // the late frame update notices the end
    ASSERT_EQ(s.e.errors().size(), 1u);
    const std::string line = s.e.errors()[0];
    const std::string log = s.vr->fullPath + "out_360.log";
    EXPECT_EQ(line, s.e->dataDir().string() + "/Halocast/tools/ffmpeg exited with status 3; its output is in " + log +
                        "\n    first message\n    Conversion failed!");
    EXPECT_EQ(s.vr->report().failures, std::vector<std::string>{"ffmpeg exited with status 3"});
    EXPECT_FALSE(s.vr->encodersRunning());
}

// The spherical metadata follows only an encoder that exited with status 0, and a video
// it cannot tag stays as the encoder left it; what a failed encoder wrote is no video and
// never reaches the video's name. Neither leaves a temporary file.
struct TagStepCase {
    const char* name;
    int status;  // the stand-in encoder's exit status
    std::vector<std::string> failures;
    const char* errorStart;  // of the one error line, after the video's path
};
HALOCAST_PRINT_AS_NAME(TagStepCase)

class SphericalStep : public ::testing::TestWithParam<TagStepCase> {};

TEST_P(SphericalStep, FollowsOnlyASuccessfulEncode) {
    const TagStepCase& c = GetParam();
    Sequence s(VRModeList::EquidistantStereo);
    // Writes a few bytes that are no video to the output (the last argument).
    s.fakeEncoder("for a; do last=$a; done\nprintf 'partial' > \"$last\"\nexit " + std::to_string(c.status) + "\n");
    s.vr->encodeToMp4 = true;
    s.vr->NumberOfFramesToRender = 4;
    s.frames(5);
    s.e->processes().waitTracked();
    s.frames(1);
    const std::string video = s.vr->fullPath + "out_360_TB.mp4";
    if (c.status == 0)
        EXPECT_EQ(readTextFile(video), "partial");
    else
        EXPECT_FALSE(fileExists(video));
    EXPECT_EQ(s.files(true), std::vector<std::string>{}) << "a temporary was left";
    EXPECT_EQ(s.vr->report().failures, c.failures);
    ASSERT_EQ(s.e.errors().size(), 1u);
    const std::string line = s.e.errors()[0];
    if (c.status == 0)
        EXPECT_EQ(line.rfind("spherical metadata for '" + video + "': " + c.errorStart, 0), 0u) << line;
    else
        EXPECT_EQ(line.find("spherical"), std::string::npos) << line;
    for (const std::string& f : s.files()) EXPECT_EQ(f.find("spherical"), std::string::npos) << f;
}

INSTANTIATE_TEST_SUITE_P(Completion, SphericalStep,
                         ::testing::Values(TagStepCase{"EncoderFailed", 3, {"ffmpeg exited with status 3"}, nullptr},
                                           TagStepCase{"EncoderLeftNoVideo",
                                                       0,
                                                       {"spherical metadata not written"},
                                                       "cannot open the video"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The direct video variant is flat: it is never given spherical metadata (which on these
// few bytes would fail with an error line).
TEST(Completion, TheDirectVideoGetsNoSphericalMetadata) {
    Sequence s;
    s.fakeEncoder("for a; do last=$a; done\nprintf 'flat' > \"$last\"\n");
    s.vr->NumberOfFramesToRender = 4;
    s.frames(5);
    s.vr->runEncoder(false);
    s.e->processes().waitTracked();
    s.vr->watchToolRuns();
    ASSERT_EQ(s.vr->encoderRuns().size(), 1u);
    EXPECT_FALSE(s.vr->encoderRuns()[0].spherical);
    EXPECT_EQ(readTextFile(s.vr->fullPath + "out.mp4"), "flat");
    EXPECT_TRUE(s.e.errors().empty()) << s.e.errors().front();
    EXPECT_TRUE(s.vr->report().failures.empty());
}

// The notice of a finished sequence: the folder's name in the line of congratulations,
// then what the run made. Four frames write the files 1 and 2 (the frame window runs from
// renderFromFrame, 1, to NumberOfFramesToRender - 2).
TEST(Completion, TheMailIsTheNoticeOfTheFolder) {
    Sequence s;
    s.vr->Folder = "Beach";
    s.vr->_mailfrom = "farm@example.org";
    s.vr->_mailto = "a@example.org, b@example.net";
    s.vr->NumberOfFramesToRender = 4;
    s.frames(5);
    const MailMessage m = s.vr->completionMessage();
    EXPECT_EQ(m.from, "farm@example.org");
    EXPECT_EQ(m.to, (std::vector<std::string>{"a@example.org", "b@example.net"}));
    EXPECT_EQ(m.subject, "Halocast Rendered");
    EXPECT_EQ(m.body, "Congratulations, Halocast has finished rendering panorama namedBeach\n\n2 frames written to " +
                          (s.e.dir / "Beach/").string() + "\nno video asked for\n");
}

// A recipient that would add a header is refused before any connection: the server set
// here does not exist, so trying it would give another error.
TEST(Completion, AMailtoWithALineBreakIsRefused) {
    Sequence s;
    s.vr->mailme = true;
    s.vr->_mailto = "a@example.org\r\nBcc: everyone@example.net";
    s.vr->NumberOfFramesToRender = 3;
    s.e->prefs().setString("SMTPHost", "127.0.0.1");
    s.e->prefs().setInt("SMTPPort", 1);
    s.frames(5);
    ASSERT_EQ(s.e.errors().size(), 1u);
    EXPECT_NE(s.e.errors()[0].find("control character"), std::string::npos) << s.e.errors()[0];
    EXPECT_EQ(s.count("Mail sent"), 0u);
}

TEST(Completion, NoFramesWrittenMeansNoEncoderRun) {
    Sequence s;
    const auto calls = s.fakeEncoder();
    s.vr->encodeToMp4 = true;
    s.vr->NumberOfFramesToRender = 4;
    s.vr->renderFromFrame = 100;
    s.frames(6);
    EXPECT_FALSE(std::filesystem::exists(calls));
    ASSERT_EQ(s.e.errors().size(), 1u);
    EXPECT_NE(s.e.errors()[0].find("no frame file was written"), std::string::npos) << s.e.errors()[0];
}

}  // namespace
