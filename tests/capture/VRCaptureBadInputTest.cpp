// Settings a capture cannot run with: one error line naming the field, and the capture
// does not start — no rig, no capture frame rate, no folder, no file — for an animation
// capture at its start and for a still at its key press.

#include "capture/CaptureScene.h"
#include "platform/gpu/Texture2D.h"
#include "platform/loop/Engine.h"

#include <gtest/gtest.h>

#include <climits>
#include <ostream>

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
    ::testing::Values(
        BadCase{"WidthZero", VRModeList::EquidistantMono, 0, 32, 16, "resolution"},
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

}  // namespace
