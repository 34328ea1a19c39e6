// recordRT: the start hook configures the frame-pipe recorder on the panorama camera, and
// a capture without a panorama camera configures nothing and fails nothing.

#include "capture/CaptureScene.h"
#include "capture/ToolRuns.h"
#include "platform/loop/Engine.h"
#include "platform/os/Process.h"
#include "platform/video/FramePipeRecorder.h"

#include <gtest/gtest.h>

using namespace halocast;
using test::CaptureScene;

namespace {

// Runs two frames with recordRT set, then checks that each capture setting reached the recorder
// component, for example videoLenght 3 becoming recordingLength 3.0f.
TEST(RecordRT, ConfiguresTheRecorderOnThePanoramaCamera) {
    CaptureScene s(VRCaptureList::HalocastRT);
    registerVideoTypes(s.e->types());
    s.vr->recordRT = true;
    s.vr->FPS = 30;
    s.vr->videoLenght = 3;
    s.vr->resolution = 128;
    s.vr->resolutionH = 64;
    // The tool directory's ffmpeg, here a stand-in that takes what it gets.
    const auto tools = s.e.dir / "data/Halocast/tools";
    std::filesystem::create_directories(tools);
    // The script reads its input to the end because exiting early would close the pipe and break
    // the recorder's writes. The temporary stream closes with this statement, so the script is
    // complete before it can be run.
    std::ofstream(tools / "ffmpeg") << "#!/bin/sh\ncat > /dev/null\n";
    // A file made by ofstream has no execute permission, so it is added here.
    std::filesystem::permissions(tools / "ffmpeg", std::filesystem::perms::owner_all);
    s.frames(2);
    // The message after << is evaluated only on failure, so front() is never called on an empty
    // list.
    ASSERT_TRUE(s.e.errors().empty()) << s.e.errors().front();
    ASSERT_TRUE(s.vr->panoramaCam);
    auto* rec = s.vr->panoramaCam->getComponent<FramePipeRecorder>();
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(s.vr->camCaptureComponent.get(), rec);
    EXPECT_TRUE(rec->enabled);
    EXPECT_TRUE(rec->setResolution);
    EXPECT_EQ(rec->width, 128);
    EXPECT_EQ(rec->height, 64);
    EXPECT_EQ(rec->frameRate, 30);
    EXPECT_EQ(rec->recordingLength, 3.0f);
    EXPECT_EQ(rec->outputFile, s.vr->fullPath + "out_recorder.mp4");
    EXPECT_EQ(rec->encoder, toolDirectory(s.e->dataDir()) + "ffmpeg");
    // Only a lower bound, so the test does not fix which of the two frames is the first one
    // recorded.
    EXPECT_GE(rec->framesWritten(), 1);
    s.e->processes().waitTracked();
}

struct NoPanoramaCase {
    const char* name;
    VRCaptureList type;
    VRModeList mode;
    bool audio;
};
HALOCAST_PRINT_AS_NAME(NoPanoramaCase)

class RecordRTWithoutPanorama : public ::testing::TestWithParam<NoPanoramaCase> {};

TEST_P(RecordRTWithoutPanorama, ConfiguresNothingAndFailsNothing) {
    CaptureScene s(GetParam().type, GetParam().mode);
    s.vr->recordRT = true;
    // AudioPass has the same type and mode as an ordinary mono panorama animation, so this flag
    // alone sets it apart.
    s.vr->captureAudio = GetParam().audio;
    s.vr->NumberOfFramesToRender = 4;
    s.frames(2);
    EXPECT_FALSE(s.vr->camCaptureComponent);
    // Leaving out the first letter matches both "Record" and "record"; errors about anything else
    // are tolerated.
    for (const auto& e : s.e.errors()) EXPECT_EQ(e.find("ecord"), std::string::npos) << e;
    EXPECT_TRUE(s.e->scene().componentsOfType<FramePipeRecorder>(true).empty());
}

// The lambda's result ends the test's name, so each case name must be unique and hold only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    RecordRT, RecordRTWithoutPanorama,
    ::testing::Values(NoPanoramaCase{"Still", VRCaptureList::StillImage, VRModeList::EquidistantMono, false},
                      NoPanoramaCase{"DirectVideo", VRCaptureList::AnimationCapture, VRModeList::VideoCapture, false},
                      NoPanoramaCase{"AudioPass", VRCaptureList::AnimationCapture, VRModeList::EquidistantMono, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
