// The player mode of VRCapture, VideoSync and AudioSyncWithVRCapture on the logic engine.

#include "playback/AudioSyncWithVRCapture.h"
#include "playback/MouseControlVR.h"
#include "playback/PlaybackTypes.h"
#include "playback/VideoSync.h"

#include "capture/CaptureScene.h"
#include "platform/audio/AudioEngine.h"
#include "platform/audio/AudioSource.h"
#include "platform/gpu/Material.h"
#include "platform/os/Preferences.h"
#include "platform/scene/MeshRenderer.h"
#include "platform/video/VideoPlayer.h"
#include "support/VideoClips.h"

#include <gtest/gtest.h>

using namespace halocast;

namespace {

// Runs playback components in a test engine for a few frames and checks the state they leave
// behind. The player mode tests share a capture scene with playPanorama set, where the VRPlayer
// preference decides between showing the clip in the output folder and capturing as usual. The
// Synced tests use a bare engine and follow a VideoPlayer or an AudioSource frame by frame.
// Fields, preferences and clips are put in place before the first frame, because that is when the
// components act on them.
struct PlayerMode : ::testing::Test {
    test::CaptureScene s{VRCaptureList::AnimationCapture, VRModeList::EquidistantStereo};
    PlayerMode() {
        registerVideoTypes(s.e->types());
        registerPlaybackTypes(s.e->types());
        s.vr->playPanorama = true;
    }
    std::filesystem::path clip() const { return s.outDir() / "out_360_TB.mp4"; }
};

TEST_F(PlayerMode, PlaysTheTopBottomVideoOfTheCaptureAndCapturesNothing) {
    std::filesystem::create_directories(s.outDir());
    test::counterClip(clip(), 10, 25, 64, 64);
    s.e->prefs().setInt("VRPlayer", 1);
    // Frame 2 lies inside the four frames run below, so an abort caused by Escape would be in the
    // log by the time it is counted.
    s.press(Key::Escape, 2);
    s.frames(4);
    const std::string url = "file://" + s.outDir().string() + "/out_360_TB.mp4";
    EXPECT_EQ(s.count(url), 1u);
    EXPECT_TRUE(s.e.errors().empty()) << s.e.errors().front();
    ASSERT_TRUE(s.vr->vrPlayer);
    auto* video = s.vr->vrPlayer->getComponent<VideoPlayer>();
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->url, url);
    EXPECT_GE(video->frame(), 0);
    EXPECT_EQ(s.vr->videoMat->getTexture("_MainTex"), video->texture());
    EXPECT_EQ(s.vr->vrPlayer->getComponent<MeshRenderer>()->materials.at(0), s.vr->videoMat);
    // No rig, no frames, and Escape aborts nothing.
    EXPECT_FALSE(s.vr->rig);
    EXPECT_EQ(s.files(), std::vector<std::string>{"out_360_TB.mp4"});
    EXPECT_EQ(s.count("Render Aborted"), 0u);
    s.e->destroy(&s.vr->object());
    s.frames(1);
    // The fallback 7 differs from the expected 0, so the check passes only if a 0 was really
    // stored when the object went away.
    EXPECT_EQ(s.e->prefs().getInt("VRPlayer", 7), 0);
}

TEST_F(PlayerMode, TheSphereTakesTheCamerasHeading) {
    s.camera->transform().setEulerAngles({0, 40, 0});
    s.e->prefs().setInt("VRPlayer", 1);
    s.frames(1);
    ASSERT_TRUE(s.vr->vrPlayer);
    EXPECT_NEAR(s.vr->vrPlayer->transform().eulerAngles().y, 40, 1e-3);
    // Euler angles read back in 0..360, so a pitch a hair below zero would read as almost 360;
    // signedAngle brings it back next to 0.
    EXPECT_NEAR(signedAngle(s.vr->vrPlayer->transform().eulerAngles().x), 0, 1e-3);
}

TEST_F(PlayerMode, PreferenceZeroOrAbsentCapturesNormally) {
    for (bool absent : {true, false}) {
        test::CaptureScene c{VRCaptureList::AnimationCapture, VRModeList::EquidistantStereo};
        registerVideoTypes(c.e->types());
        c.vr->playPanorama = true;
        // More frames than the single one run below, so the capture is still under way when the
        // rig is checked.
        c.vr->NumberOfFramesToRender = 3;
        if (!absent) c.e->prefs().setInt("VRPlayer", 0);
        c.frames(1);
        EXPECT_FALSE(c.vr->playPanorama);
        EXPECT_FALSE(c.vr->vrPlayer);
        EXPECT_TRUE(c.vr->rig) << "the capture runs";
    }
}

TEST_F(PlayerMode, MissingVideoIsReportedByThePlayerAndTheSceneGoesOn) {
    s.e->prefs().setInt("VRPlayer", 1);
    s.frames(3);
    const auto errors = s.e.errors();
    // Three frames ran, so exactly one error also means that the failure is not reported again in
    // each frame.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find(clip().string()), std::string::npos) << errors[0];
    EXPECT_TRUE(s.vr->vrPlayer);
}

struct Synced : ::testing::Test {
    test::TestEngine e;
    Synced() {
        registerVideoTypes(e->types());
        registerAudioTypes(e->types());
        registerPlaybackTypes(e->types());
    }
};

TEST_F(Synced, VideoSyncStepsOnceForEveryRenderedFrameWhateverThePace) {
    test::TempDir dir;
    const auto clip = test::counterClip(dir / "c.mp4", 200);
    for (double dt : {0.1, 0.01}) {
        auto& o = e->createObject("Screen");
        auto p = e->types().create<VideoPlayer>();
        p->url = clip.string();
        // Set while the player is still detached, so that attaching it cannot start playback; the
        // stepping then comes from VideoSync alone.
        p->playOnAwake = false;
        o.attach(p);
        o.addComponent<VideoSync>();
        for (int k = 1; k <= 120; ++k) {
            e.frames(1, dt);
            // The 120 frames cover 12 s at 0.1 and 1.2 s at 0.01, yet the index is k in both. The
            // clip has 200 frames, so its end is not reached.
            ASSERT_EQ(p->frame(), k) << "dt " << dt << " after " << k << " rendered frames";
        }
        EXPECT_FALSE(p->isPlaying());
        e->destroy(&o);
        e.frames(1);
    }
}

TEST_F(Synced, AudioSyncStartsItsSourceOnceInTheFirstLateUpdate) {
    struct Case {
        const char* name;
        bool trigger;
        bool plays;
    };
    for (const Case c : {Case{"waiting", true, true}, Case{"set false in the scene", false, false}}) {
        auto& o = e->createObject(c.name);
        auto& source = o.addComponent<AudioSource>();
        source.playOnAwake = false;
        source.tone = 440;
        auto& sync = o.addComponent<AudioSyncWithVRCapture>();
        sync.triggerAudio = c.trigger;
        e.frames(1);
        EXPECT_EQ(source.isPlaying(), c.plays) << c.name;
        EXPECT_FALSE(sync.triggerAudio);
        // Stopping the source by hand makes a second start visible: with the trigger used up,
        // three more frames must leave it silent.
        source.stop();
        e.frames(3);
        EXPECT_FALSE(source.isPlaying()) << c.name << ": started again";
    }
}

}  // namespace
