// The headset stand-in on a real GL context: each eye drawn from its own side and the
// head's direction, the stereo eye targets, the eyes side by side on the display, and
// the eye-texture scale.

#include "platform/xr/HeadsetStandIn.h"

#include "platform/draw/GlBackend.h"
#include "platform/gpu/Display.h"
#include "platform/gpu/Material.h"
#include "platform/gpu/RenderTexture.h"
#include "platform/gpu/Texture2D.h"
#include "platform/scene/Camera.h"
#include "platform/scene/MeshRenderer.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>

using namespace halocast;

namespace {

struct HeadsetGL : ::testing::Test {
    test::TestEngine e{{std::filesystem::path(HALOCAST_SOURCE_DIR) / "resources"}};
    GlBackend* gl = nullptr;
    HeadsetStandIn* head = nullptr;

    HeadsetGL() {
        auto b = GlBackend::create(*e.store, false, 320, 180);
        gl = b.get();
        e->setRenderBackend(std::move(b));
        auto h = std::make_unique<HeadsetStandIn>();
        head = h.get();
        head->setOn(true);
        e->setHeadset(std::move(h));
    }
    Camera& camera(StereoTargetEye eye, Color background) {
        auto& o = e->createObject("Eye camera");
        auto& c = o.addComponent<Camera>();
        c.stereoTargetEye = eye;
        c.clearFlags = CameraClear::SolidColor;
        c.backgroundColor = background;
        c.fieldOfView = 60;
        return c;
    }
    void box(const char* name, Vec3 at, Vec4 colour, float size = 1) {
        auto& o = e->createObject(name);
        o.transform().setPosition(at);
        o.transform().setLocalScale(Vec3(size));
        auto& r = o.addComponent<MeshRenderer>();
        r.mesh = e->resources().makePrimitive("cube");
        auto m = e->resources().makeMaterial("unlit");
        m->setColor("_Color", colour);
        r.materials.push_back(m);
    }
    Image eye(int i) {
        auto& t = *head->eyeTexture(i);
        Texture2D into(t.width(), t.height());
        into.readPixels(t, {0, 0, t.width(), t.height()}, 0, 0);
        return into.image();
    }
    // Mean x (0..1 of the width) of the pixels that are mostly `channel`, -1 when none.
    static double centreX(const Image& img, int channel) {
        double sum = 0;
        int n = 0;
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x) {
                const std::uint8_t* p = img.row(y) + x * 4;
                if (p[channel] > 150 && p[(channel + 1) % 3] < 60 && p[(channel + 2) % 3] < 60) sum += x, ++n;
            }
        return n ? sum / n / img.width : -1;
    }
};

TEST_F(HeadsetGL, EachEyeSeesFromItsSideAndTheHeadTurnsAlongTheScriptedPath) {
    camera(StereoTargetEye::Both, {0, 0, 0, 1});
    box("Near", {0, 0, 1.0f}, {1, 0, 0, 1}, 0.1f);  // red, straight ahead and close
    box("Right", {6, 0, 0}, {0, 0, 1, 1});          // blue, at +X
    head->setIpd(0.2f);
    head->addKey(0, {0, 0});
    head->addKey(4, {90, 0});
    e.frames(1);
    const double left = centreX(eye(0), 0), right = centreX(eye(1), 0);
    ASSERT_GT(left, 0);
    ASSERT_GT(right, 0);
    // The left eye stands at -X, so the near box lies right of its centre; the right eye's mirrors it.
    EXPECT_GT(left, 0.55);
    EXPECT_LT(right, 0.45);
    EXPECT_NEAR(left - 0.5, 0.5 - right, 0.02);
    EXPECT_LT(centreX(eye(0), 2), 0) << "the box at +X is out of view at yaw 0";
    e.frames(4);  // frame 4: yaw 90
    EXPECT_NEAR(centreX(eye(0), 2), 0.5, 0.06);
    EXPECT_NEAR(centreX(eye(1), 2), 0.5, 0.06);
    EXPECT_LT(centreX(eye(0), 0), 0) << "the near box is behind the left of the view now";
}

TEST_F(HeadsetGL, StereoEyeTargetsDrawTheirEyeOnlyAndTheDisplayShowsBothSideBySide) {
    camera(StereoTargetEye::Left, {1, 0, 0, 1});
    camera(StereoTargetEye::Right, {0, 1, 0, 1}).depth = 1;
    e.frames(1);
    const Image display = gl->context().display().readImage();
    auto at = [&](int x, int y) {
        const std::uint8_t* p = display.row(y) + x * 4;
        return glm::ivec3(p[0], p[1], p[2]);
    };
    // Each eye (160 x 180 of a 320 x 180 display) fills its half exactly.
    EXPECT_EQ(at(40, 90), glm::ivec3(255, 0, 0));
    EXPECT_EQ(at(159, 10), glm::ivec3(255, 0, 0));
    EXPECT_EQ(at(160, 10), glm::ivec3(0, 255, 0));
    EXPECT_EQ(at(300, 170), glm::ivec3(0, 255, 0));
}

TEST_F(HeadsetGL, EyeTexturesFollowTheResolutionScaleSetAtTheStart) {
    head->setEyeTextureResolutionScale(2.5f);
    camera(StereoTargetEye::Both, {0, 0, 1, 1});
    e.frames(1);
    EXPECT_EQ(head->eyeTexture(0)->width(), 400);
    EXPECT_EQ(head->eyeTexture(0)->height(), 450);
    EXPECT_EQ(head->eyeTexture(1)->width(), 400);
}

TEST_F(HeadsetGL, OffItDrawsNothingPerEye) {
    head->setOn(false);
    camera(StereoTargetEye::Both, {0, 0, 1, 1});
    e.frames(1);
    EXPECT_FALSE(head->eyeTexture(0));
    const Image display = gl->context().display().readImage();
    EXPECT_EQ(display.row(90)[40 * 4 + 2], 255);
}

}  // namespace
