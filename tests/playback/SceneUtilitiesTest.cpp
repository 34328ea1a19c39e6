// The scene utility components on the logic engine.

#include "playback/AmbsionicsFilter.h"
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
#include "platform/assets/SceneFile.h"
#include "platform/gpu/RenderTexture.h"
#include "platform/input/Input.h"
#include "platform/scene/TypeRegistry.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

using namespace halocast;

namespace {

// Builds small scenes in a test engine, runs a few frames and reads back what the utility
// components did to transforms, layers, cameras and the headset. The tests first set components up
// in code, then a table repeats them from scene file text, which also covers type names, fields
// and references by name. Types have to be registered before anything is created or loaded, and
// scripted input names the frame it belongs to, so it is queued before that frame runs. HideRig's
// own test uses a full capture scene, since it needs the rig a capture builds.
struct Utilities : ::testing::Test {
    test::TestEngine e;
    // Shared with the engine's input, so a test can go on adding presses and motions after the
    // constructor has handed it over.
    std::shared_ptr<ScriptedInput> script = std::make_shared<ScriptedInput>();
    // `resources`: a resource folder for what a capture builds (none: no resources).
    explicit Utilities(std::filesystem::path resources = {})
        : e(resources.empty() ? std::vector<std::filesystem::path>{} : std::vector<std::filesystem::path>{resources}) {
        registerCaptureTypes(e->types());
        registerPlaybackTypes(e->types());
        e->input().addSource(script);
    }
};

// ---- MouseControlVR ------------------------------------------------------------------

struct MouseCase {
    const char* name;
    float startPitch;  // as set on the object; Euler angles read back in 0..360
    float mouseY;      // mouse motion in the frame with the button held
    bool held;
    float pitch;  // rotX afterwards
};
HALOCAST_PRINT_AS_NAME(MouseCase)

class MouseControl : public Utilities, public ::testing::WithParamInterface<MouseCase> {};

TEST_P(MouseControl, PitchAfterOneFrame) {
    const MouseCase& c = GetParam();
    auto& o = e->createObject("Head");
    // The pose is set before the component is added, so the start angles are there whenever it
    // first reads them. The heading of 30 must come through unchanged, as no case moves the mouse
    // sideways.
    o.transform().setLocalEulerAngles({c.startPitch, 30, 0});
    auto& m = o.addComponent<MouseControlVR>();
    // mouse axis × 100 × 0.1 s: a motion of 1 turns 10 degrees.
    if (c.held) script->press(Key::Mouse0, 2, 2);
    script->mouseMove(2, 0, c.mouseY);
    // Frames 0 to 2 run, so the motion queued for frame 2 falls in the last of them and nothing
    // can follow it.
    e.frames(3, 0.1);
    EXPECT_NEAR(m.rotX, c.pitch, 1e-3) << c.name;
    EXPECT_NEAR(m.rotY, 30, 1e-3);
    const float reported = signedAngle(o.transform().eulerAngles().x);
    // With the button held, the object has to agree with rotX; with it up, the object must keep
    // the pitch it was given.
    EXPECT_NEAR(reported, c.held ? c.pitch : signedAngle(c.startPitch), 1e-2);
}

// Upward motion lowers the pitch, and the result is clamped to 80 either way: 70 + 3 x 10 = 100 is
// held at 80, and -70 - 3 x 10 = -100 at -80.
INSTANTIATE_TEST_SUITE_P(, MouseControl,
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
    // The upper end belongs to the range: 180 stays 180, and 540 - 360 gives 180 too, not -180.
    EXPECT_FLOAT_EQ(signedAngle(180), 180);
    EXPECT_FLOAT_EQ(signedAngle(540), 180);
    EXPECT_FLOAT_EQ(signedAngle(-190), 170);
}

// ---- HideRig -------------------------------------------------------------------------

TEST(HideRig, MovesTheUnwrapTreeToLayer10AndAddsItToTheCameraForItsFrames) {
    for (int iterations : {0, 3}) {
        test::CaptureScene s{VRCaptureList::AnimationCapture};
        registerPlaybackTypes(s.e->types());
        // Far more frames than the six run here, so the capture and its rig still exist when they
        // are inspected.
        s.vr->NumberOfFramesToRender = 100;
        auto& h = s.camera->addComponent<HideRig>();
        h.iterations = iterations;
        s.frames(6);
        // Six frames ran, so a count equal to iterations shows that HideRig stops by itself after
        // 3, or never begins with 0.
        EXPECT_EQ(h.i, iterations);
        if (iterations == 0) {
            for (SceneObject* o : s.e->scene().allObjects())
                if (o->name() == "360Unwrapped") {
                    // Layer 11 is where the capture puts its unwrap objects, so finding them there
                    // means that nothing moved them.
                    EXPECT_EQ(o->layer(), 11) << "iterations 0 does nothing";
                }
            continue;
        }
        // The rig leaves the main camera every layer but the unwrap layer 11; layer 10
        // is in it, and stays.
        EXPECT_EQ(s.cam->cullingMask, ~(1 << 11));
        ASSERT_TRUE(s.vr->renderPanorama);
        EXPECT_EQ(h.rigObjects.front(), s.vr->renderPanorama.get());
        // The list begins with the root of the unwrap tree; further entries show that its
        // descendants were gathered as well and not the root alone.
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
        // Without this count the loop above would also pass if it had met no copy at all.
        EXPECT_GT(copies, 0);
        EXPECT_TRUE(s.e.errors().empty()) << s.e.errors().front();
    }
}

// ---- The others ----------------------------------------------------------------------

TEST_F(Utilities, DelayActivatesItsObjectOnceAfterTenSecondsOfGameTime) {
    auto& target = e->createObject("Later");
    target.setActive(false);
    auto& d = e->createObject("Timer").addComponent<Delay>();
    // The timer sits on an object of its own, because the target is inactive until the delay is
    // over.
    d.Object = target.handle();
    // Fixes game time at 0.1 s per frame, whatever the real speed of the test. The first frame is
    // at 0 s, so the 99th is at 9.8 s and the 101st at 10.0 s.
    e->time().setCaptureFramerate(10);
    e.frames(99);
    EXPECT_FALSE(target.activeSelf()) << "at 9.8 s";
    e.frames(2);
    EXPECT_TRUE(target.activeSelf());
    target.setActive(false);
    // Another 20 s, twice the delay, so a timer that repeated would have switched the object on
    // again.
    e.frames(200);
    EXPECT_FALSE(target.activeSelf()) << "activated a second time";
}

TEST_F(Utilities, CameraCutSequencesFollowsTheNewMainCameraAfterACut) {
    auto& a = e->createObject("A");
    a.setTag("MainCamera");
    auto& camA = a.addComponent<Camera>();
    a.transform().setPosition({1, 2, 3});
    auto& b = e->createObject("B");
    // Both objects carry the MainCamera tag, so which one counts as the main camera depends on
    // which Camera is enabled; A is expected while both are.
    b.setTag("MainCamera");
    b.addComponent<Camera>();
    b.transform().setPosition({-4, 0, 9});
    b.transform().setEulerAngles({0, 90, 0});
    auto& follower = e->createObject("Follower");
    auto& cut = follower.addComponent<CameraCutSequences>();
    e.frames(1);
    EXPECT_EQ(cut.camGobject.get(), &a);
    EXPECT_EQ(follower.transform().position(), Vec3(1, 2, 3));
    // Only the component is disabled; object A stays active and tagged, so the follower has to
    // notice the change of camera rather than the loss of an object.
    camA.enabled = false;  // the cut
    e.frames(1);
    EXPECT_EQ(cut.camGobject.get(), &b);
    EXPECT_NEAR(glm::distance(follower.transform().position(), Vec3(-4, 0, 9)), 0, 1e-5);
    EXPECT_NEAR(follower.transform().eulerAngles().y, 90, 1e-3);
}

TEST_F(Utilities, StereoPanoramaFollowsThePositionOnly) {
    auto& eye = e->createObject("Eye");
    auto& sphere = e->createObject("Sphere");
    // The eye is not rotated or scaled, so a follower that copied the whole transform would turn
    // this 45 into 0 and the scale of 5 into 1.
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
    // Set before the first frame runs, since the value is applied when the component starts.
    e->createObject("Q").addComponent<XRQuality>().number = 1.5f;
    e.frames(1);
    EXPECT_FLOAT_EQ(e->headset().eyeTextureResolutionScale(), 1.5f);
}

TEST_F(Utilities, VRBuilderScriptBuildsACopyAtTheSpawnPoint) {
    auto& parent = e->createObject("Parent");
    parent.transform().setPosition({0, 5, 0});
    auto& original = e->createObject("Crate", &parent);
    // The original is turned by 30 degrees and hangs under a parent at height 5. A copy at exactly
    // (3, 0, 1) without rotation shows that neither carries over.
    original.transform().setLocalEulerAngles({0, 30, 0});
    auto& b = e->createObject("Builder").addComponent<VRBuilderScript>();
    b.obj = original.handle();
    b.spawnPoint = {3, 0, 1};
    e.frames(1);
    // The operation is looked up by its registered name, so this covers the registration as well
    // as the method. Two calls must give two copies.
    e->types().find("VRBuilderScript")->operations.at("BuildObject")(b);
    e->types().find("VRBuilderScript")->operations.at("BuildObject")(b);
    int copies = 0;
    // Only root objects are searched: the original is a child of Parent and is not counted, while
    // the copies have no parent.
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
    // Created detached so that the layer list is complete before attach, where the compositor
    // first works on it.
    auto comp = e->types().create<VRCompositor>();
    std::vector<Camera*> layers;
    for (const char* name : {"Back", "Front"}) {
        auto& l = e->createObject(name).addComponent<Camera>();
        l.enabled = false;  // drawn by the compositor only
        comp->cameraLayers.push_back(l.object().componentHandle<Camera>());
        layers.push_back(&l);
    }
    o.attach(comp);
    // No frame has run yet, so the field of view of 100 must have been set while attaching.
    for (Camera* l : layers) EXPECT_FLOAT_EQ(l->fieldOfView, 100);
    // Drops whatever was recorded earlier, so that entries 0 and 1 are the first renders of the
    // next frame.
    e.fake->renders.clear();
    e.frames(1);
    for (Camera* l : layers) EXPECT_EQ(l->targetTexture, own.targetTexture);
    // At least two, because the compositor's own camera may be recorded as well; the layers must
    // come first, in list order.
    ASSERT_GE(e.fake->renders.size(), 2u);
    EXPECT_EQ(e.fake->renders[0], layers[0]);
    EXPECT_EQ(e.fake->renders[1], layers[1]);
}

// ---- From a scene file ----------------------------------------------------------------

// Each utility as a scene file gives it: its fields and references read from the file,
// then doing its work in the frames that follow.
struct FileCase {
    const char* name;
    // Pasted as it stands between the opening text and the closing brace that LoadsAndWorks
    // writes, so it must be a complete JSON array.
    const char* objects;  // the scene file's "objects" array
    // Runs after the scene is loaded and before any frame, so each case chooses its own time step
    // and number of frames.
    std::function<void(Utilities&)> check;
};
HALOCAST_PRINT_AS_NAME(FileCase)

struct FromFile : Utilities, ::testing::WithParamInterface<FileCase> {
    // The HideRig case starts a real capture, which needs the resource folder; the other cases
    // just share the setup.
    FromFile() : Utilities(std::filesystem::path(HALOCAST_SOURCE_DIR) / "resources") {}
};

TEST_P(FromFile, LoadsAndWorks) {
    const auto file = e.dir / "utility.json";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the file is read below.
    std::ofstream(file) << R"({"name": "Utility", "objects": )" << GetParam().objects << "}";
    e->loadScene(loadSceneFile(*e, file));
    GetParam().check(*this);
    // Looked at last, so errors from loading and from the frames of the check both count. It runs
    // even if an ASSERT in the check fails, as that only leaves the lambda.
    EXPECT_TRUE(e.errors().empty()) << e.errors().front();
}

INSTANTIATE_TEST_SUITE_P(
    , FromFile,
    ::testing::Values(FileCase{"AmbsionicsFilter", R"([{"name": "Mic", "components": [{"type": "AmbsionicsFilter"}]}])",
                               [](Utilities& u) {
                                   auto* f = u.e->scene().find("Mic")->getComponent<AmbsionicsFilter>();
                                   ASSERT_NE(f, nullptr);
                                   // The capsule group (0, 1, 0, 0) becomes (0.5, -0.5, -0.5, 0.5).
                                   std::vector<float> group{0, 1, 0, 0};
                                   // Called directly with one group, so no audio has to play and
                                   // no frame has to run.
                                   f->onAudioFilter(group, 4);
                                   EXPECT_EQ(group, (std::vector<float>{0.5f, -0.5f, -0.5f, 0.5f}));
                               }},
                      FileCase{"VRCompositor",
                               R"([{"name": "Compositor", "components": [{"type": "Camera"},
                                                          {"type": "VRCompositor", "cameraLayers": ["Back", "Front"]}]},
                     {"name": "Back", "components": [{"type": "Camera", "enabled": false, "fieldOfView": 40}]},
                     {"name": "Front", "components": [{"type": "Camera", "enabled": false, "fieldOfView": 40}]}])",
                               [](Utilities& u) {
                                   Scene& scene = u.e->scene();
                                   Camera* own = scene.find("Compositor")->getComponent<Camera>();
                                   // The scene text gives no target, so it is set here, before the
                                   // frame in which the compositor passes it on to its layers.
                                   own->targetTexture = std::make_shared<RenderTexture>(8, 8);
                                   Camera* back = scene.find("Back")->getComponent<Camera>();
                                   Camera* front = scene.find("Front")->getComponent<Camera>();
                                   // The file says 40, so 100 shows that the compositor overrides
                                   // the loaded value, before any frame. Its layers come later in
                                   // the file than the compositor, so references to later objects
                                   // must resolve too.
                                   EXPECT_FLOAT_EQ(back->fieldOfView, 100);
                                   EXPECT_FLOAT_EQ(front->fieldOfView, 100);
                                   u.e.fake->renders.clear();
                                   u.e.frames(1);
                                   ASSERT_GE(u.e.fake->renders.size(), 2u);
                                   EXPECT_EQ(u.e.fake->renders[0], back);
                                   EXPECT_EQ(u.e.fake->renders[1], front);
                                   EXPECT_EQ(front->targetTexture, own->targetTexture);
                               }},
                      FileCase{"CameraCutSequences",
                               R"([{"name": "Main Camera", "tag": "MainCamera", "transform": {"position": [1, 2, 3]},
                      "components": [{"type": "Camera"}]},
                     {"name": "Follower", "components": [{"type": "CameraCutSequences"}]}])",
                               [](Utilities& u) {
                                   u.e.frames(1);
                                   EXPECT_EQ(u.e->scene().find("Follower")->transform().position(), Vec3(1, 2, 3));
                               }},
                      FileCase{"Delay",
                               R"([{"name": "Later", "active": false},
                     {"name": "Timer", "components": [{"type": "Delay", "Object": "Later"}]}])",
                               [](Utilities& u) {
                                   u.e->time().setCaptureFramerate(10);
                                   u.e.frames(99);
                                   // The object starts inactive in the file, so both the reference
                                   // in Delay and this lookup must reach inactive objects.
                                   EXPECT_FALSE(u.e->scene().find("Later")->activeSelf()) << "at 9.8 s";
                                   u.e.frames(2);
                                   EXPECT_TRUE(u.e->scene().find("Later")->activeSelf());
                               }},
                      FileCase{"HideRig",
                               R"([{"name": "Main Camera", "tag": "MainCamera", "components": [
                       {"type": "Camera"},
                       {"type": "VRCapture", "captureType": "HalocastRT", "resolution": 64, "resolutionH": 32,
                        "renderQuality": 1},
                       {"type": "HideRig", "iterations": 2}]}])",
                               [](Utilities& u) {
                                   // Twice the iterations asked for, so the count of 2 below is a
                                   // stop and not merely the number of frames run.
                                   u.e.frames(4);
                                   SceneObject* cam = u.e->scene().find("Main Camera");
                                   EXPECT_EQ(cam->getComponent<HideRig>()->i, 2);
                                   EXPECT_TRUE(cam->getComponent<Camera>()->rendersLayer(10));
                                   ASSERT_TRUE(cam->getComponent<VRCapture>()->renderPanorama);
                                   // The unwrap root starts on layer 11, so 10 shows that HideRig,
                                   // loaded beside the capture, found and moved it.
                                   EXPECT_EQ(cam->getComponent<VRCapture>()->renderPanorama->layer(), 10);
                               }},
                      FileCase{"MouseControlVR",
                               R"([{"name": "Head", "components": [{"type": "MouseControlVR", "mouseSensitivity": 50,
                                                     "clampAngle": 20}]}])",
                               [](Utilities& u) {
                                   // Axes x 50 x 0.1 s: (1, -5) turns 5 degrees right and 25 up, held at 20.
                                   u.script->press(Key::Mouse0, 2, 2);
                                   u.script->mouseMove(2, 1, -5);
                                   u.e.frames(3, 0.1);
                                   auto* m = u.e->scene().find("Head")->getComponent<MouseControlVR>();
                                   EXPECT_NEAR(m->rotY, 5, 1e-3);
                                   EXPECT_NEAR(m->rotX, 20, 1e-3);
                               }},
                      FileCase{"StereoPanorama",
                               R"([{"name": "Eye", "transform": {"position": [2, 1, -3]}},
                     {"name": "Sphere", "components": [{"type": "StereoPanorama", "eyeCamera": "Eye"}]}])",
                               [](Utilities& u) {
                                   u.e.frames(1);
                                   EXPECT_EQ(u.e->scene().find("Sphere")->transform().position(), Vec3(2, 1, -3));
                               }},
                      FileCase{"XRQuality", R"([{"name": "Q", "components": [{"type": "XRQuality", "number": 1.5}]}])",
                               [](Utilities& u) {
                                   u.e.frames(1);
                                   EXPECT_FLOAT_EQ(u.e->headset().eyeTextureResolutionScale(), 1.5f);
                               }},
                      FileCase{"VRBuilderScript",
                               R"([{"name": "Crate"},
                     {"name": "Builder", "components": [{"type": "VRBuilderScript", "obj": "Crate",
                                                        "spawnPoint": [3, 0, 1]}]}])",
                               [](Utilities& u) {
                                   u.e.frames(1);
                                   // Fetched by type name as a plain Component, which is the form
                                   // in which a registered operation takes its object.
                                   Component* b = u.e->scene().find("Builder")->getComponent("VRBuilderScript");
                                   u.e->types().find("VRBuilderScript")->operations.at("BuildObject")(*b);
                                   int copies = 0;
                                   // Here the original Crate is a root object as well, so the name
                                   // alone would count it; the spawn position tells the copy
                                   // apart.
                                   for (auto& root : u.e->scene().roots())
                                       if (root->name() == "Crate" && root->transform().position() == Vec3(3, 0, 1))
                                           ++copies;
                                   EXPECT_EQ(copies, 1);
                               }}),
    [](const auto& i) { return std::string(i.param.name); });

TEST(HalocastAttribute, MarksTheCaptureFieldsThatCarryIt) {
    test::TestEngine e;
    registerCaptureTypes(e->types());
    const TypeInfo* t = e->types().find("VRCapture");
    for (auto& f : t->fields) {
        const bool marked = !f.attributes.empty() && f.attributes[0] == "HalocastAttribute";
        // Compares both ways: these two fields must have the attribute first in their list, and a
        // field with another name must not.
        EXPECT_EQ(marked, f.name == "sequenceLength" || f.name == "RenderInfo") << f.name;
    }
}

}  // namespace
