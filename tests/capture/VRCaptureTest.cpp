// VRCapture's record and driver: defaults and field table, the output folder rule, the
// still-capture cycle, the Escape abort, the player preference and the run state.

#include "capture/CaptureMode.h"
#include "capture/CaptureScene.h"
#include "capture/SuppliedModes.h"
#include "capture/VRCapture.h"
#include "platform/assets/ResourceStore.h"
#include "platform/gpu/Material.h"
#include "platform/gpu/Texture2D.h"
#include "platform/loop/Engine.h"
#include "platform/os/Preferences.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>

using namespace halocast;
using test::CaptureScene;

namespace {

// ---- Record --------------------------------------------------------------------------

struct DefaultCase {
    const char* name;
    // A Json value lets one table hold strings, numbers and booleans. Enumerations are listed by
    // enumerator name, because that is what the field's getter reports for them.
    Json value;  // as the field table reports it
};
HALOCAST_PRINT_AS_NAME(DefaultCase)

class Defaults : public ::testing::TestWithParam<DefaultCase> {};

// Looks the field up by the case's name and reads it from a component that was just added. No
// frame is run, so the start hook has not touched the record yet: depthBufferSize is expected to
// be 0 here, while a started capture with depth on holds 24.
TEST_P(Defaults, NewComponentHasTheDocumentedDefault) {
    test::TestEngine e;
    registerCaptureTypes(e->types());
    auto& o = e->createObject("Main Camera");
    auto& vr = o.addComponent<VRCapture>();
    const FieldDef* f = vr.type().field(GetParam().name);
    // A name missing from the table has to end the test here, since the next line dereferences the
    // pointer.
    ASSERT_NE(f, nullptr) << GetParam().name << " is not in the field table";
    EXPECT_EQ(f->get(vr), GetParam().value);
}

// The table pins the defaults exactly, down to RenderInfo being one blank and not an empty string.
// The last argument names each test after its field, and gtest wants these names unique, so a
// field can be listed only once.
INSTANTIATE_TEST_SUITE_P(
    VRCapture, Defaults,
    ::testing::Values(
        DefaultCase{"captureType", "AnimationCapture"}, DefaultCase{"panoramaType", "EquidistantMono"},
        DefaultCase{"captureAngle", "_360"}, DefaultCase{"ImageFormatType", "JPG"}, DefaultCase{"captureKey", "Space"},
        DefaultCase{"FPS", 25}, DefaultCase{"NumberOfFramesToRender", 100}, DefaultCase{"renderFromFrame", 1},
        DefaultCase{"resolution", 2048}, DefaultCase{"resolutionH", 2048}, DefaultCase{"renderQuality", 16},
        DefaultCase{"hQ", false}, DefaultCase{"steps", 10}, DefaultCase{"smoothing", 1.0},
        DefaultCase{"useAlpha", false}, DefaultCase{"depth", true}, DefaultCase{"IPDistance", 0.066},
        DefaultCase{"EnvironmentDistance", 2.0}, DefaultCase{"alignPanoramaWithHorizont", true},
        DefaultCase{"disableTracking", true}, DefaultCase{"Folder", "VR_Sequence"}, DefaultCase{"customPath", false},
        DefaultCase{"customPathFolder", "C:/"}, DefaultCase{"_prefix", "img"}, DefaultCase{"jpgQuality", 100},
        DefaultCase{"openDestinationFolder", true}, DefaultCase{"encodeToMp4", true}, DefaultCase{"Mp4Bitrate", 20000},
        DefaultCase{"mailme", false}, DefaultCase{"_pass", ""}, DefaultCase{"captureAudio", false},
        DefaultCase{"volume", 1.0}, DefaultCase{"mute", true}, DefaultCase{"ambisonics", false},
        DefaultCase{"recordRT", false}, DefaultCase{"videoLenght", 1}, DefaultCase{"playPanorama", false},
        DefaultCase{"fullPath", ""}, DefaultCase{"StartFrame", 0}, DefaultCase{"step", 0},
        DefaultCase{"sequenceLength", ""}, DefaultCase{"RenderInfo", " "}, DefaultCase{"formatString", ""},
        DefaultCase{"restoreFOV", 0.0}, DefaultCase{"depthBufferSize", 0}, DefaultCase{"achannels", 0},
        DefaultCase{"ambisonicsSupportTest", false}, DefaultCase{"bufferSize", 0}, DefaultCase{"numBuffers", 0},
        DefaultCase{"recOutput", false}),
    [](const auto& info) { return std::string(info.param.name); });

// Checks the secret flag both ways, set for _pass and clear for _mailto, so a table that marked
// every field would fail as well. The rest covers the kinds of reference and how enumeration
// fields are written.
TEST(VRCaptureRecord, FieldTableKeepsTheSecretHiddenAndNamesEveryReference) {
    test::TestEngine e;
    registerCaptureTypes(e->types());
    const TypeInfo* t = e->types().find("VRCapture");
    ASSERT_NE(t, nullptr);
    ASSERT_NE(t->field("_pass"), nullptr);
    EXPECT_TRUE(t->field("_pass")->secret);
    EXPECT_FALSE(t->field("_mailto")->secret);
    // The placeholder addresses are addresses.
    auto& vr = e->createObject("c").addComponent<VRCapture>();
    // Only the form is checked: an '@' with a dot somewhere after it. Without an '@' the inner
    // find returns npos, the outer search then starts past the end, and both expectations fail.
    for (const char* f : {"_mailto", "_mailfrom"}) {
        const std::string v = t->field(f)->get(vr);
        EXPECT_NE(v.find('@'), std::string::npos) << f;
        EXPECT_NE(v.find('.', v.find('@')), std::string::npos) << f;
    }
    EXPECT_EQ(t->field("renderPanorama")->kind, FieldKind::ObjectRef);
    // These are the sixteen face cameras of the record. Each has to name Camera as its target
    // type, not just be some object reference.
    for (const char* c : {"camLL", "camRL", "camTL", "camBL", "camFL", "camDL", "camLR", "camRR", "camTR", "camBR",
                          "camFR", "camDR", "camTLX", "camTRX", "camDLX", "camDRX"}) {
        ASSERT_NE(t->field(c), nullptr) << c;
        EXPECT_EQ(t->field(c)->refTypeName, "Camera") << c;
    }
    // Enumerations read by number as well as by name.
    t->field("panoramaType")->set(vr, 1);
    EXPECT_EQ(vr.panoramaType, VRModeList::EquidistantStereoSBS);
    t->field("ImageFormatType")->set(vr, "EXR_HDRI");
    EXPECT_EQ(vr.ImageFormatType, VRFormatList::EXR_HDRI);
    // The numbers matter because a field can be set by number, as panoramaType was with 1 above.
    // Reordering the enumerators would silently give such a value another meaning, so one number
    // of each enumeration is pinned.
    EXPECT_EQ(int(VRCaptureList::HalocastRT), 2);
    EXPECT_EQ(int(VRCaptureAngle::_180), 1);
    EXPECT_EQ(int(VRFormatList::Direct), 3);
    EXPECT_EQ(int(VRModeList::VideoCapture), 3);
}

// ---- Output folder -------------------------------------------------------------------

struct FolderCase {
    const char* name;
    bool custom;
    const char* parent;
    const char* folder;
    // Only the end is compared because a relative result is completed with the current folder,
    // which differs from one run to the next.
    const char* tail;  // what the absolute result ends in
};
HALOCAST_PRINT_AS_NAME(FolderCase)

class OutputFolder : public ::testing::TestWithParam<FolderCase> {};

TEST_P(OutputFolder, IsAbsoluteAndEndsInASeparator) {
    const auto& c = GetParam();
    const std::string p = outputFolder(c.custom, c.parent, c.folder);
    EXPECT_TRUE(std::filesystem::path(p).is_absolute()) << p;
    // The length has to be checked first: with a result shorter than the tail, the unsigned
    // subtraction below would wrap around and substr would throw instead of giving a readable
    // failure.
    ASSERT_GE(p.size(), std::string(c.tail).size());
    EXPECT_EQ(p.substr(p.size() - std::string(c.tail).size()), c.tail) << p;
}

// "C:/" has no root on a POSIX system, so it counts as a relative path and ends up below the
// current folder, which is why its tail starts with a slash. WorkingFolder shows that the parent
// is ignored when the custom switch is off, and BlanksAndQuotes that special characters pass
// through unescaped.
INSTANTIATE_TEST_SUITE_P(
    VRCapture, OutputFolder,
    ::testing::Values(
        // No separator is inserted after the custom parent.
        FolderCase{"CustomWithoutSeparatorGlues", true, "D:/renders", "VR_Sequence", "D:/rendersVR_Sequence/"},
        FolderCase{"CustomAbsoluteKeptAsItIs", true, "/srv/renders/", "shot 1", "/srv/renders/shot 1/"},
        FolderCase{"DefaultCustomParent", true, "C:/", "VR_Sequence", "/C:/VR_Sequence/"},
        FolderCase{"WorkingFolder", false, "ignored/", "VR_Sequence", "/VR_Sequence/"},
        FolderCase{"BlanksAndQuotes", false, "", "my \"take\"; 2", "/my \"take\"; 2/"}),
    [](const auto& info) { return std::string(info.param.name); });

// fullPath is empty in a new component, so one frame has to run before it can be compared. The
// expected value is built from the process's current folder, with the closing separator added by
// hand.
TEST(VRCaptureStart, WorkingFolderRuleResolvesAgainstTheCurrentFolder) {
    CaptureScene s;
    s.vr->customPath = false;
    s.frames(1);
    EXPECT_EQ(s.vr->fullPath, (std::filesystem::current_path() / "out").string() + "/");
}

// ---- Start hook ----------------------------------------------------------------------

TEST(VRCaptureStart, HighQualityIsClearedForOneEyeAndKeptForStereo) {
    // The flag is set after the scene is built and before its first frame, since the start hook is
    // what decides whether to keep it. The two scenes differ only in panorama type.
    CaptureScene mono(VRCaptureList::StillImage, VRModeList::EquidistantMono);
    mono.vr->hQ = true;
    mono.frames(1);
    EXPECT_FALSE(mono.vr->hQ);
    CaptureScene stereo(VRCaptureList::StillImage, VRModeList::EquidistantStereo);
    stereo.vr->hQ = true;
    stereo.frames(1);
    EXPECT_TRUE(stereo.vr->hQ);
}

TEST(VRCaptureStart, SwitchesOfTheStartHook) {
    CaptureScene s;
    s.vr->enabled = false;  // starts only once enabled, in frame 2
    s.frames(2);
    s.vr->enabled = true;
    s.frames(1);
    // The first two frames are numbers 0 and 1, so the component starts in frame 2. frameIndex
    // counts from that start: with the counter at 3 it gives 3 - 2 = 1.
    EXPECT_EQ(s.vr->StartFrame, 2);
    EXPECT_EQ(s.vr->frameIndex(), 1);  // the frame counter has moved on to 3
    EXPECT_EQ(s.cam->stereoTargetEye, StereoTargetEye::None);
    EXPECT_EQ(s.vr->depthBufferSize, 24);

    // The same hook with both switches off: the camera keeps rendering for both eyes and the depth
    // buffer size stays at its default of 0.
    CaptureScene keep;
    keep.vr->disableTracking = false;
    keep.vr->depth = false;
    keep.frames(1);
    EXPECT_EQ(keep.cam->stereoTargetEye, StereoTargetEye::Both);
    EXPECT_EQ(keep.vr->depthBufferSize, 0);
}

// The start hook overrides the stored playPanorama flag from the preference. The key press in
// frame 2 then proves that the still mode is really running, not merely that the flag was cleared.
TEST(VRCaptureStart, PlayerPreferenceAtZeroMeansCapture) {
    CaptureScene s;
    s.vr->playPanorama = true;  // stored with the scene, but the preference says capture
    s.press(Key::Space, 2);
    s.frames(6);
    EXPECT_FALSE(s.vr->playPanorama);
    EXPECT_EQ(s.count("Panorama Captured"), 1u);
}

// The player mode comes from a folder above capture/, through the table of the engine's
// own type registry: an engine whose registration supplied none captures nothing and
// says so, whatever another engine of the same process was given.
TEST(VRCaptureStart, PlayerModeComesFromTheEnginesOwnRegistry) {
    // A minimal player mode that counts its starts and reports Endless, a state the test can tell
    // apart from the Failed expected of the scene without a player.
    struct Player final : CaptureMode {
        int* starts;
        Player(VRCapture& c, int* s) : CaptureMode(c), starts(s) {}
        void start() override { ++*starts; }
        RunState runState() const override { return RunState::Endless; }
        void report(CaptureReport&) const override {}
    };
    // Declared before the scenes on purpose: locals are destroyed in reverse order, so the counter
    // outlives the modes that hold a pointer to it.
    int starts = 0;
    CaptureScene supplied, bare;
    // Supplied after the capture was made: its start hook still finds it.
    ASSERT_NE(suppliedModes(supplied.e->types()), nullptr);
    suppliedModes(supplied.e->types())->player = [&starts](VRCapture& c) {
        return std::make_unique<Player>(c, &starts);
    };
    // Both scenes go through identical steps. The supplied factory is the only difference, so any
    // difference in outcome comes from the registry of the scene's own engine.
    for (CaptureScene* s : {&supplied, &bare}) {
        s->vr->playPanorama = true;
        s->e->prefs().setInt("VRPlayer", 1);
        s->press(Key::Space, 1);
        s->frames(4);
    }
    // One start in total, although two scenes ran four frames each: the player starts once, and
    // the scene without a factory never reaches it.
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(supplied.vr->runState(), RunState::Endless);
    EXPECT_TRUE(supplied.e.errors().empty()) << supplied.e.errors().front();

    const auto errors = bare.e.errors();
    // Exactly one message is wanted over four frames, so a missing player must not be reported
    // again in every frame. The assertion also guards the indexing below.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("no player mode"), std::string::npos) << errors[0];
    EXPECT_EQ(bare.vr->runState(), RunState::Failed);
    EXPECT_EQ(bare.vr->report().outcome, CaptureReport::Outcome::NotStarted);
    // Neither captured: no rig, no still for the key press, no file.
    for (CaptureScene* s : {&supplied, &bare}) {
        EXPECT_FALSE(s->vr->rig);
        EXPECT_EQ(s->count("Panorama Captured"), 0u);
        EXPECT_TRUE(s->files().empty());
    }
}

TEST(VRCaptureDestroy, ResetsThePlayerPreference) {
    CaptureScene s;
    s.e->prefs().setInt("VRPlayer", 1);
    s.frames(1);
    s.e->destroy(s.camera);
    s.frames(1);
    // The fallback of -1 separates a preference that was written back as 0 from one that was
    // merely removed.
    EXPECT_EQ(s.e->prefs().getInt("VRPlayer", -1), 0);
}

TEST(VRCaptureDestroy, TakesWhatTheCaptureBuiltWithIt) {
    CaptureScene s(VRCaptureList::HalocastRT, VRModeList::EquidistantStereo);
    s.frames(2);
    ASSERT_TRUE(s.vr->renderPanorama);
    SceneObject* unwrap = s.vr->renderPanorama.get();
    ASSERT_EQ(unwrap->parent(), nullptr);        // a root of its own, not under the camera
    const auto keep = s.vr->shared_from_this();  // its pool outlives the removal
    // This is a reference into the component's own pool, so it is valid only while keep holds the
    // component. The count of 16 below matches one texture for each face camera of a stereo rig.
    auto& pool = s.vr->texturePool();
    EXPECT_EQ(pool.inUseCount(), 16u);
    s.e->destroy(s.vr);  // the component alone; the camera stays
    s.frames(1);
    // The object is looked up by name again, because the raw pointer taken above may no longer
    // point to a living object.
    EXPECT_EQ(s.e->scene().findByName("360UnwrappedRT2"), nullptr);
    EXPECT_EQ(s.camera->find("Rig"), nullptr);
    EXPECT_EQ(pool.inUseCount(), 0u);
    EXPECT_TRUE(s.e.errors().empty()) << s.e.errors().front();
}

// ---- Still-capture cycle -------------------------------------------------------------

TEST(VRCaptureStill, ThreePressesInThreeFramesGiveOneStill) {
    CaptureScene s;
    s.fakeMetadataTool();
    // The press in frame 5 starts the cycle. Those in frames 6 and 7 arrive while it is still
    // running and must be dropped, not queued; the three extra frames at the end would reveal a
    // second still.
    s.press(Key::Space, 5), s.press(Key::Space, 6), s.press(Key::Space, 7);
    s.frames(5);
    EXPECT_EQ(s.vr->step, 0);
    s.frames(1);  // frame 5: prepare
    EXPECT_EQ(s.vr->step, 2);
    EXPECT_TRUE(s.vr->rig);
    // The clock is locked to FPS, 25 by default, only between preparation and capture. The capture
    // step sets it back to 0, so waiting for the file does not hold the game at the capture rate.
    EXPECT_EQ(s.e->time().captureFramerate(), 25);
    s.frames(1);  // frame 6: capture
    EXPECT_EQ(s.vr->step, 3);
    EXPECT_EQ(s.e->time().captureFramerate(), 0);
    EXPECT_TRUE(s.files().empty());  // written in the next frame's routine pass
    s.frames(1);                     // frame 7: clean-up and tag
    EXPECT_EQ(s.vr->step, 0);
    EXPECT_FALSE(s.vr->waitRenderFinish);
    s.frames(3);
    EXPECT_EQ(s.count("Panorama Captured"), 1u);
    ASSERT_EQ(s.files().size(), 1u);
    // Comparing rfind at position 0 with 0 tests for a prefix, so the test fixes the number in the
    // name and leaves the rest open.
    EXPECT_EQ(s.files()[0].rfind("img00005", 0), 0u) << s.files()[0];  // frame index 6, number 5
    EXPECT_TRUE(s.e.errors().empty()) << s.e.errors().front();
}

TEST(VRCaptureStill, AStillTakenBeforeTheFrameWindowWritesNoFileButCompletesTheCycle) {
    CaptureScene s;
    s.fakeMetadataTool();
    s.press(Key::Space, 0);  // captured at frame index 1 <= renderFromFrame
    // Four frames are enough for the whole cycle: prepare in frame 0, capture in 1, clean up in 2.
    // The message still appears because it marks the cycle and not a written file.
    s.frames(4);
    EXPECT_EQ(s.count("Panorama Captured"), 1u);
    EXPECT_TRUE(s.files().empty());
    EXPECT_EQ(s.vr->step, 0);
    // No file, so nothing to tag: the metadata run does not start (the stand-in tool
    // would have logged its arguments).
    bool tagged = false;
    for (auto& l : s.e->log().lines()) tagged |= l.text.find("-overwrite_original") != std::string::npos;
    EXPECT_FALSE(tagged);
    EXPECT_TRUE(s.e.errors().empty()) << s.e.errors().front();
}

TEST(VRCaptureStill, TwoStillsGetTwoNames) {
    CaptureScene s;
    s.fakeMetadataTool();
    // A cycle takes three frames, here 3 to 5, so the second press in frame 9 finds the component
    // idle and starts a cycle of its own.
    s.press(Key::Space, 3), s.press(Key::Space, 9);
    s.frames(14);
    const auto f = s.files();
    ASSERT_EQ(f.size(), 2u);
    EXPECT_NE(f[0], f[1]);
    for (auto& name : f) EXPECT_NE(name.find("Screenshot.jpg"), std::string::npos) << name;
}

TEST(VRCaptureStill, LeavesNoObjectOrTextureBehind) {
    CaptureScene s(VRCaptureList::StillImage, VRModeList::EquidistantStereo);
    s.fakeMetadataTool();
    s.vr->hQ = true;
    s.press(Key::Space, 2);
    // Runs frames 0 and 1, so the list of names is taken just before frame 2 builds the rig. It is
    // the state the clean-up has to restore.
    s.frames(2);
    const auto before = s.objectNames();
    s.frames(1);  // prepare
    ASSERT_TRUE(s.vr->rig);
    // Preparation widens the main camera to 100 degrees. The check for 60 after the clean-up shows
    // that the original angle was saved and put back.
    EXPECT_FLOAT_EQ(s.cam->fieldOfView, 100.0f);
    // Weak pointers let the test watch the textures without keeping them alive; shared ones would
    // hide a leak by being owners themselves.
    std::vector<std::weak_ptr<Texture>> textures;
    for (auto* t : {&s.vr->llTex, &s.vr->rlTex, &s.vr->tlTex, &s.vr->blTex, &s.vr->flTex, &s.vr->dlTex, &s.vr->lrTex,
                    &s.vr->rrTex, &s.vr->trTex, &s.vr->brTex, &s.vr->frTex, &s.vr->drTex, &s.vr->tlxTex, &s.vr->trxTex,
                    &s.vr->dlxTex, &s.vr->drxTex}) {
        ASSERT_TRUE(*t);
        textures.push_back(*t);
    }
    textures.push_back(s.vr->screenShot);
    textures.push_back(s.vr->screenShotHQ);
    EXPECT_EQ(textures.size(), 18u);
    // The comparison is strict, so the rig must add more than its sixteen face objects. That keeps
    // the later comparison of names from passing on a rig that was never built.
    EXPECT_GT(s.objectNames().size(), before.size() + 16);
    s.frames(2);  // capture, clean up
    // An rt that is already empty gives a weak pointer that counts as expired, while one still
    // held by the component would fail the loop below.
    textures.push_back(s.vr->rt);
    EXPECT_EQ(s.vr->step, 0);
    EXPECT_EQ(s.objectNames(), before);
    for (std::size_t i = 0; i < textures.size(); ++i) EXPECT_TRUE(textures[i].expired()) << "texture " << i;
    EXPECT_EQ(s.vr->texturePool().inUseCount(), 0u);
    // Nothing may wait in the pool for reuse either: a still has to free its textures, not just
    // hand them back.
    EXPECT_EQ(s.vr->texturePool().freeCount(), 0u);
    EXPECT_FLOAT_EQ(s.cam->fieldOfView, 60.0f);
    EXPECT_EQ(s.e->mainCamera(), s.cam);
    EXPECT_TRUE(s.e.errors().empty()) << s.e.errors().front();
}

TEST(VRCaptureStill, EscapeDoesNothing) {
    CaptureScene s;
    s.fakeMetadataTool();
    // Escape is pressed both while idle, in frame 1, and in the middle of the cycle, in frame 4.
    // Neither may disable the component or cost the still its file.
    s.press(Key::Escape, 1), s.press(Key::Space, 3), s.press(Key::Escape, 4);
    s.frames(8);
    EXPECT_EQ(s.count("Render Aborted"), 0u);
    EXPECT_TRUE(s.vr->enabled);
    EXPECT_EQ(s.files().size(), 1u);
}

TEST(VRCaptureStill, AMetadataToolThatCannotStartIsOneLineAndTheCycleReturnsToIdle) {
    CaptureScene s;  // no tool in the data folder
    // The second press comes after the first cycle has ended, so it shows that a failed tool run
    // does not block later stills. Both image files are kept, only without their tags.
    s.press(Key::Space, 2), s.press(Key::Space, 6);
    s.frames(10);
    EXPECT_EQ(s.count("Panorama Captured"), 2u);
    EXPECT_EQ(s.e.errors().size(), 2u);  // one per still
    for (auto& err : s.e.errors()) EXPECT_NE(err.find("exiftool"), std::string::npos) << err;
    EXPECT_EQ(s.vr->step, 0);
    EXPECT_EQ(s.files().size(), 2u);
}

TEST(VRCaptureStill, AFailedPreparationReturnsToIdleInsteadOfRetrying) {
    CaptureScene s;
    // The folder goes to the front of the search order, so its 360Unwrapped is found instead of
    // the regular one. The object in it has a PanoramaCamera but no HalocastInterface, which makes
    // the preparation fail after it has begun.
    s.e.store->addDir(s.e.dir / "broken", /*first=*/true);
    std::filesystem::create_directories(s.e.dir / "broken");
    std::ofstream(s.e.dir / "broken/360Unwrapped.json")
        << R"({"objects": [{"name": "NoInterface", "children": [{"name": "PanoramaCamera"}]}]})";
    const auto before = s.objectNames();
    s.press(Key::Space, 2);
    // Frames 2 to 7 leave room for several attempts, so a single error proves that the failed step
    // is not repeated. The checks that follow cover what a preparation changes: step, wait flag,
    // frame rate, objects and field of view.
    s.frames(8);
    ASSERT_EQ(s.e.errors().size(), 1u);
    EXPECT_NE(s.e.errors()[0].find("HalocastInterface"), std::string::npos) << s.e.errors()[0];
    EXPECT_EQ(s.vr->step, 0);
    EXPECT_FALSE(s.vr->waitRenderFinish);
    EXPECT_EQ(s.e->time().captureFramerate(), 0);
    EXPECT_EQ(s.objectNames(), before);
    EXPECT_FLOAT_EQ(s.cam->fieldOfView, 60.0f);
}

// A still's faces are anti-aliased: its face cameras take their samples from the
// preference stillMsaaSamples (4 when unset, clamped to 1 .. 16), while a sequence's
// leave theirs to msaaSamples.
struct StillSamplesCase {
    const char* name;
    // The whole "name=value" text, in the form addOverride takes it.
    const char* preference;  // nullptr: not set
    int want;
};
HALOCAST_PRINT_AS_NAME(StillSamplesCase)

class StillSamples : public ::testing::TestWithParam<StillSamplesCase> {};

TEST_P(StillSamples, GoToEveryFaceCamera) {
    const auto& c = GetParam();
    CaptureScene s(VRCaptureList::StillImage, VRModeList::EquidistantStereo);
    s.fakeMetadataTool();
    if (c.preference) s.e->prefs().addOverride(c.preference);
    s.e->prefs().addOverride("msaaSamples=2");  // a sequence's setting, not a still's
    s.press(Key::Space, 2);
    // The run has to stop here: the clean-up in frame 4 would remove the cameras that the loop
    // inspects.
    s.frames(3);  // frame 2 builds the rig
    ASSERT_TRUE(s.vr->rig);
    int faces = 0;
    // Pointers to members allow one loop over all the camera slots. An empty slot is skipped, so
    // the count of 16 after the loop is what stops a missing camera from passing unnoticed.
    for (Handle<Camera> VRCapture::*slot :
         {&VRCapture::camLL, &VRCapture::camRL, &VRCapture::camTL, &VRCapture::camBL, &VRCapture::camFL,
          &VRCapture::camDL, &VRCapture::camLR, &VRCapture::camRR, &VRCapture::camTR, &VRCapture::camBR,
          &VRCapture::camFR, &VRCapture::camDR, &VRCapture::camTLX, &VRCapture::camTRX, &VRCapture::camDLX,
          &VRCapture::camDRX})
        if (Camera* face = (s.vr->*slot).get()) {
            EXPECT_EQ(face->msaaSamples, c.want) << face->object().path();
            ++faces;
        }
    EXPECT_EQ(faces, 16);
    EXPECT_EQ(s.cam->msaaSamples, 0) << "the main camera keeps following msaaSamples";
}

// The last two cases lie outside the range: 0 is raised to 1 and 64 is lowered to 16.
INSTANTIATE_TEST_SUITE_P(VRCaptureStill, StillSamples,
                         ::testing::Values(StillSamplesCase{"Default", nullptr, 4},
                                           StillSamplesCase{"TurnedOff", "stillMsaaSamples=1", 1},
                                           StillSamplesCase{"Eight", "stillMsaaSamples=8", 8},
                                           StillSamplesCase{"ZeroIsOne", "stillMsaaSamples=0", 1},
                                           StillSamplesCase{"AboveSixteen", "stillMsaaSamples=64", 16}),
                         [](const auto& info) { return std::string(info.param.name); });

// The faces are drawn for the frame whose panorama the still reads, and not again while
// the cycle takes the rig down.
TEST(VRCaptureStill, RendersEachFaceOnce) {
    CaptureScene s;
    s.fakeMetadataTool();
    // Counted as they render: the face cameras are gone once the rig is taken down.
    std::map<std::string, int> renders;
    // The filter keeps cameras that draw into a texture and sit on an object named "Main Camera",
    // apart from the main camera itself. As the faces share that name, they are counted by path.
    s.e.fake->onRender = [&](Camera& c) {
        if (&c != s.cam && c.targetTexture && c.object().name() == "Main Camera") ++renders[c.object().path()];
    };
    s.press(Key::Space, 2);
    s.frames(8);
    ASSERT_EQ(s.files().size(), 1u);
    int faces = 0;
    for (const auto& [path, n] : renders) {
        EXPECT_EQ(n, 1) << path;
        ++faces;
    }
    EXPECT_EQ(faces, 6);  // a mono 360-degree rig: L, R, T, B, F, D
}

TEST(VRCaptureAnimation, FacesFollowTheSequencePreference) {
    CaptureScene s(VRCaptureList::AnimationCapture);
    // An animation needs no key press: it builds its rig by itself within these frames. The value
    // 0 means that the camera follows msaaSamples, as the main camera does.
    s.frames(2);
    ASSERT_TRUE(s.vr->camFL);
    EXPECT_EQ(s.vr->camFL->msaaSamples, 0);
}

// ---- Animation: abort, levelling, run state -------------------------------------------

TEST(VRCaptureAnimation, EscapeAbortsTheCapture) {
    CaptureScene s(VRCaptureList::AnimationCapture);
    s.press(Key::Escape, 6);
    // Runs frames 0 to 5, which leaves the Escape of frame 6 for the next batch. The state before
    // the abort can so be checked first, and the number of files written by then is the base for
    // the count afterwards.
    s.frames(6);
    EXPECT_TRUE(s.vr->rig);
    EXPECT_EQ(s.e->time().captureFramerate(), 25);
    const std::size_t written = s.files().size();
    EXPECT_GT(written, 0u);
    s.frames(6);
    EXPECT_EQ(s.count("Render Aborted"), 1u);
    // The abort disables the component itself, so the remaining frames cannot begin a new capture.
    EXPECT_FALSE(s.vr->enabled);
    EXPECT_FALSE(s.vr->rig);
    EXPECT_FALSE(s.vr->renderPanorama);
    EXPECT_FALSE(s.vr->panoramaCam);
    EXPECT_EQ(s.e->time().captureFramerate(), 0);
    // The frames read back before the abort are still written by their routines: two
    // were in flight.
    EXPECT_EQ(s.files().size(), written + 2);
    EXPECT_TRUE(s.files(true).empty());
    EXPECT_EQ(s.vr->runState(), RunState::Finished);
    EXPECT_TRUE(s.e.errors().empty()) << s.e.errors().front();
}

TEST(VRCaptureAnimation, LevelsTheCameraKeepingItsHeading) {
    CaptureScene s(VRCaptureList::AnimationCapture);
    s.vr->NumberOfFramesToRender = 3;
    // All three angles differ from zero, so the test can tell levelling from a full reset: pitch
    // 20 and roll 10 must go to 0 while the heading of 135 stays.
    s.camera->transform().setEulerAngles({20, 135, 10});
    s.frames(1);
    const Vec3 a = s.camera->transform().eulerAngles();
    EXPECT_NEAR(a.x, 0, 1e-3);
    EXPECT_NEAR(a.y, 135, 1e-3);
    EXPECT_NEAR(a.z, 0, 1e-3);

    // The counterpart with levelling switched off: a pitch still at 20 is enough to show that the
    // rotation was left alone.
    CaptureScene unlevelled(VRCaptureList::AnimationCapture);
    unlevelled.vr->NumberOfFramesToRender = 3;
    unlevelled.vr->alignPanoramaWithHorizont = false;
    unlevelled.camera->transform().setEulerAngles({20, 135, 10});
    unlevelled.frames(1);
    EXPECT_NEAR(unlevelled.camera->transform().eulerAngles().x, 20, 1e-3);
}

TEST(VRCaptureRunState, FollowsEachKindOfCapture) {
    CaptureScene still;
    EXPECT_EQ(still.vr->runState(), RunState::Working);  // not started yet
    still.fakeMetadataTool();
    still.press(Key::Space, 2);
    // Runs frames 0 and 1 only. The two frames after it cover preparation and capture, and the
    // fifth does the clean-up, after which no scripted press is left and the state becomes
    // Finished.
    still.frames(2);
    EXPECT_EQ(still.vr->runState(), RunState::Working);  // a press is still to come
    still.frames(2);
    EXPECT_EQ(still.vr->runState(), RunState::Working);  // the cycle runs
    still.frames(1);
    EXPECT_EQ(still.vr->runState(), RunState::Finished);

    CaptureScene anim(VRCaptureList::AnimationCapture);
    anim.vr->NumberOfFramesToRender = 4;
    // Frames 0 to 3 bring the index to 3, one short of the 4 frames asked for. The next frame
    // completes the sequence, and the engine's own run state follows that of the component.
    anim.frames(4);
    EXPECT_EQ(anim.vr->runState(), RunState::Working);
    anim.frames(1);  // frame index 4 = N: complete
    EXPECT_EQ(anim.vr->runState(), RunState::Finished);
    EXPECT_EQ(anim.e->runState(), RunState::Finished);

    CaptureScene live(VRCaptureList::HalocastRT, VRModeList::EquidistantStereo);
    live.frames(3);
    // A real-time panorama has no last frame, so it never reports Finished by itself; it also
    // writes no files here.
    EXPECT_EQ(live.vr->runState(), RunState::Endless);
    EXPECT_EQ(live.e->time().captureFramerate(), 0);  // real time: no capture frame rate
    EXPECT_TRUE(live.files().empty());
}

TEST(VRCaptureStart, RecordRTWithAStillConfiguresNothing) {
    CaptureScene s;
    s.vr->recordRT = true;
    // No key is pressed, so this covers the start and idle frames only: the switch must not raise
    // an error in a still capture.
    s.frames(3);
    EXPECT_TRUE(s.e.errors().empty());
}

}  // namespace
