// The rig of face cameras, checked on transforms: which cameras exist, where they sit,
// where they look, and what they carry over from the main camera.

#include "capture/CaptureScene.h"
#include "capture/HalocastInterface.h"
#include "platform/gpu/Texture2D.h"
#include "platform/loop/Engine.h"
#include "render/Rig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

using namespace halocast;
using test::CaptureScene;

namespace {

// An absolute tolerance per component, used for positions and unit directions alike. It has to
// stay well below the eye offset of 0.033 and the toe-in component of about 0.0165, or a camera on
// the wrong side could still pass.
constexpr float kEps = 1e-4f;

// Compares each component on its own, so one call can report all three. A failure points into this
// helper, which is why loops over slots set SCOPED_TRACE to name the camera.
void expectNear(const Vec3& got, const Vec3& want, float eps = kEps) {
    EXPECT_NEAR(got.x, want.x, eps);
    EXPECT_NEAR(got.y, want.y, eps);
    EXPECT_NEAR(got.z, want.z, eps);
}

// A rig built by the start hook of a real-time capture (no files, no frame rate).
struct Built : CaptureScene {
    // Only stores settings; the rig does not exist until the first frames(1). Tests rely on that
    // gap to set IPDistance, EnvironmentDistance or the camera's pose before the build reads them.
    Built(VRModeList mode, VRCaptureAngle angle = VRCaptureAngle::_360, VRCaptureList type = VRCaptureList::HalocastRT)
        : CaptureScene(type, mode) {
        vr->captureAngle = angle;
    }
    // The slot table holds pointers to members of the capture, so the name picks a field of this
    // particular vr. The result is dereferenced unchecked: call it after the first frame, and only
    // with a slot that the mode and angle build.
    SceneObject& clone(const char* slot) { return *(vr->*faceSlot(slot).object); }
    SceneObject& node(const char* slot) { return *(vr->*faceSlot(slot).node); }
};

struct CountCase {
    const char* name;
    VRModeList mode;
    VRCaptureAngle angle;
    // Expected slots in the order of faceSlots(), because the test compares whole vectors and a
    // different order fails too.
    std::vector<std::string> slots;
};
HALOCAST_PRINT_AS_NAME(CountCase)

class RigCameras : public ::testing::TestWithParam<CountCase> {};

// Walks the full slot table rather than the expected names, so an extra camera fails just as a
// missing one does. A slot's camera and object must be both set or both empty.
TEST_P(RigCameras, ExistForTheLayoutAndAngle) {
    const auto& c = GetParam();
    Built b(c.mode, c.angle);
    b.frames(1);
    ASSERT_TRUE(b.e.errors().empty()) << b.e.errors().front();
    std::vector<std::string> built;
    for (const FaceSlot& s : faceSlots()) {
        const bool has = bool(b.vr->*s.camera);
        EXPECT_EQ(has, bool(b.vr->*s.object)) << s.name;
        if (has) built.push_back(s.name);
    }
    EXPECT_EQ(built, c.slots);
    std::vector<Camera*> cameras;
    b.vr->rig->getComponentsInChildren(cameras);
    // Counting through the hierarchy catches what the slot fields cannot show: a camera hanging
    // outside the rig lowers the count, and one nested inside a copied face camera raises it.
    EXPECT_EQ(cameras.size(), c.slots.size());  // every face camera hangs in the rig
}

// At 180 degrees only the Back cameras drop out, so mono goes from 6 to 5 and stereo from 16 to
// 14. The four slots ending in X belong to the stereo layouts alone.
INSTANTIATE_TEST_SUITE_P(
    Rig, RigCameras,
    ::testing::Values(
        CountCase{"Mono360", VRModeList::EquidistantMono, VRCaptureAngle::_360, {"LL", "RL", "TL", "BL", "FL", "DL"}},
        CountCase{"Mono180", VRModeList::EquidistantMono, VRCaptureAngle::_180, {"LL", "RL", "TL", "FL", "DL"}},
        CountCase{"Stereo360",
                  VRModeList::EquidistantStereo,
                  VRCaptureAngle::_360,
                  {"LL", "RL", "TL", "BL", "FL", "DL", "LR", "RR", "TR", "BR", "FR", "DR", "DRX", "DLX", "TRX", "TLX"}},
        CountCase{"Stereo180",
                  VRModeList::EquidistantStereo,
                  VRCaptureAngle::_180,
                  {"LL", "RL", "TL", "FL", "DL", "LR", "RR", "TR", "FR", "DR", "DRX", "DLX", "TRX", "TLX"}},
        CountCase{"SideBySide360",
                  VRModeList::EquidistantStereoSBS,
                  VRCaptureAngle::_360,
                  {"LL", "RL", "TL", "BL", "FL", "DL", "LR", "RR", "TR", "BR", "FR", "DR", "DRX", "DLX", "TRX",
                   "TLX"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Eye offsets in node space: L cameras at +d on the node's x axis, R at -d, the Top pair
// the other way round, X views along the node's y axis.
TEST(Rig, StereoEyeOffsetsFollowTheTable) {
    // An eye distance of 0.08 gives offsets of 0.04 to either side. That differs from the 0.033
    // seen when the field is left alone, so the test also proves that the value set before the
    // first frame is used.
    Built b(VRModeList::EquidistantStereo);
    b.vr->IPDistance = 0.08f;
    b.frames(1);
    const float d = 0.04f;
    const std::pair<const char*, Vec3> want[] = {{"LL", {d, 0, 0}},  {"RL", {d, 0, 0}},   {"TL", {-d, 0, 0}},
                                                 {"BL", {d, 0, 0}},  {"FL", {d, 0, 0}},   {"DL", {d, 0, 0}},
                                                 {"LR", {-d, 0, 0}}, {"RR", {-d, 0, 0}},  {"TR", {d, 0, 0}},
                                                 {"BR", {-d, 0, 0}}, {"FR", {-d, 0, 0}},  {"DR", {-d, 0, 0}},
                                                 {"TLX", {0, d, 0}}, {"TRX", {0, -d, 0}}, {"DLX", {0, d, 0}},
                                                 {"DRX", {0, -d, 0}}};
    // The first letter of a slot selects its node: TL, TR, TLX and TRX all hang under Top. The six
    // letters are distinct, so at most one entry matches and the loop can run on without a break.
    const std::pair<const char*, const char*> nodes[] = {{"L", "Left"}, {"R", "Right"}, {"T", "Top"},
                                                         {"B", "Back"}, {"F", "Front"}, {"D", "Down"}};
    for (auto& [slot, pos] : want) {
        SCOPED_TRACE(slot);
        expectNear(b.clone(slot).transform().localPosition(), pos);
        const char* nodeName = nullptr;
        for (auto& [letter, n] : nodes)
            if (slot[0] == letter[0]) nodeName = n;
        // Must be an ASSERT, since the next lines go through the parent pointer and then on to the
        // parent's parent, the rig.
        ASSERT_NE(b.clone(slot).parent(), nullptr);
        EXPECT_EQ(b.clone(slot).parent()->name(), nodeName);
        EXPECT_EQ(b.clone(slot).parent()->parent(), b.vr->rig.get());
    }
}

// Seen from the main camera: the L set sits to the right (the right eye) and the R set to
// the left (the left eye), and each pair converges at EnvironmentDistance in front.
TEST(Rig, FrontPairIsTheRightAndLeftEyeToedInToTheConvergencePoint) {
    // With the camera at (1, 2, 3) and its right along -Z, FL is expected at (1, 2, 2.967) and FR
    // at (1, 2, 3.033). Both look at (3, 2, 3), two units ahead.
    Built b(VRModeList::EquidistantStereo);
    b.camera->transform().setPosition({1, 2, 3});
    b.camera->transform().setEulerAngles({0, 90, 0});  // looking along +X; its right is -Z
    b.frames(1);
    const Vec3 right = b.camera->transform().right();
    const Vec3 centre = b.camera->transform().position();
    expectNear(b.clone("FL").transform().position(), centre + right * 0.033f);
    expectNear(b.clone("FR").transform().position(), centre - right * 0.033f);
    const Vec3 convergence = centre + b.camera->transform().forward() * 2.0f;
    for (const char* slot : {"FL", "FR"}) {
        const Transform& t = b.clone(slot).transform();
        expectNear(t.forward(), glm::normalize(convergence - t.position()));
        // Turned inward by atan(0.033 / 2).
        const float angle = glm::degrees(std::acos(glm::dot(t.forward(), b.camera->transform().forward())));
        // The offset of 0.033 over a distance of 2 gives atan(0.0165), about 0.945 degrees. The
        // cosine of so small an angle is almost 1, where acos magnifies float rounding, so the
        // tolerance cannot be tightened much.
        EXPECT_NEAR(angle, 0.945f, 0.001f) << slot;
    }
}

// Pitch and roll are given to the main camera as well as yaw, and each target is worked out from
// the slot's own node. The check therefore holds for any orientation of the rig and covers the X
// cameras, which are offset along y instead of x.
TEST(Rig, EveryStereoCameraLooksAtItsNodesConvergencePoint) {
    Built b(VRModeList::EquidistantStereoSBS);
    b.vr->EnvironmentDistance = 3.0f;
    b.camera->transform().setEulerAngles({10, 30, 5});
    b.vr->alignPanoramaWithHorizont = false;
    b.frames(1);
    for (const FaceSlot& s : faceSlots()) {
        SCOPED_TRACE(s.name);
        const Transform& cam = (b.vr->*s.object)->transform();
        const Transform& node = (b.vr->*s.node)->transform();
        const Vec3 target = node.position() + node.forward() * 3.0f;
        expectNear(cam.forward(), glm::normalize(target - cam.position()));
        // The forward check leaves roll about the view axis free; this one pins it. The bound
        // allows about 8 degrees, since toe-in along the node's y axis tilts the up vector
        // slightly.
        EXPECT_GT(glm::dot(cam.up(), node.up()), 0.99f);
    }
}

// Headings of the six faces with the main camera at rest: a one-eye rig turns each
// camera to its node's own orientation.
TEST(Rig, MonoCamerasSitAtTheNodesAndFaceTheCubeDirections) {
    Built b(VRModeList::EquidistantMono);
    b.vr->IPDistance = 0.5f;  // no effect on one eye
    b.frames(1);
    // The test never sets this distance: a one-eye capture leaves 10000 in the field, whereas the
    // stereo tests above converge at 2 or at the value they set.
    EXPECT_FLOAT_EQ(b.vr->EnvironmentDistance, 10000.0f);
    const std::pair<const char*, Vec3> faces[] = {{"FL", {0, 0, 1}},  {"BL", {0, 0, -1}}, {"RL", {1, 0, 0}},
                                                  {"LL", {-1, 0, 0}}, {"TL", {0, 1, 0}},  {"DL", {0, -1, 0}}};
    for (auto& [slot, forward] : faces) {
        SCOPED_TRACE(slot);
        const Transform& t = b.clone(slot).transform();
        expectNear(t.localPosition(), {0, 0, 0});
        expectNear(t.position(), b.camera->transform().position());
        expectNear(t.forward(), forward);
        // The table fixes the world direction, while the node comparison also covers the up
        // vector, so a camera rolled about its view axis would be noticed.
        expectNear(t.forward(), b.node(slot).transform().forward());
        expectNear(t.up(), b.node(slot).transform().up());
    }
}

// A zero distance collapses the offsets but not the set of cameras. Stereo still builds its X
// cameras, here coinciding with the others of their node, and the loop dereferences all sixteen
// slots.
TEST(Rig, ZeroEyeDistancePutsEveryCameraOfANodeAtItsOrigin) {
    Built b(VRModeList::EquidistantStereo);
    b.vr->IPDistance = 0.0f;
    b.frames(1);
    for (const FaceSlot& s : faceSlots()) expectNear((b.vr->*s.object)->transform().localPosition(), {0, 0, 0});
    EXPECT_TRUE(b.vr->camTRX);
}

// The rig follows the main camera, and a stereo capture re-aims every frame with the
// current convergence distance; a still's rig is not re-aimed.
TEST(Rig, StereoCapturesReAimEveryFrame) {
    Built b(VRModeList::EquidistantStereo, VRCaptureAngle::_360, VRCaptureList::AnimationCapture);
    b.vr->NumberOfFramesToRender = 1;  // nothing written
    b.frames(1);
    // Changed after the rig was built, so only a new aim can show it. At 0.5 the angle is
    // atan(0.066), about 3.78 degrees; an aim kept from a distance of 2 would still give 0.945.
    b.vr->EnvironmentDistance = 0.5f;
    b.frames(1);
    const Transform& fl = b.clone("FL").transform();
    const float angle = glm::degrees(std::acos(glm::dot(fl.forward(), b.camera->transform().forward())));
    EXPECT_NEAR(angle, glm::degrees(std::atan(0.033f / 0.5f)), 0.01f);

    b.camera->transform().setEulerAngles({0, 45, 0});
    b.frames(1);
    // The expected offset follows the Right node's current axis, tying the clone to its node and
    // the node's origin to the camera.
    expectNear(b.clone("RL").transform().position(),
               b.camera->transform().position() + b.node("RL").transform().right() * 0.033f);
}

// The Animator is added before the first frame, so it is on the main camera when the copies are
// made and its absence from them means something.
TEST(Rig, CopiesKeepTheMainCamerasNameAndTagButNotItsCaptureOrAnimator) {
    Built b(VRModeList::EquidistantStereo);
    b.camera->addComponent("Animator");
    b.frames(2);
    ASSERT_TRUE(b.e.errors().empty()) << b.e.errors().front();
    // The copies carry the MainCamera tag too, so the lookup has seventeen candidates and must
    // still return the original.
    EXPECT_EQ(b.e->mainCamera(), b.cam);  // the original stays the main camera
    EXPECT_FLOAT_EQ(b.vr->restoreFOV, 60.0f);
    EXPECT_FLOAT_EQ(b.cam->fieldOfView, 100.0f);
    // -2049 is ~(1 << 11): every bit set but bit 11. The copies must have the same mask, and
    // rendersLayer(11) below checks its meaning.
    EXPECT_EQ(b.cam->cullingMask, -2049);
    EXPECT_EQ(b.e->scene().componentsOfType<VRCapture>().size(), 1u);
    for (const FaceSlot& s : faceSlots()) {
        SCOPED_TRACE(s.name);
        SceneObject& o = *(b.vr->*s.object);
        EXPECT_EQ(o.name(), "Main Camera");
        EXPECT_EQ(o.tag(), "MainCamera");
        EXPECT_EQ(o.getComponent("VRCapture"), nullptr);
        EXPECT_EQ(o.getComponent("Animator"), nullptr);
        const Camera& c = *(b.vr->*s.camera);
        EXPECT_FLOAT_EQ(c.fieldOfView, 100.0f);
        EXPECT_EQ(c.cullingMask, -2049);
        EXPECT_FALSE(c.rendersLayer(11));
        // Each copy carries its own copy of the rig's nodes, without cameras.
        ASSERT_NE(o.find("Rig/Front"), nullptr);
        std::vector<Camera*> inner;
        o.find("Rig")->getComponentsInChildren(inner);
        EXPECT_TRUE(inner.empty());
    }
}

struct InterfaceCase {
    const char* name;
    VRCaptureList type;
    VRModeList mode;
    VRCaptureAngle angle;
    const char* unwrap;
    int width, height;
    bool mono, sbs;
};
HALOCAST_PRINT_AS_NAME(InterfaceCase)

class UnwrapObject : public ::testing::TestWithParam<InterfaceCase> {};

// The size in the interface is that of one eye's image: from 2048 by 2048, side by side halves the
// width to 1024, top/bottom halves the height, and mono keeps both.
TEST_P(UnwrapObject, TemplateAndInterfaceFollowTheCapture) {
    const auto& c = GetParam();
    Built b(c.mode, c.angle, c.type);
    b.vr->resolution = 2048;
    b.vr->resolutionH = 2048;
    b.vr->renderQuality = 1;
    b.vr->NumberOfFramesToRender = 1;
    b.frames(1);
    ASSERT_TRUE(b.vr->renderPanorama);
    EXPECT_EQ(b.vr->renderPanorama->name(), c.unwrap);
    EXPECT_EQ(b.vr->panoramaCam->name(), "PanoramaCamera");
    auto* hi = b.vr->renderPanorama->getComponent<HalocastInterface>();
    ASSERT_NE(hi, nullptr);
    EXPECT_EQ(hi->width, c.width);
    EXPECT_EQ(hi->height, c.height);
    EXPECT_EQ(hi->mono, c.mono);
    EXPECT_EQ(hi->sbs, c.sbs);
}

// The angle picks the 360 or 180 prefix and a real-time capture the RT2 ending. The last row shows
// that size and flags are separate: its width is halved for side by side although sbs stays false.
INSTANTIATE_TEST_SUITE_P(
    Rig, UnwrapObject,
    ::testing::Values(InterfaceCase{"RealTimeSideBySide", VRCaptureList::HalocastRT, VRModeList::EquidistantStereoSBS,
                                    VRCaptureAngle::_360, "360UnwrappedRT2", 1024, 2048, false, true},
                      InterfaceCase{"RealTimeMono180", VRCaptureList::HalocastRT, VRModeList::EquidistantMono,
                                    VRCaptureAngle::_180, "180UnwrappedRT2", 2048, 2048, true, false},
                      InterfaceCase{"AnimationTopBottom", VRCaptureList::AnimationCapture,
                                    VRModeList::EquidistantStereo, VRCaptureAngle::_360, "360Unwrapped", 2048, 1024,
                                    false, false},
                      // Only a real-time capture sets the layout flags.
                      InterfaceCase{"AnimationSideBySide180", VRCaptureList::AnimationCapture,
                                    VRModeList::EquidistantStereoSBS, VRCaptureAngle::_180, "180Unwrapped", 1024, 2048,
                                    false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// One row ties the user's settings to three results: the pixel format of the readback texture, the
// format of the face render targets, and the side of a face in pixels.
struct FormatCase {
    const char* name;
    VRFormatList format;
    bool alpha;
    int resolution, quality;
    PixelFormat texFormat;
    RenderTextureFormat renderFormat;
    int faceSide;
};
HALOCAST_PRINT_AS_NAME(FormatCase)

class Formats : public ::testing::TestWithParam<FormatCase> {};

TEST_P(Formats, FixTheTexturesOfTheCapture) {
    const auto& c = GetParam();
    Built b(VRModeList::EquidistantMono);
    b.vr->ImageFormatType = c.format;
    b.vr->useAlpha = c.alpha;
    b.vr->resolution = c.resolution;
    b.vr->renderQuality = c.quality;
    b.frames(1);
    EXPECT_EQ(b.vr->texFormat, c.texFormat);
    EXPECT_EQ(b.vr->renderTexFormat, c.renderFormat);
    // The computed side is checked in the field and again on the real FL texture, so a value that
    // is calculated but not used for the allocation fails.
    EXPECT_EQ(b.vr->qualityTemp, c.faceSide);
    ASSERT_TRUE(b.vr->flTex);
    EXPECT_EQ(b.vr->flTex->width(), c.faceSide);
    EXPECT_EQ(b.vr->flTex->format(), c.renderFormat);
    EXPECT_EQ(b.vr->screenShot->format(), c.texFormat);
}

// The sides fit resolution / 32 * quality, with the integer division first: 2000 / 32 gives 62,
// times 16 is 992, while multiplying first would give 1000. Alpha with PNG changes only the
// readback format, but EXR moves both formats to half float.
INSTANTIATE_TEST_SUITE_P(Rig, Formats,
                         ::testing::Values(FormatCase{"Defaults", VRFormatList::JPG, false, 2048, 16, PixelFormat::RGB8,
                                                      RenderTextureFormat::ARGB32, 1024},
                                           FormatCase{"TruncatedWidth", VRFormatList::JPG, false, 2000, 16,
                                                      PixelFormat::RGB8, RenderTextureFormat::ARGB32, 992},
                                           FormatCase{"PngWithAlpha", VRFormatList::PNG, true, 256, 4,
                                                      PixelFormat::RGBA8, RenderTextureFormat::ARGB32, 32},
                                           FormatCase{"ExrIsHalfFloat", VRFormatList::EXR_HDRI, true, 256, 16,
                                                      PixelFormat::RGBA16F, RenderTextureFormat::ARGBHalf, 128}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
