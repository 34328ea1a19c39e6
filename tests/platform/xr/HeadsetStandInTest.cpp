// The headset stand-in with a backend that draws nothing: it takes the display cameras
// with a stereo eye target and draws them through the backend's calls, as it does on GL
// (the pictures are HeadsetStandInGLTest's).

#include "platform/xr/HeadsetStandIn.h"

#include "platform/gpu/RenderTexture.h"
#include "platform/scene/Camera.h"
#include "platform/scene/SceneObject.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>

using namespace halocast;

namespace {

struct Headset : ::testing::Test {
    test::TestEngine e;
    HeadsetStandIn* head = nullptr;
    Headset() {
        auto h = std::make_unique<HeadsetStandIn>();
        head = h.get();
        e->setHeadset(std::move(h));
    }
    Camera& camera(StereoTargetEye eye) {
        auto& c = e->createObject("Head").addComponent<Camera>();
        c.stereoTargetEye = eye;
        return c;
    }
};

// Where `m` takes the point or direction `p` (w = 1 or 0).
glm::vec4 apply(const glm::mat4& m, glm::vec4 p) { return m * p; }

void expectNear(glm::vec4 a, glm::vec4 b, const char* what) {
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(a[i], b[i], 1e-5) << what << " component " << i;
}

TEST_F(Headset, EachEyeIsDrawnThroughTheBackendFromItsSideOfTheTurnedHead) {
    head->setOn(true);
    // Yaw 90: the head looks along the camera's +X, and its right is the camera's -Z.
    head->addKey(0, {90, 0});
    Camera& cam = camera(StereoTargetEye::Both);
    e.frames(1);

    EXPECT_TRUE(e.fake->renders.empty()) << "the headset took the camera";
    ASSERT_EQ(e.fake->views.size(), 2u);
    const float half = head->ipd() / 2;  // 0.032 m
    // The left eye half the distance along the head's left (camera +Z), the right eye along -Z.
    const glm::vec4 eyeAt[2] = {{0, 0, half, 1}, {0, 0, -half, 1}};
    for (int eye = 0; eye < 2; ++eye) {
        const auto& [drawn, view] = e.fake->views[std::size_t(eye)];
        SCOPED_TRACE(eye == 0 ? "left eye" : "right eye");
        EXPECT_EQ(drawn, &cam);
        EXPECT_EQ(view.stereoEye, eye);
        ASSERT_TRUE(head->eyeTexture(eye));
        EXPECT_EQ(view.target, head->eyeTexture(eye).get());
        // Half the display (1280 x 720 for a backend that draws nothing) wide, as high.
        EXPECT_EQ(head->eyeTexture(eye)->width(), 640);
        EXPECT_EQ(head->eyeTexture(eye)->height(), 720);
        expectNear(apply(view.eyeFromCamera, eyeAt[eye]), {0, 0, 0, 1}, "the eye's centre");
        expectNear(apply(view.eyeFromCamera, {1, 0, 0, 0}), {0, 0, 1, 0}, "the head's forward");
        expectNear(apply(view.eyeFromCamera, {0, 1, 0, 0}), {0, 1, 0, 0}, "up");
    }
    // Before the UI: the display cleared to black, the left eye on the left half, the
    // right eye on the right half (GUI rectangles, from the top-left).
    ASSERT_EQ(e.fake->clears.size(), 1u);
    EXPECT_EQ(e.fake->clears[0].target, nullptr);
    EXPECT_EQ(e.fake->clears[0].colour, (Color{0, 0, 0, 1}));
    ASSERT_EQ(e.fake->guiTextures.size(), 2u);
    EXPECT_EQ(e.fake->guiTextures[0], head->eyeTexture(0).get());
    EXPECT_EQ(e.fake->guiTextures[1], head->eyeTexture(1).get());
    EXPECT_EQ(e.fake->guiRects[0].x, 0);
    EXPECT_EQ(e.fake->guiRects[1].x, 640);
    for (const Rect& r : e.fake->guiRects) {
        EXPECT_EQ(r.y, 0);
        EXPECT_EQ(r.width, 640);
        EXPECT_EQ(r.height, 720);
    }
}

TEST_F(Headset, AStereoTargetDrawsItsEyeOnlyAndATargetTextureOrOffDrawsAsUsual) {
    head->setOn(true);
    camera(StereoTargetEye::Right);
    Camera& withTarget = camera(StereoTargetEye::Both);
    withTarget.targetTexture = std::make_shared<RenderTexture>(8, 8, 0, RenderTextureFormat::ARGB32);
    e.frames(1);
    ASSERT_EQ(e.fake->views.size(), 1u);
    EXPECT_EQ(e.fake->views[0].view.stereoEye, 1);
    EXPECT_EQ(e.fake->renders, std::vector<Camera*>{&withTarget});

    head->setOn(false);
    e.fake->views.clear();
    e.fake->renders.clear();
    e.fake->clears.clear();
    e.frames(1);
    EXPECT_TRUE(e.fake->views.empty());
    EXPECT_EQ(e.fake->renders.size(), 2u);
    EXPECT_TRUE(e.fake->clears.empty()) << "nothing of the eyes is shown when it is off";
}

}  // namespace
