// Settings a capture cannot run with: one error line naming the field, and the capture
// does not start — no rig, no capture frame rate, no folder, no file — for an animation
// capture at its start and for a still at its key press.

#include "capture/CaptureScene.h"
#include "platform/gpu/Texture2D.h"
#include "platform/loop/Engine.h"
#include "platform/os/Preferences.h"
#include "platform/os/Process.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <climits>
#include <fstream>
#include <ostream>
#include <set>

using namespace halocast;
using test::CaptureScene;

namespace {

constexpr int kMax = 16384;  // the null backend's texture limit

struct BadCase {
    const char* name;
    VRModeList mode;
    int resolution, resolutionH, renderQuality;
    const char* field;  // named in the error line
};
HALOCAST_PRINT_AS_NAME(BadCase)

class BadSettings : public ::testing::TestWithParam<BadCase> {};

void configure(CaptureScene& s, const BadCase& c) {
    s.vr->panoramaType = c.mode;
    s.vr->resolution = c.resolution;
    s.vr->resolutionH = c.resolutionH;
    s.vr->renderQuality = c.renderQuality;
}

void expectOneLineNaming(const CaptureScene& s, const BadCase& c) {
    const auto errs = s.e.errors();
    ASSERT_EQ(errs.size(), 1u) << (errs.empty() ? "" : errs[1]);
    EXPECT_NE(errs[0].find(std::string(c.field) + " is "), std::string::npos) << errs[0];
    EXPECT_NE(errs[0].find("does not start"), std::string::npos) << errs[0];
}

TEST_P(BadSettings, AnimationDoesNotStart) {
    const auto& c = GetParam();
    CaptureScene s(VRCaptureList::AnimationCapture);
    configure(s, c);
    const auto before = s.objectNames();
    s.frames(6);
    expectOneLineNaming(s, c);
    EXPECT_FALSE(s.vr->rig);
    EXPECT_EQ(s.objectNames(), before);
    EXPECT_EQ(s.e->time().captureFramerate(), 0);
    EXPECT_FALSE(std::filesystem::exists(s.outDir()));
    EXPECT_EQ(s.vr->runState(), RunState::Failed);
}

TEST_P(BadSettings, StillDoesNotStart) {
    const auto& c = GetParam();
    CaptureScene s;
    s.fakeMetadataTool();
    configure(s, c);
    s.press(Key::Space, 2);
    s.frames(6);
    expectOneLineNaming(s, c);
    EXPECT_EQ(s.count("Panorama Captured"), 0u);
    EXPECT_EQ(s.vr->step, 0);
    EXPECT_FALSE(s.vr->waitRenderFinish);
    EXPECT_FALSE(std::filesystem::exists(s.outDir()));
    EXPECT_EQ(s.vr->runState(), RunState::Failed);
}

INSTANTIATE_TEST_SUITE_P(
    VRCapture, BadSettings,
    ::testing::Values(BadCase{"WidthZero", VRModeList::EquidistantMono, 0, 32, 16, "resolution"},
                      BadCase{"WidthNegative", VRModeList::EquidistantMono, -64, 32, 16, "resolution"},
                      BadCase{"WidthBeyondTheGpu", VRModeList::EquidistantMono, kMax + 1, 32, 1, "resolution"},
                      BadCase{"HeightZero", VRModeList::EquidistantMono, 64, 0, 16, "resolutionH"},
                      BadCase{"HeightNegative", VRModeList::EquidistantStereo, 64, -2, 16, "resolutionH"},
                      BadCase{"HeightBeyondTheGpu", VRModeList::EquidistantMono, 64, INT_MAX, 16, "resolutionH"},
                      BadCase{"TopBottomOneRow", VRModeList::EquidistantStereo, 64, 1, 16, "resolutionH"},
                      BadCase{"SideBySideOneColumn", VRModeList::EquidistantStereoSBS, 1, 32, 16, "resolution"},
                      BadCase{"QualityZero", VRModeList::EquidistantMono, 64, 32, 0, "renderQuality"},
                      BadCase{"QualityNegative", VRModeList::EquidistantMono, 64, 32, -3, "renderQuality"},
                      BadCase{"FaceOfZeroPixels", VRModeList::EquidistantMono, 31, 32, 16, "resolution"},
                      BadCase{"FaceBeyondTheGpu", VRModeList::EquidistantMono, 4096, 2048, 200, "renderQuality"},
                      BadCase{"FaceSizeOverflows", VRModeList::EquidistantMono, 4096, 2048, INT_MAX, "renderQuality"}),
    [](const auto& info) { return std::string(info.param.name); });

// The high-quality readback needs a pass: a stereo capture with hQ and `steps` below 1
// does not start, instead of handing on a panorama no pass drew. One eye clears hQ at the
// start and runs whatever `steps` says.
struct PassesCase {
    const char* name;
    VRCaptureList type;
    VRModeList mode;
    int steps;
    bool starts;
};
HALOCAST_PRINT_AS_NAME(PassesCase)

class HighQualityPasses : public ::testing::TestWithParam<PassesCase> {};

TEST_P(HighQualityPasses, BelowOnePassTheCaptureDoesNotStart) {
    const auto& c = GetParam();
    CaptureScene s(c.type, c.mode);
    s.fakeMetadataTool();
    s.vr->hQ = true;
    s.vr->steps = c.steps;
    if (c.type == VRCaptureList::StillImage) s.press(Key::Space, 2);
    s.frames(6);
    const auto errs = s.e.errors();
    if (c.starts) {
        EXPECT_TRUE(errs.empty()) << errs.front();
        EXPECT_NE(s.vr->runState(), RunState::Failed);
        return;
    }
    ASSERT_EQ(errs.size(), 1u) << (errs.empty() ? "" : errs[1]);
    EXPECT_NE(errs[0].find("steps is " + std::to_string(c.steps)), std::string::npos) << errs[0];
    EXPECT_NE(errs[0].find("does not start"), std::string::npos) << errs[0];
    EXPECT_FALSE(s.vr->rig);
    EXPECT_EQ(s.count("Panorama Captured"), 0u);
    EXPECT_TRUE(s.files().empty());
    EXPECT_EQ(s.vr->runState(), RunState::Failed);
}

INSTANTIATE_TEST_SUITE_P(
    VRCapture, HighQualityPasses,
    ::testing::Values(
        PassesCase{"AnimationNoPass", VRCaptureList::AnimationCapture, VRModeList::EquidistantStereo, 0, false},
        PassesCase{"StillNegative", VRCaptureList::StillImage, VRModeList::EquidistantStereoSBS, -2, false},
        PassesCase{"RealTimeNoPass", VRCaptureList::HalocastRT, VRModeList::EquidistantStereo, 0, false},
        PassesCase{"AnimationOnePass", VRCaptureList::AnimationCapture, VRModeList::EquidistantStereo, 1, true},
        PassesCase{"MonoIgnoresSteps", VRCaptureList::AnimationCapture, VRModeList::EquidistantMono, 0, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A sequence needs a frame rate (its length in seconds divides by it); a still does not.
TEST(VRCaptureFrameRate, AnimationWithoutFramesPerSecondDoesNotStart) {
    CaptureScene s(VRCaptureList::AnimationCapture);
    s.vr->FPS = 0;
    s.frames(4);
    const auto errs = s.e.errors();
    ASSERT_EQ(errs.size(), 1u);
    EXPECT_NE(errs[0].find("FPS is 0"), std::string::npos) << errs[0];
    EXPECT_FALSE(s.vr->rig);
    EXPECT_FALSE(std::filesystem::exists(s.outDir()));

    CaptureScene still;
    still.fakeMetadataTool();
    still.vr->FPS = 0;
    still.press(Key::Space, 1);
    still.frames(5);
    EXPECT_EQ(still.files().size(), 1u);
    EXPECT_TRUE(still.e.errors().empty()) << still.e.errors().front();
}

// An odd height in top/bottom is valid: each eye gets height / 2 rows and the row that
// no eye writes holds opaque black.
TEST(VRCaptureOddHeight, TopBottomKeepsTheUnwrittenRowBlack) {
    CaptureScene s(VRCaptureList::StillImage, VRModeList::EquidistantStereo);
    s.fakeMetadataTool();
    s.vr->resolutionH = 33;
    s.vr->useAlpha = true;
    s.press(Key::Space, 2);
    s.frames(4);  // frame 3 read back
    ASSERT_TRUE(s.vr->screenShot);
    EXPECT_EQ(s.vr->rt->height(), 16);
    const Texture2D& shot = *s.vr->screenShot;
    for (int x = 0; x < shot.width(); ++x) EXPECT_EQ(shot.getPixel(x, 32), glm::vec4(0, 0, 0, 1)) << x;
    s.frames(2);
    EXPECT_EQ(s.files().size(), 1u);
    EXPECT_TRUE(s.e.errors().empty()) << s.e.errors().front();
}

// ---- Names of what a capture writes ----------------------------------------------------

// Every file of a capture lies directly in its output folder: Folder and the formatted
// _prefix are each one file name (the prefix may be empty), checked before the capture
// starts. Anything else is one error line, and nothing is written anywhere.
struct NameCase {
    const char* name;
    std::string folder, prefix;
    const char* expected;  // a part of the one error line
};
HALOCAST_PRINT_AS_NAME(NameCase)

class BadNames : public ::testing::TestWithParam<NameCase> {};

// Every file below `root`, relative to it.
std::set<std::string> filesBelow(const std::filesystem::path& root) {
    std::set<std::string> out;
    for (auto& f : std::filesystem::recursive_directory_iterator(root))
        out.insert(std::filesystem::relative(f.path(), root).string());
    return out;
}

TEST_P(BadNames, RefusedBeforeTheCaptureStarts) {
    const auto& c = GetParam();
    for (VRCaptureList type : {VRCaptureList::AnimationCapture, VRCaptureList::StillImage}) {
        CaptureScene s(type);
        s.fakeMetadataTool();
        // The output folder's parent sits one level down, so that ".." stays in the test's
        // own folder; nothing may appear anywhere below it.
        const auto parent = s.e.dir / "p";
        std::filesystem::create_directories(parent);
        s.vr->customPathFolder = parent.string() + "/";
        s.vr->Folder = c.folder;
        s.vr->_prefix = c.prefix;
        s.vr->NumberOfFramesToRender = 4;
        const auto before = filesBelow(s.e.dir.path());
        s.press(Key::Space, 2);
        s.frames(8);
        s.e->drainRoutines(4);
        const auto errs = s.e.errors();
        ASSERT_EQ(errs.size(), 1u) << (errs.empty() ? std::string("no error") : errs[1]);
        EXPECT_NE(errs[0].find(c.expected), std::string::npos) << errs[0];
        EXPECT_NE(errs[0].find("; the capture does not start"), std::string::npos) << errs[0];
        EXPECT_EQ(filesBelow(s.e.dir.path()), before);
        EXPECT_EQ(s.vr->runState(), RunState::Failed);
        EXPECT_FALSE(s.vr->rig);
    }
}

INSTANTIATE_TEST_SUITE_P(
    VRCapture, BadNames,
    ::testing::Values(NameCase{"EmptyFolder", "", "img", "Folder \"\" is empty"},
                      NameCase{"FolderDot", ".", "img", "Folder \".\" is '.'"},
                      NameCase{"FolderParent", "..", "img", "Folder \"..\" is '..'"},
                      NameCase{"FolderClimbs", "../x", "img", "Folder \"../x\" holds a '/'"},
                      NameCase{"FolderAbsolute", "/halocast-abs", "img", "Folder \"/halocast-abs\" holds a '/'"},
                      NameCase{"FolderTwoLevels", "a/b", "img", "Folder \"a/b\" holds a '/'"},
                      NameCase{"FolderNul", std::string("a\0b", 3), "img",
                               "Folder \"a\\u0000b\" holds a NUL character"},
                      NameCase{"FolderTooLong", std::string(250, 'f'), "img",
                               "with \"_360_SBS.mp4\" the video's name would pass the 255 bytes"},
                      NameCase{"PrefixClimbs", "out", "../x", "_prefix \"../x\" gives \"../x\", which holds a '/'"},
                      NameCase{"PrefixParent", "out", "..", "_prefix \"..\" gives \"..\", which is '..'"},
                      NameCase{"PrefixWithFolderClimbs", "out", "{0}/../../x", "which holds a '/'"},
                      NameCase{"PrefixStrayBrace", "out", "img{", "_prefix \"img{\" cannot be used in file names"},
                      NameCase{"PrefixNul", "out", std::string("i\0g", 3), "holds a NUL character"},
                      NameCase{"PrefixTooLong", "out", std::string(250, 'p'), "makes file names of "}),
    [](const auto& info) { return std::string(info.param.name); });

// A custom folder is the user's to choose (any depth, braces and all), but a NUL would cut
// its path short.
TEST(VRCaptureNames, ACustomFolderIsTheUsersButHoldsNoNul) {
    CaptureScene s(VRCaptureList::AnimationCapture);
    s.vr->customPathFolder = (s.e.dir / "a{1}/b").string() + "/";
    s.vr->NumberOfFramesToRender = 3;
    s.frames(6);
    s.e->drainRoutines(4);
    EXPECT_TRUE(s.e.errors().empty()) << s.e.errors().front();
    EXPECT_TRUE(fileExists(s.e.dir / "a{1}/b/out/img00001.jpg"));

    CaptureScene nul(VRCaptureList::AnimationCapture);
    nul.vr->customPathFolder = std::string("/tm\0p/", 6);
    nul.frames(3);
    ASSERT_EQ(nul.e.errors().size(), 1u);
    EXPECT_NE(nul.e.errors()[0].find("customPathFolder \"/tm\\u0000p/\" holds a NUL character"), std::string::npos)
        << nul.e.errors()[0];
}

// ---- Frames that are not written --------------------------------------------------------

// A stand-in encoder that records that it ran.
void fakeEncoder(CaptureScene& s) {
    const auto dir = s.e.dir / "data/Halocast/tools";
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "ffmpeg") << "#!/bin/sh\ntouch \"$0.ran\"\n";
    std::filesystem::permissions(dir / "ffmpeg", std::filesystem::perms::owner_all);
}
bool encoderRan(const CaptureScene& s) { return fileExists(s.e.dir / "data/Halocast/tools/ffmpeg.ran"); }

// Frames whose files cannot be written (here: a folder stands where each file should go,
// which fails for root as well) count as failed; the report says how many, and no video
// is made from a sequence with frames missing — it would pass for the whole one.
TEST(VRCaptureFrames, FramesThatCannotBeWrittenCountAndMakeNoVideo) {
    struct Case {
        std::vector<int> blocked;  // file numbers
        int written;
    };
    for (const Case& c : {Case{{1, 2, 3, 4, 5, 6}, 0}, Case{{3, 4}, 4}}) {
        CaptureScene s(VRCaptureList::AnimationCapture);
        fakeEncoder(s);
        s.vr->encodeToMp4 = true;
        s.vr->NumberOfFramesToRender = 8;
        for (int n : c.blocked) {
            char name[32];
            std::snprintf(name, sizeof name, "img%05d.jpg", n);
            std::filesystem::create_directories(s.outDir() / name);
        }
        s.frames(12);
        s.e->drainRoutines(4);
        s.e->processes().waitTracked();
        const CaptureReport r = s.vr->report();
        EXPECT_EQ(r.filesWritten, c.written);
        const std::string failedLine = std::to_string(c.blocked.size()) + " frames could not be written";
        EXPECT_NE(std::find(r.failures.begin(), r.failures.end(), failedLine), r.failures.end()) << failedLine;
        EXPECT_NE(std::find(r.failures.begin(), r.failures.end(), "no video was made"), r.failures.end());
        EXPECT_FALSE(encoderRan(s));
        const auto errs = s.e.errors();
        if (c.written > 0)
            EXPECT_EQ(errs.back(), "encoder run: 2 of 6 frames could not be written, so no video is made");
        else
            EXPECT_EQ(errs.back(), "encoder run: no frame file was written, so there is no video to make");
        EXPECT_EQ(errs.size(), c.blocked.size() + 1);  // one per frame, one for the video
    }
}

// No frame at all (a sequence shorter than its first written frame, or a window that
// starts past its end): one clear line, and the encoder never runs.
TEST(VRCaptureFrames, NoFrameWrittenMakesNoVideo) {
    struct Window {
        int frames, from;
    };
    for (Window w : {Window{0, 1}, Window{1, 1}, Window{2, 1}, Window{8, 20}}) {
        CaptureScene s(VRCaptureList::AnimationCapture);
        fakeEncoder(s);
        s.vr->encodeToMp4 = true;
        s.vr->NumberOfFramesToRender = w.frames;
        s.vr->renderFromFrame = w.from;
        s.frames(12);
        s.e->drainRoutines(4);
        s.e->processes().waitTracked();
        const auto errs = s.e.errors();
        ASSERT_EQ(errs.size(), 1u) << w.frames << " " << w.from;
        EXPECT_EQ(errs[0], "encoder run: no frame file was written, so there is no video to make");
        EXPECT_FALSE(encoderRan(s));
        EXPECT_TRUE(s.vr->report().failed());
    }
}

// ---- A metadata tool that hangs --------------------------------------------------------

// The metadata run blocks the frame loop, so it has a timeout (the preference
// "ToolTimeout"): a tool that hangs is killed, and the still counts as failed.
TEST(VRCaptureTools, AHungMetadataToolIsKilledAtItsTimeout) {
    CaptureScene s;
    s.fakeMetadataTool("sleep 60\n");
    s.e->prefs().addOverride("ToolTimeout=1");
    s.press(Key::Space, 2);
    s.frames(6);
    const auto errs = s.e.errors();
    ASSERT_EQ(errs.size(), 1u);
    EXPECT_NE(errs[0].find("/Halocast/tools/exiftool did not finish on '"), std::string::npos) << errs[0];
    EXPECT_NE(errs[0].find("' within 1 s (preference ToolTimeout) and was killed"), std::string::npos) << errs[0];
    const CaptureReport r = s.vr->report();
    EXPECT_NE(std::find(r.failures.begin(), r.failures.end(), "exiftool timed out"), r.failures.end());
    EXPECT_EQ(s.files().size(), 1u);  // the still itself is there
}

// ---- Which captures end a run ------------------------------------------------------------

// A disabled capture never starts and takes no part; two captures on one camera each
// finish, and so the run can end.
TEST(VRCaptureStopRule, OnlyEnabledCapturesThatCanFinishCount) {
    CaptureScene disabled(VRCaptureList::AnimationCapture);
    disabled.vr->enabled = false;
    disabled.frames(3);
    EXPECT_EQ(disabled.e->runState(), RunState::Idle);

    CaptureScene two(VRCaptureList::AnimationCapture);
    two.vr->NumberOfFramesToRender = 4;
    auto& second = two.camera->addComponent<VRCapture>();
    second.captureType = VRCaptureList::AnimationCapture;
    second.resolution = 64;
    second.resolutionH = 32;
    second.customPath = true;
    second.customPathFolder = two.e.dir.path().string() + "/";
    second.Folder = "second";
    second.openDestinationFolder = false;
    second.encodeToMp4 = false;
    second.NumberOfFramesToRender = 4;
    two.frames(8);
    EXPECT_EQ(two.vr->runState(), RunState::Finished);
    EXPECT_EQ(second.runState(), RunState::Finished);
    EXPECT_EQ(two.e->runState(), RunState::Finished);
}

}  // namespace
