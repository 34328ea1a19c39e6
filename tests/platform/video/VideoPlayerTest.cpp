// The video player with a backend that draws nothing and an audio backend that plays
// nothing: it makes its video texture, hands it every frame shown and plays its sound
// through a voice exactly as in a run (the pictures are VideoPlayerGLTest's, the sound
// VideoSoundTest's).

#include "platform/video/VideoPlayer.h"

#include "platform/audio/AudioClip.h"
#include "platform/gpu/Material.h"
#include "platform/gpu/RenderTexture.h"
#include "platform/scene/MeshRenderer.h"
#include "platform/scene/SceneObject.h"
#include "support/FakeAudio.h"
#include "support/TestEngine.h"
#include "support/VideoClips.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace halocast;

namespace {

struct Player : ::testing::Test {
    test::FakeAudio* audio = nullptr;
    test::TestEngine e{{}, [this] {
                           auto a = std::make_unique<test::FakeAudio>();
                           audio = a.get();
                           return a;
                       }()};
    test::TempDir dir;
    Player() { registerVideoTypes(e->types()); }
    VideoPlayer& make(const std::filesystem::path& clip, bool convert = true, MeshRenderer* target = nullptr) {
        auto p = e->types().create<VideoPlayer>();
        p->playOnAwake = false;
        p->convertToRgb = convert;
        p->url = clip.string();
        if (target) p->targetMaterialRenderer = target->object().componentHandle<MeshRenderer>();
        return static_cast<VideoPlayer&>(e->createObject("Screen").attach(p));
    }
};

TEST_F(Player, MakesItsVideoTextureForTheClipAndHandsItEveryFrameShown) {
    // 10 frames of 64 x 48 4:2:0, limited range, untagged (so BT.601).
    VideoPlayer& p = make(test::counterClip(dir / "count.mp4", 10));
    ASSERT_EQ(e.fake->videos.size(), 1u);
    const auto& video = *e.fake->videos[0];
    EXPECT_EQ(video.format.width, 64);
    EXPECT_EQ(video.format.height, 48);
    EXPECT_EQ(video.format.chromaShiftX, 1);
    EXPECT_EQ(video.format.chromaShiftY, 1);
    EXPECT_EQ(video.format.matrix, YuvMatrix::Bt601);
    EXPECT_FALSE(video.format.fullRange);
    EXPECT_EQ(video.output, p.texture().get()) << "the player shows what the texture converts into";
    EXPECT_EQ(p.texture()->width(), 64);
    EXPECT_EQ(p.texture()->height(), 48);

    p.play();
    p.pause();
    EXPECT_EQ(video.presents, 1) << "play() shows frame 0 at once";
    for (int k = 1; k <= 3; ++k) p.stepForward();
    EXPECT_EQ(p.frame(), 3);
    EXPECT_EQ(video.presents, 4);
    EXPECT_EQ(video.converted, 4);
}

TEST_F(Player, ATargetThatConvertsWhereItSamplesGetsThePlanesAndNoConversion) {
    auto& sphere = e->createObject("Sphere").addComponent<MeshRenderer>();
    sphere.materials.push_back(std::make_shared<Material>(nullptr));
    VideoPlayer& p = make(test::counterClip(dir / "count.mp4", 4), false, &sphere);
    ASSERT_EQ(e.fake->videos.size(), 1u);
    const auto& video = *e.fake->videos[0];
    ASSERT_EQ(video.planeBindings.size(), 1u);
    EXPECT_EQ(video.planeBindings[0], sphere.materials[0].get()) << "the renderer's own copy of its material";
    EXPECT_EQ(sphere.materials[0]->getTexture("_MainTex"), p.texture());
    p.play();
    p.stepForward();
    EXPECT_EQ(video.presents, 2);
    EXPECT_EQ(video.converted, 0);
}

TEST_F(Player, AClipThatCannotOpenShowsTheBlackPlaceholderAndMakesNoVideoTexture) {
    std::ofstream(dir / "text.mp4") << "not a video\n";
    VideoPlayer& p = make(dir / "text.mp4");
    EXPECT_TRUE(e.fake->videos.empty());
    ASSERT_EQ(e.fake->clears.size(), 1u);
    EXPECT_EQ(e.fake->clears[0].target, p.texture().get());
    EXPECT_EQ(e.fake->clears[0].colour, (Color{0, 0, 0, 1}));
    EXPECT_EQ(e.errors().size(), 1u);
}

TEST_F(Player, SoundPlaysThroughAVoiceFromThePicturesPositionAndStopsWithIt) {
    // 25 fps, and a mono tone that the player resamples to the engine's 48 kHz.
    const auto clip = dir / "tone.mp4";
    test::ffmpeg("-f lavfi -i testsrc=s=64x48:r=25:d=2 -f lavfi -i sine=f=1000:r=44100:d=2 -c:v libx264 "
                 "-pix_fmt yuv420p -c:a aac -shortest",
                 clip);
    VideoPlayer& p = make(clip);
    p.volume = 0.5f;
    ASSERT_TRUE(p.sound());
    const std::span<const float> sound = p.sound()->samples();
    p.play();
    ASSERT_EQ(audio->voices.size(), 1u);
    EXPECT_EQ(audio->voices[0].clip.samples.data(), sound.data());
    EXPECT_EQ(audio->voices[0].clip.samples.size(), sound.size());
    EXPECT_EQ(audio->voices[0].clip.channels, 1);
    EXPECT_FLOAT_EQ(audio->voices[0].clip.volume, 0.5f);
    EXPECT_TRUE(p.soundPlaying());
    p.pause();
    EXPECT_TRUE(audio->voices[0].released);
    EXPECT_FALSE(p.soundPlaying());

    // Frame 5 at 25 fps is 0.2 s in: 9600 frames of sound at 48 kHz.
    for (int k = 0; k < 5; ++k) p.stepForward();
    ASSERT_EQ(p.frame(), 5);
    p.play();
    ASSERT_EQ(audio->voices.size(), 2u);
    EXPECT_EQ(audio->voices[1].clip.samples.data(), sound.data() + 9600);
    EXPECT_EQ(audio->voices[1].clip.samples.size(), sound.size() - 9600);
    e->destroy(&p.object());
    e.frames(1);
    EXPECT_TRUE(audio->voices[1].released) << "destroying the player releases its voice";
}

}  // namespace
