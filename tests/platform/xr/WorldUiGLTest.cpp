// World-space UI through the headset on a real GL context: an image with a radial fill
// and a text, in front of the viewer, drawn into each eye; nearer scene geometry hides it.

#include "platform/draw/GlBackend.h"
#include "platform/gpu/Display.h"
#include "platform/gpu/Material.h"
#include "platform/scene/Camera.h"
#include "platform/scene/MeshRenderer.h"
#include "platform/ui/UiImage.h"
#include "platform/ui/UiText.h"
#include "platform/xr/HeadsetStandIn.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>

using namespace halocast;

namespace {

struct WorldUi : ::testing::Test {
    test::TestEngine e{{std::filesystem::path(HALOCAST_SOURCE_DIR) / "resources"}};
    GlBackend* gl = nullptr;
    WorldUi() {
        auto b = GlBackend::create(*e.store, false, 320, 160);
        gl = b.get();
        e->setRenderBackend(std::move(b));
        auto h = std::make_unique<HeadsetStandIn>();
        h->setOn(true);
        h->setIpd(0);  // both eyes see the same, so that the quadrants of each eye line up with the image's
        e->setHeadset(std::move(h));
        auto& cam = e->createObject("Head").addComponent<Camera>();
        cam.clearFlags = CameraClear::SolidColor;
        cam.backgroundColor = {0, 0, 0, 1};
        cam.fieldOfView = 60;
    }
    UiImage& image(const char* name, Vec3 at, Color colour) {
        auto& o = e->createObject(name);
        o.transform().setPosition(at);
        auto& img = o.addComponent<UiImage>();
        img.worldSpace = true;
        img.rect = {-0.5f, -0.5f, 1, 1};
        img.color = colour;
        return img;
    }
    // Pixels of `eye` (0: left half of the display) whose colour is mostly `channel`,
    // counted per quadrant of the eye around its centre: {top-left, top-right, bottom-left, bottom-right}.
    std::array<int, 4> quadrants(int eye, int channel) {
        const Image d = gl->context().display().readImage();
        std::array<int, 4> q{};
        const int half = d.width / 2;
        for (int y = 0; y < d.height; ++y)
            for (int x = eye * half; x < (eye + 1) * half; ++x) {
                const std::uint8_t* p = d.row(y) + x * 4;
                if (!(p[channel] > 150 && p[(channel + 1) % 3] < 60 && p[(channel + 2) % 3] < 60)) continue;
                const bool top = y >= d.height / 2, right = x - eye * half >= half / 2;
                ++q[(top ? 0 : 2) + (right ? 1 : 0)];
            }
        return q;
    }
};

TEST_F(WorldUi, ARadialFillShowsInBothEyesAndNearerGeometryHidesAnImage) {
    UiImage& ring = image("Ring", {0, 0, 2}, {1, 0, 0, 1});
    ring.fillMethod = UiImage::FillMethod::Radial360;
    ring.fillOrigin = 2;  // from the top, clockwise: a quarter is the top-right quadrant
    ring.setFillAmount(0.25f);
    image("Hidden", {0, 0, 6}, {0, 1, 0, 1});
    auto& wall = e->createObject("Wall");
    wall.transform().setPosition({0, 0, 4});
    wall.transform().setLocalScale({3, 3, 0.1f});
    auto& r = wall.addComponent<MeshRenderer>();
    r.mesh = e->resources().makePrimitive("cube");
    auto m = e->resources().makeMaterial("unlit");
    m->setColor("_Color", {0, 0, 1, 1});
    r.materials.push_back(m);
    e.frames(1);
    for (int eye : {0, 1}) {
        const auto red = quadrants(eye, 0);
        EXPECT_GT(red[1], 100) << "eye " << eye;
        EXPECT_EQ(red[0] + red[2] + red[3], 0) << "eye " << eye;
        const auto green = quadrants(eye, 1);
        EXPECT_EQ(green[0] + green[1] + green[2] + green[3], 0) << "behind the wall, eye " << eye;
        const auto blue = quadrants(eye, 2);
        EXPECT_GT(blue[0], 100) << "the wall shows around the ring, eye " << eye;
    }
}

TEST_F(WorldUi, TextIsDrawnInTheWorldAndNotOnTheDisplay) {
    auto& o = e->createObject("Label");
    o.transform().setPosition({-0.4f, -0.1f, 2});
    auto& t = o.addComponent<UiText>();
    t.worldSpace = true;
    t.text = "PLAY";
    t.color = {1, 0, 0, 1};
    t.rect = {0, 0, 1, 0.3f};
    t.fontSize = 20;  // 0.2 units high
    e.frames(1);
    for (int eye : {0, 1}) {
        const auto red = quadrants(eye, 0);
        EXPECT_GT(red[0] + red[1] + red[2] + red[3], 50) << "eye " << eye;
    }
    // Off in world space, the same text on the display would sit in the lower left corner.
    t.worldSpace = false;
    t.rect = {0, 0, 0.3f, 0.3f};
    e.frames(1);
    EXPECT_GT(quadrants(0, 0)[2], 50);
    EXPECT_EQ(quadrants(1, 0)[0] + quadrants(1, 0)[1] + quadrants(1, 0)[2] + quadrants(1, 0)[3], 0);
}

}  // namespace
