#include "capture/HalocastInterface.h"

#include "capture/CaptureTypes.h"
#include "platform/ui/UiImage.h"
#include "platform/ui/UiText.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace halocast;

namespace {

// An unwrap object shaped like the templates: the component on the root, the camera
// object, two eye quads, a high-quality plane and the progress UI.
struct Unwrap {
    SceneObject* root;
    HalocastInterface* hi;
    SceneObject *cam, *quadL, *quadR, *plane;
    UiImage* bar;
    UiText* text;

    explicit Unwrap(Engine& e, bool withUi = true) {
        root = &e.createObject("360Unwrapped");
        cam = &e.createObject("PanoramaCamera", root);
        quadL = &e.createObject("QuadL", root);
        quadR = &e.createObject("QuadR", root);
        plane = &e.createObject("HQPlane", root);
        quadL->transform().setLocalPosition({7, 7, 7});
        quadR->transform().setLocalPosition({8, 8, 8});
        hi = &root->addComponent<HalocastInterface>();
        hi->PanoramaCam = cam->handle();
        hi->quadL = quadL->handle();
        hi->quadR = quadR->handle();
        hi->hQPlane = plane->handle();
        if (withUi) {
            auto& canvas = e.createObject("Canvas", root);
            bar = &canvas.addComponent<UiImage>();
            text = &canvas.addComponent<UiText>();
            hi->texLoader = canvas.componentHandle<UiImage>();
            hi->timeCounter = canvas.componentHandle<UiText>();
        }
    }
};

struct Layout {
    const char* name;
    bool rt, mono, sbs;
    int width, height;
    Vec3 camScale;
    Vec3 quadR, quadL;  // expected local positions
};
HALOCAST_PRINT_AS_NAME(Layout)

class Layouts : public ::testing::TestWithParam<Layout> {};

TEST_P(Layouts, PlaceQuadsAndScaleTheCamera) {
    const auto& c = GetParam();
    test::TestEngine e;
    registerCaptureTypes(e->types());
    Unwrap u(*e);
    u.hi->rt = c.rt, u.hi->mono = c.mono, u.hi->sbs = c.sbs;
    u.hi->width = c.width, u.hi->height = c.height;
    e.frames(1);
    EXPECT_TRUE(e.errors().empty());
    EXPECT_EQ(u.cam->transform().localScale(), c.camScale);
    EXPECT_EQ(u.quadR->transform().localPosition(), c.quadR);
    EXPECT_EQ(u.quadL->transform().localPosition(), c.quadL);
}

INSTANTIATE_TEST_SUITE_P(
    HalocastInterface, Layouts,
    ::testing::Values(
        // Animation capture, top/bottom 2048 x 2048: each eye 2048 x 1024.
        Layout{"Progress", false, false, false, 2048, 1024, {2, 1, 2}, {8, 8, 8}, {7, 7, 7}},
        Layout{"SideBySide", true, false, true, 1024, 2048, {0.5f, 1, 1}, {-0.5f, 0, 1.5f}, {0.5f, 0, 1.5f}},
        Layout{"TopBottom", true, false, false, 2048, 1024, {1, 0.5f, 1}, {0, 0.5f, 1.5f}, {0, -0.5f, 1.5f}},
        // One eye: only the scale changes; quads keep their template positions.
        Layout{"Mono", true, true, false, 2048, 1024, {2, 1, 1}, {8, 8, 8}, {7, 7, 7}},
        // mono wins over sbs.
        Layout{"MonoAndSbs", true, true, true, 2048, 1024, {2, 1, 1}, {8, 8, 8}, {7, 7, 7}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HalocastInterface, ProgressFillsTheBarAndShowsTheText) {
    test::TestEngine e;
    registerCaptureTypes(e->types());
    Unwrap u(*e);
    u.hi->width = 2048, u.hi->height = 1024;
    u.hi->progressInd = 0.25f;
    u.hi->timeCounterText = "1 min. 5 sec. ";
    e.frames(1);
    EXPECT_FLOAT_EQ(u.bar->fillAmount(), 0.25f);
    EXPECT_EQ(u.text->text, "1 min. 5 sec. ");
    u.hi->progressInd = 1.7f;  // the bar keeps within 0..1
    e.frames(1);
    EXPECT_FLOAT_EQ(u.bar->fillAmount(), 1.0f);
}

TEST(HalocastInterface, HighQualityPlaneStates) {
    test::TestEngine e;
    registerCaptureTypes(e->types());
    Unwrap u(*e);
    u.hi->width = u.hi->height = 1024;
    u.hi->hQ = true;
    u.plane->setActive(false);
    e.frames(1);
    EXPECT_TRUE(u.plane->activeSelf());
    // rt set, hQ clear: the plane keeps whatever state it had.
    u.hi->hQ = false;
    u.hi->rt = true;
    e.frames(1);
    EXPECT_TRUE(u.plane->activeSelf());
    u.plane->setActive(false);
    e.frames(1);
    EXPECT_FALSE(u.plane->activeSelf());
    // rt clear, hQ clear: the plane goes off.
    u.hi->rt = false;
    u.plane->setActive(true);
    e.frames(1);
    EXPECT_FALSE(u.plane->activeSelf());
    EXPECT_TRUE(e.errors().empty());
}

TEST(HalocastInterface, MissingReferencesFailOnlyThisComponentsFrame) {
    test::TestEngine e;
    registerCaptureTypes(e->types());
    Unwrap broken(*e, /*withUi=*/false);
    broken.hi->width = broken.hi->height = 512;
    Unwrap fine(*e);
    fine.root->setName("Other");
    fine.hi->width = 2048, fine.hi->height = 1024;
    fine.hi->progressInd = 0.5f;
    e.frames(2);
    const auto errs = e.errors();
    ASSERT_EQ(errs.size(), 2u);  // once per frame
    EXPECT_EQ(errs[0], "360Unwrapped HalocastInterface.update: texLoader is not set (or its object was destroyed)");
    EXPECT_FLOAT_EQ(fine.bar->fillAmount(), 0.5f);
    // Step 1 failed before the camera was scaled.
    EXPECT_EQ(broken.cam->transform().localScale(), Vec3(1, 1, 1));

    // hQ without a plane fails at step 3, after the layout was applied.
    test::TestEngine e2;
    registerCaptureTypes(e2->types());
    Unwrap u(*e2);
    u.hi->width = 2048, u.hi->height = 1024, u.hi->rt = true, u.hi->hQ = true;
    e2->destroy(u.plane);
    e2.frames(2);
    ASSERT_EQ(e2.errors().size(), 1u);
    EXPECT_EQ(e2.errors()[0],
              "360Unwrapped HalocastInterface.update: hQPlane is not set (or its object was destroyed)");
    EXPECT_EQ(u.quadR->transform().localPosition(), Vec3(0, 0.5f, 1.5f));

    // A missing eye quad fails in the layouts that move it.
    test::TestEngine e3;
    registerCaptureTypes(e3->types());
    Unwrap v(*e3);
    v.hi->width = 1024, v.hi->height = 2048, v.hi->rt = true, v.hi->sbs = true;
    v.hi->quadL = nullptr;
    e3.frames(1);
    ASSERT_EQ(e3.errors().size(), 1u);
    EXPECT_EQ(e3.errors()[0], "360Unwrapped HalocastInterface.update: quadL is not set (or its object was destroyed)");
}

}  // namespace
