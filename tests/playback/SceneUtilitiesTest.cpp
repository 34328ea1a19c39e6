// The scene utility components on the logic engine.

#include "playback/CameraCutSequences.h"
#include "playback/Delay.h"
#include "playback/HideRig.h"
#include "playback/MouseControlVR.h"
#include "playback/PlaybackTypes.h"
#include "playback/StereoPanorama.h"
#include "playback/VRBuilderScript.h"
#include "playback/VRCompositor.h"
#include "playback/XRQuality.h"

#include "capture/CaptureScene.h"
#include "platform/input/Input.h"
#include "platform/scene/TypeRegistry.h"

#include <gtest/gtest.h>

using namespace halocast;

namespace {

struct Utilities : ::testing::Test {
    test::TestEngine e;
    std::shared_ptr<ScriptedInput> script = std::make_shared<ScriptedInput>();
    Utilities() {
        registerCaptureTypes(e->types());
        registerPlaybackTypes(e->types());
        e->input().addSource(script);
    }
};

// ---- MouseControlVR ------------------------------------------------------------------

struct MouseCase {
    const char* name;
    float startPitch;   // as set on the object; Euler angles read back in 0..360
    float mouseY;       // mouse motion in the frame with the button held
    bool held;
    float pitch;        // rotX afterwards
};
HALOCAST_PRINT_AS_NAME(MouseCase)

class MouseControl : public Utilities, public ::testing::WithParamInterface<MouseCase> {};

TEST_P(MouseControl, PitchAfterOneFrame) {
    const MouseCase& c = GetParam();
    auto& o = e->createObject("Head");
    o.transform().setLocalEulerAngles({c.startPitch, 30, 0});
    auto& m = o.addComponent<MouseControlVR>();
    // mouse axis × 100 × 0.1 s: a motion of 1 turns 10 degrees.
    if (c.held) script->press(Key::Mouse0, 2, 2);
    script->mouseMove(2, 0, c.mouseY);
    e.frames(3, 0.1);
    EXPECT_NEAR(m.rotX, c.pitch, 1e-3) << c.name;
    EXPECT_NEAR(m.rotY, 30, 1e-3);
    const float reported = signedAngle(o.transform().eulerAngles().x);
    EXPECT_NEAR(reported, c.held ? c.pitch : signedAngle(c.startPitch), 1e-2);
}

INSTANTIATE_TEST_SUITE_P(
    , MouseControl,
    ::testing::Values(
        // 10 degrees up reads as 350: it starts at -10 and stays there (no snap to 80).
        MouseCase{"TenUpStaysWithoutMotion", -10, 0, true, -10},
        MouseCase{"TenUpTurnsByTheMotion", -10, -1, true, 0},
        MouseCase{"ClampHoldsBelow", 70, -3, true, 80},
        MouseCase{"ClampHoldsAbove", -70, 3, true, -80},
        MouseCase{"ButtonUpDoesNothing", -10, 5, false, -10}),
    [](const auto& i) { return std::string(i.param.name); });

TEST(SignedAngle, BringsAnglesIntoMinus180To180) {
    EXPECT_FLOAT_EQ(signedAngle(350), -10);
    EXPECT_FLOAT_EQ(signedAngle(10), 10);
    EXPECT_FLOAT_EQ(signedAngle(180), 180);
    EXPECT_FLOAT_EQ(signedAngle(540), 180);
    EXPECT_FLOAT_EQ(signedAngle(-190), 170);
}

// ---- HideRig -------------------------------------------------------------------------

TEST(HideRig, MovesTheUnwrapTreeToLayer10AndAddsItToTheCameraForItsFrames) {
    for (int iterations : {0, 3}) {
        test::CaptureScene s{VRCaptureList::AnimationCapture};
        registerPlaybackTypes(s.e->types());
        s.vr->NumberOfFramesToRender = 100;
        auto& h = s.camera->addComponent<HideRig>();
        h.iterations = iterations;
        s.frames(6);
        EXPECT_EQ(h.i, iterations);
        if (iterations == 0) {
            for (SceneObject* o : s.e->scene().allObjects())
                if (o->name() == "360Unwrapped") {
                    EXPECT_EQ(o->layer(), 11) << "iterations 0 does nothing";
                }
            continue;
        }
        // The rig leaves the main camera every layer but the unwrap layer 11; layer 10
        // is in it, and stays.
        EXPECT_EQ(s.cam->cullingMask, ~(1 << 11));
        ASSERT_TRUE(s.vr->renderPanorama);
        EXPECT_EQ(h.rigObjects.front(), s.vr->renderPanorama.get());
        EXPECT_GT(h.rigObjects.size(), 3u);
        for (SceneObject* o : h.rigObjects) {
            EXPECT_EQ(o->layer(), 10) << o->path();
            // The panorama camera follows its quads (a whole run checks the panorama itself).
            if (auto* c = o->getComponent<Camera>()) {
                EXPECT_TRUE(c->rendersLayer(10)) << o->path();
            }
        }
        // Every face camera is a copy of the main camera's object, this HideRig included
        // but not the VRCapture: the copies find no unwrap object, count nothing and
        // report nothing (and read no capture that is gone).
        int copies = 0;
        for (SceneObject* o : s.e->scene().allObjects())
            if (auto* copy = o->getComponent<HideRig>(); copy && copy != &h) {
                ++copies;
                EXPECT_EQ(copy->i, 0) << o->path();
                EXPECT_FALSE(copy->VRcap) << o->path();
            }
        EXPECT_GT(copies, 0);
        EXPECT_TRUE(s.e.errors().empty()) << s.e.errors().front();
    }
}

// ---- The others ----------------------------------------------------------------------

TEST_F(Utilities, DelayActivatesItsObjectOnceAfterTenSecondsOfGameTime) {
    auto& target = e->createObject("Later");
    target.setActive(false);
    auto& d = e->createObject("Timer").addComponent<Delay>();
    d.Object = target.handle();
    e->time().setCaptureFramerate(10);
    e.frames(99);
    EXPECT_FALSE(target.activeSelf()) << "at 9.8 s";
    e.frames(2);
    EXPECT_TRUE(target.activeSelf());
    target.setActive(false);
    e.frames(200);
    EXPECT_FALSE(target.activeSelf()) << "activated a second time";
}

TEST_F(Utilities, CameraCutSequencesFollowsTheNewMainCameraAfterACut) {
    auto& a = e->createObject("A");
    a.setTag("MainCamera");
    auto& camA = a.addComponent<Camera>();
    a.transform().setPosition({1, 2, 3});
    auto& b = e->createObject("B");
    b.setTag("MainCamera");
    b.addComponent<Camera>();
    b.transform().setPosition({-4, 0, 9});
    b.transform().setEulerAngles({0, 90, 0});
    auto& follower = e->createObject("Follower");
    auto& cut = follower.addComponent<CameraCutSequences>();
    e.frames(1);
    EXPECT_EQ(cut.camGobject.get(), &a);
    EXPECT_EQ(follower.transform().position(), Vec3(1, 2, 3));
    camA.enabled = false;  // the cut
    e.frames(1);
    EXPECT_EQ(cut.camGobject.get(), &b);
    EXPECT_NEAR(glm::distance(follower.transform().position(), Vec3(-4, 0, 9)), 0, 1e-5);
    EXPECT_NEAR(follower.transform().eulerAngles().y, 90, 1e-3);
}

TEST_F(Utilities, StereoPanoramaFollowsThePositionOnly) {
    auto& eye = e->createObject("Eye");
    auto& sphere = e->createObject("Sphere");
    sphere.transform().setEulerAngles({0, 45, 0});
    sphere.transform().setLocalScale({5, 5, 5});
    sphere.addComponent<StereoPanorama>().eyeCamera = eye.handle();
    eye.transform().setPosition({2, 1, -3});
    e.frames(1);
    EXPECT_EQ(sphere.transform().position(), Vec3(2, 1, -3));
    EXPECT_NEAR(sphere.transform().eulerAngles().y, 45, 1e-3);
    EXPECT_EQ(sphere.transform().localScale(), Vec3(5));
}

TEST_F(Utilities, XRQualitySetsTheEyeTextureScaleAtTheStart) {
    e->createObject("Q").addComponent<XRQuality>().number = 1.5f;
    e.frames(1);
    EXPECT_FLOAT_EQ(e->headset().eyeTextureResolutionScale(), 1.5f);
}

TEST_F(Utilities, VRBuilderScriptBuildsACopyAtTheSpawnPoint) {
    auto& parent = e->createObject("Parent");
    parent.transform().setPosition({0, 5, 0});
    auto& original = e->createObject("Crate", &parent);
    original.transform().setLocalEulerAngles({0, 30, 0});
    auto& b = e->createObject("Builder").addComponent<VRBuilderScript>();
    b.obj = original.handle();
    b.spawnPoint = {3, 0, 1};
    e.frames(1);
    e->types().find("VRBuilderScript")->operations.at("BuildObject")(b);
    e->types().find("VRBuilderScript")->operations.at("BuildObject")(b);
    int copies = 0;
    for (auto& root : e->scene().roots())
        if (root->name() == "Crate") {
            ++copies;
            EXPECT_EQ(root->transform().position(), Vec3(3, 0, 1));
            EXPECT_NEAR(glm::angle(root->transform().rotation()), 0, 1e-5);
        }
    EXPECT_EQ(copies, 2);
}

TEST_F(Utilities, VRCompositorRendersItsLayersInOrderIntoItsOwnTarget) {
    auto& o = e->createObject("Compositor");
    auto& own = o.addComponent<Camera>();
    own.targetTexture = std::make_shared<RenderTexture>(8, 8);
    auto comp = e->types().create<VRCompositor>();
    std::vector<Camera*> layers;
    for (const char* name : {"Back", "Front"}) {
        auto& l = e->createObject(name).addComponent<Camera>();
        l.enabled = false;  // drawn by the compositor only
        comp->cameraLayers.push_back(l.object().componentHandle<Camera>());
        layers.push_back(&l);
    }
    o.attach(comp);
    for (Camera* l : layers) EXPECT_FLOAT_EQ(l->fieldOfView, 100);
    e.fake->renders.clear();
    e.frames(1);
    for (Camera* l : layers) EXPECT_EQ(l->targetTexture, own.targetTexture);
    ASSERT_GE(e.fake->renders.size(), 2u);
    EXPECT_EQ(e.fake->renders[0], layers[0]);
    EXPECT_EQ(e.fake->renders[1], layers[1]);
}

TEST(HalocastAttribute, MarksTheCaptureFieldsThatCarryIt) {
    test::TestEngine e;
    registerCaptureTypes(e->types());
    const TypeInfo* t = e->types().find("VRCapture");
    for (auto& f : t->fields) {
        const bool marked = !f.attributes.empty() && f.attributes[0] == "HalocastAttribute";
        EXPECT_EQ(marked, f.name == "sequenceLength" || f.name == "RenderInfo") << f.name;
    }
}

}  // namespace
