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

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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

// A loopback port that takes connections and counts them (none is ever answered).
struct Listener {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    int port = 0;
    Listener() {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        EXPECT_EQ(::listen(fd, 16), 0);
        EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len), 0);
        port = ntohs(a.sin_port);
    }
    ~Listener() { ::close(fd); }
    int connections() {
        int n = 0;
        for (int c; (c = ::accept(fd, nullptr, nullptr)) >= 0; ++n) ::close(c);
        return n;
    }
};

// A scene names files: a url of any other protocol is refused by its name, and a file
// that names others (a playlist) reaches no network either; a path that looks like a
// protocol's is a file's.
TEST_F(Player, AUrlOfAnotherProtocolIsRefusedByNameAndReachesNoNetwork) {
    Listener server;
    const std::string at = "127.0.0.1:" + std::to_string(server.port);
    const struct {
        std::string url, protocol;
    } refused[] = {{"http://" + at + "/clip.mp4", "http"},
                   {"HTTPS://" + at + "/clip.mp4", "HTTPS"},
                   {"tcp://" + at, "tcp"},
                   {"concat:a.mp4|b.mp4", "concat"},
                   {"rtmp://" + at + "/live", "rtmp"}};
    for (const auto& r : refused) {
        e->log().clearCaptured();
        make(r.url);
        ASSERT_EQ(e.errors().size(), 1u) << r.url;
        EXPECT_EQ(e.errors()[0], "VideoPlayer on 'Screen': the url '" + r.url + "' names the protocol '" + r.protocol +
                                     "'; a scene plays files only (a path, or a file:// URL); nothing plays and its "
                                     "texture stays black");
    }
    // A playlist on disk whose segment is on the network.
    std::ofstream(dir / "list.m3u8") << "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\nhttp://" << at
                                     << "/seg.ts\n#EXT-X-ENDLIST\n";
    e->log().clearCaptured();
    make(dir / "list.m3u8");
    EXPECT_EQ(e.errors().size(), 1u);
    EXPECT_TRUE(e.fake->videos.empty());
    EXPECT_EQ(server.connections(), 0);

    // Names that look like protocols' are files', in a file: URL or as a path with a folder.
    test::counterClip(dir / "http:clip.mp4", 2);
    e->log().clearCaptured();
    make("file://" + (dir / "http:clip.mp4").string());
    make((dir / "http:clip.mp4").string());
    EXPECT_TRUE(e.errors().empty()) << e.errors().front();
    EXPECT_EQ(e.fake->videos.size(), 2u);
}

TEST_F(Player, SoundPlaysThroughAVoiceFromThePicturesPositionAndStopsWithIt) {
    // 25 fps, and a mono tone that the player resamples to the engine's 48 kHz.
    const auto clip = dir / "tone.mp4";
    test::ffmpeg(
        "-f lavfi -i testsrc=s=64x48:r=25:d=2 -f lavfi -i sine=f=1000:r=44100:d=2 -c:v libx264 "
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
