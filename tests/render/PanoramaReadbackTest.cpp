// Panorama readback on the null backend: render targets, renders, quad placement and
// what the readback leaves behind. Pixels are checked by the GL tests.

#include "capture/CaptureScene.h"
#include "platform/gpu/Texture2D.h"
#include "platform/loop/Engine.h"
#include "render/Rig.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <stdexcept>
#include <vector>

using namespace halocast;
using test::CaptureScene;

namespace {

struct Live : CaptureScene {
    explicit Live(VRModeList mode) : CaptureScene(VRCaptureList::HalocastRT, mode) {
        vr->resolution = 64;
        vr->resolutionH = 32;
        frames(1);
    }
    SceneObject& quad(const char* name) { return *vr->renderPanorama->findDeep(name); }
    Camera& panoramaCamera() { return *vr->panoramaCam->getComponent<Camera>(); }
    std::uint64_t renders() const { return e.fake->camerasRendered; }
};

struct LayoutCase {
    const char* name;
    VRModeList mode;
    int rtWidth, rtHeight, renders;
    Vec3 quadL, quadR;  // local positions after the call
};
HALOCAST_PRINT_AS_NAME(LayoutCase)

class Readback : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(Readback, RendersThePanoramaCameraOncePerEye) {
    const auto& c = GetParam();
    Live l(c.mode);
    l.quad("QuadL").transform().setLocalPosition({0.25f, 0.5f, 9});
    l.quad("QuadR").transform().setLocalPosition({0.75f, 0.5f, 9});
    const std::size_t inUse = l.vr->texturePool().inUseCount();
    const auto before = l.renders();
    l.e.fake->readSources.clear();
    // Each stereo render draws only the eye quad in front: the one behind is switched off.
    SceneObject& quadL = l.quad("QuadL");
    SceneObject& quadR = l.quad("QuadR");
    int drawnBehind = 0, drawnInFront = 0;
    l.e.fake->onRender = [&](Camera& camera) {
        if (&camera != &l.panoramaCamera()) return;
        for (SceneObject* q : {&quadL, &quadR}) {
            if (!q->activeInHierarchy()) continue;
            ++(q->transform().localPosition().z == 1.5f ? drawnInFront : drawnBehind);
        }
    };
    auto shot = l.vr->GetScreenshot(true);
    l.e.fake->onRender = nullptr;
    EXPECT_EQ(l.renders() - before, std::uint64_t(c.renders));
    if (c.mode != VRModeList::EquidistantMono) {
        EXPECT_EQ(drawnInFront, 2);
        EXPECT_EQ(drawnBehind, 0);
        EXPECT_TRUE(quadL.activeSelf() && quadR.activeSelf());
    }
    // One read per render, each from the panorama camera's target.
    ASSERT_EQ(l.e.fake->readSources.size(), std::size_t(c.renders));
    for (RenderTexture* source : l.e.fake->readSources) EXPECT_EQ(source, l.vr->rt.get());
    EXPECT_EQ(shot, l.vr->screenShot);
    ASSERT_TRUE(l.vr->rt);
    EXPECT_EQ(l.vr->rt->width(), c.rtWidth);
    EXPECT_EQ(l.vr->rt->height(), c.rtHeight);
    EXPECT_EQ(l.vr->rt->depthBits(), 0);
    // Afterwards nothing is active, the camera draws to the display again, and the
    // target went back to the pool.
    EXPECT_EQ(l.e->activeRenderTexture(), nullptr);
    EXPECT_EQ(l.panoramaCamera().targetTexture, nullptr);
    EXPECT_EQ(l.vr->texturePool().inUseCount(), inUse);
    EXPECT_EQ(l.quad("QuadL").transform().localPosition(), c.quadL);
    EXPECT_EQ(l.quad("QuadR").transform().localPosition(), c.quadR);
}

INSTANTIATE_TEST_SUITE_P(
    PanoramaReadback, Readback,
    ::testing::Values(
        // One eye: one render of the whole panorama, the quads stay where they are.
        LayoutCase{"Mono", VRModeList::EquidistantMono, 64, 32, 1, {0.25f, 0.5f, 9}, {0.75f, 0.5f, 9}},
        // Top/bottom: QuadL first (lower half), then QuadR in front (upper half).
        LayoutCase{"TopBottom", VRModeList::EquidistantStereo, 64, 16, 2, {0, 0, 6.5f}, {0, 0, 1.5f}},
        // Side by side: QuadR first (left half), then QuadL in front (right half).
        LayoutCase{"SideBySide", VRModeList::EquidistantStereoSBS, 32, 32, 2, {0, 0, 1.5f}, {0, 0, 6.5f}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PanoramaReadback, WithoutEyePlacementTheFirstRenderLeavesTheQuads) {
    Live l(VRModeList::EquidistantStereoSBS);
    l.quad("QuadL").transform().setLocalPosition({0, 0, 3});
    l.quad("QuadR").transform().setLocalPosition({0, 0, 4});
    l.vr->GetScreenshot(false);
    // The second render still places both.
    EXPECT_EQ(l.quad("QuadL").transform().localPosition(), Vec3(0, 0, 1.5f));
    EXPECT_EQ(l.quad("QuadR").transform().localPosition(), Vec3(0, 0, 6.5f));
}

struct StepsCase {
    const char* name;
    int steps;
    float lastShift;
    VRCaptureAngle angle;
    int renders;        // cameras rendered by one call
    std::size_t faces;  // face textures, the pool's only textures in use afterwards
};
HALOCAST_PRINT_AS_NAME(StepsCase)

class HighQuality : public ::testing::TestWithParam<StepsCase> {};

TEST_P(HighQuality, TurnsTheRigAndPutsTheCameraBack) {
    const auto& c = GetParam();
    CaptureScene s(VRCaptureList::HalocastRT, VRModeList::EquidistantStereo);
    s.vr->hQ = true;
    s.vr->steps = c.steps;
    s.vr->captureAngle = c.angle;
    s.vr->alignPanoramaWithHorizont = false;
    s.camera->transform().setPosition({1, 2, 3});
    s.camera->transform().setEulerAngles({10, 20, 30});
    s.frames(1);  // the late frame update already runs the scanline readback
    ASSERT_TRUE(s.e.errors().empty()) << s.e.errors().front();
    const Vec3 position = s.camera->transform().position();
    const Quat rotation = s.camera->transform().rotation();

    // Every panorama render of the passes draws the eye quad in front with its wrap
    // pieces, and not the quad behind it.
    auto* quadL = s.vr->renderPanorama->findDeep("QuadL");
    auto* quadR = s.vr->renderPanorama->findDeep("QuadR");
    Camera* panoramaCamera = s.vr->panoramaCam->getComponent<Camera>();
    int panoramaRenders = 0, wrapsShown = 0;
    // The face renders of the passes: the pass that fills the whole accumulation draws
    // every face whole, the others only the strip (side faces) or the bar through the
    // pole (Top, Down) that their headings can use.
    std::map<Camera*, std::string> faceNames;
    for (const FaceSlot& slot : faceSlots())
        if (Camera* cam = (s.vr->*slot.camera).get()) faceNames[cam] = slot.name;
    std::vector<std::pair<std::string, Vec4>> faceScissors;
    s.e.fake->onRender = [&](Camera& camera) {
        if (auto it = faceNames.find(&camera); it != faceNames.end())
            faceScissors.push_back({it->second, camera.scissor});
        if (&camera != panoramaCamera) return;
        ++panoramaRenders;
        SceneObject* front = quadL->transform().localPosition().z == 1.5f ? quadL : quadR;
        SceneObject* behind = front == quadL ? quadR : quadL;
        if (front->find("Wrap")->activeInHierarchy() && !behind->activeInHierarchy()) ++wrapsShown;
    };
    const auto before = s.e.fake->camerasRendered;
    auto shot = s.vr->GetScreenshotHQ(true);
    s.e.fake->onRender = nullptr;
    // Per pass: every face camera, the panorama camera twice and CameraHQ once.
    EXPECT_EQ(s.e.fake->camerasRendered - before, std::uint64_t(c.renders));
    EXPECT_EQ(wrapsShown, panoramaRenders);
    EXPECT_FALSE(quadL->find("Wrap")->activeSelf());
    EXPECT_FALSE(quadR->find("Wrap")->activeSelf());
    EXPECT_TRUE(quadL->activeSelf() && quadR->activeSelf());
    const std::size_t perPass = faceNames.size();
    ASSERT_EQ(faceScissors.size(), perPass * std::size_t(c.steps + (c.angle == VRCaptureAngle::_180 ? 1 : 0)));
    for (std::size_t i = 0; i < faceScissors.size(); ++i) {
        const auto& [name, r] = faceScissors[i];
        SCOPED_TRACE(name + " in render " + std::to_string(i));
        const bool whole = i < perPass || c.steps < 3;
        if (whole) {
            EXPECT_EQ(r, Vec4(0, 0, 1, 1));
            continue;
        }
        // Holds the face's centre column (side) or its centre (Top, Down), and far less
        // than the whole face.
        EXPECT_LE(r.x, 0.5f);
        EXPECT_GE(r.x + r.z, 0.5f);
        EXPECT_LT(std::min(r.z, r.w), 0.4f);
        if (name[0] == 'T' || name[0] == 'D') {
            EXPECT_LE(r.y, 0.5f);
            EXPECT_GE(r.y + r.w, 0.5f);
        } else {
            EXPECT_LT(r.z, 0.4f);
        }
    }
    for (const auto& [camera, name] : faceNames) EXPECT_EQ(camera->scissor, Vec4(0, 0, 1, 1)) << name;
    EXPECT_EQ(shot, s.vr->screenShotHQ);
    EXPECT_LT(glm::length(s.camera->transform().position() - position), 1e-5f);
    EXPECT_GT(std::abs(glm::dot(s.camera->transform().rotation(), rotation)), 1 - 1e-6f);
    // The quads keep the shift of the last pass.
    EXPECT_NEAR(quadL->transform().localPosition().x, c.lastShift, 1e-6f);
    EXPECT_EQ(s.e->activeRenderTexture(), nullptr);
    EXPECT_EQ(s.vr->texturePool().inUseCount(), c.faces);  // only the face textures
}

INSTANTIATE_TEST_SUITE_P(PanoramaReadback, HighQuality,
                         ::testing::Values(StepsCase{"OnePass", 1, 0.0f, VRCaptureAngle::_360, 19, 16},
                                           StepsCase{"TenPasses", 10, 0.225f, VRCaptureAngle::_360, 190, 16},
                                           // 14 face cameras, and a first pass of the unturned rig.
                                           StepsCase{"FrontHalfTenPasses", 10, 0.225f, VRCaptureAngle::_180, 187, 15}),
                         [](const auto& info) { return std::string(info.param.name); });

// Without a pass nothing would fill the result: the call refuses instead of returning it.
TEST(PanoramaReadback, HighQualityWithoutPassesThrows) {
    CaptureScene s(VRCaptureList::HalocastRT, VRModeList::EquidistantStereo);
    s.vr->hQ = true;
    s.frames(1);
    ASSERT_TRUE(s.vr->rig);
    s.vr->steps = 0;
    const auto before = s.e.fake->camerasRendered;
    EXPECT_THROW(s.vr->GetScreenshotHQ(true), std::runtime_error);
    EXPECT_EQ(s.e.fake->camerasRendered, before);
}

// The real-time top/bottom layout halves the quads to stack both eyes on the display; the
// readback frames the one in front, so that it still fills the target, and gives the
// panorama camera its size back.
TEST(PanoramaReadback, RealTimeTopBottomFramesTheQuadInFront) {
    Live l(VRModeList::EquidistantStereo);
    l.frames(1);  // the preview component lays out the quads
    Camera& camera = l.panoramaCamera();
    const float size = camera.orthographicSize;
    std::vector<float> sizes;
    l.e.fake->onRender = [&](Camera& c) {
        if (&c == &camera) sizes.push_back(c.orthographicSize);
    };
    l.vr->GetScreenshot(true);
    l.e.fake->onRender = nullptr;
    ASSERT_EQ(sizes.size(), 2u);
    for (float s : sizes) EXPECT_FLOAT_EQ(s, 0.25f);
    EXPECT_FLOAT_EQ(camera.orthographicSize, size);
}

// The real-time capture with hQ stores the scanline result as its screenshot each frame.
TEST(PanoramaReadback, RealTimeHighQualityBecomesTheScreenshot) {
    CaptureScene s(VRCaptureList::HalocastRT, VRModeList::EquidistantStereoSBS);
    s.vr->hQ = true;
    s.vr->steps = 2;
    s.frames(2);
    ASSERT_TRUE(s.vr->screenShotHQ);
    EXPECT_EQ(s.vr->screenShot, s.vr->screenShotHQ);
    EXPECT_TRUE(s.files().empty());
}

TEST(PanoramaReadback, FlipTextureMirrorsRowsIntoAHalfFloatCopy) {
    CaptureScene s;
    Texture2D original(2, 3, PixelFormat::RGBA8);
    for (int x = 0; x < 2; ++x)
        for (int y = 0; y < 3; ++y) original.setPixel(x, y, {x / 2.0f, y / 4.0f, 0.2f, 1});
    auto flipped = s.vr->FlipTexture(original);
    ASSERT_TRUE(flipped);
    EXPECT_EQ(flipped->format(), PixelFormat::RGBA16F);
    EXPECT_EQ(flipped->width(), 2);
    EXPECT_EQ(flipped->height(), 3);
    for (int x = 0; x < 2; ++x)
        for (int y = 0; y < 3; ++y) {
            const glm::vec4 want = original.getPixel(x, y);
            const glm::vec4 got = flipped->getPixel(x, 2 - y);
            for (int ch = 0; ch < 4; ++ch) EXPECT_NEAR(got[ch], want[ch], 1e-3f) << x << "," << y;
        }
    // (1, 0) went to (1, 2); the original is unchanged.
    EXPECT_NEAR(flipped->getPixel(1, 2).x, 0.5f, 1.0f / 255);
    EXPECT_NEAR(original.getPixel(1, 0).x, 0.5f, 1.0f / 255);
}

}  // namespace
