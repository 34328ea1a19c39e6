// The video player in the frame loop on a real GL context: exact stepping, playing at
// the clip's rate in game time, the end-of-clip event, looping, the colour conversion,
// files that cannot be played, and a sphere that converts where it samples.

#include "platform/video/VideoPlayer.h"

#include "platform/assets/ResourceStore.h"
#include "platform/draw/GlBackend.h"
#include "platform/gpu/Display.h"
#include "platform/gpu/RenderTexture.h"
#include "platform/gpu/Texture2D.h"
#include "platform/scene/Camera.h"
#include "platform/scene/MeshRenderer.h"
#include "platform/scene/SceneObject.h"
#include "support/TestEngine.h"
#include "support/VideoClips.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <thread>

using namespace halocast;

namespace {

// Runs video players on a real GL backend and reads the converted pixels back, so that frame
// numbers, end events and colours are checked against one another. The constructor registers the
// video types and installs the backend before a player is made. make() then sets up a player,
// attaches it to a new object and has its end listener count into the fixture, while pixel() reads
// the texture of the player make() returned last. Pictures advance either by hand, with play(),
// pause() and stepForward(), or in game time as the engine's frames run.
struct VideoGL : ::testing::Test {
    test::TestEngine e{{std::filesystem::path(HALOCAST_SOURCE_DIR) / "resources"}};
    VideoPlayer* player = nullptr;
    int ends = 0;

    VideoGL() {
        registerVideoTypes(e->types());
        e->setRenderBackend(GlBackend::create(*e.store, false, 64, 64));
    }
    VideoPlayer& make(const std::filesystem::path& clip, bool playOnAwake = false, bool loop = false) {
        auto& o = e->createObject("Screen");
        auto p = e->types().create<VideoPlayer>();
        p->playOnAwake = playOnAwake;
        p->isLooping = loop;
        // The sphere test gives a bare path instead, so both ways of naming a file are used.
        p->url = "file://" + clip.string();
        p->addEndListener([this](VideoPlayer&) { ++ends; });
        // The clip is opened as part of attaching, so the url has to be set by now.
        player = &static_cast<VideoPlayer&>(o.attach(p));
        return *player;
    }
    // The output texture's pixel (x, y from the top-left), as stored (sRGB bytes).
    glm::ivec3 pixel(int x, int y) {
        auto rt = std::dynamic_pointer_cast<RenderTexture>(player->texture());
        Texture2D into(rt->width(), rt->height());
        into.readPixels(*rt, {0, 0, rt->width(), rt->height()}, 0, 0);
        // Row 0 is the bottom one here, hence the flip: in a 48-row picture y = 5 reads row 42.
        const glm::vec4 c = into.getPixel(x, rt->height() - 1 - y);
        return glm::ivec3(glm::round(glm::vec3(c) * 255.f));
    }
    // What the counter clip's frame n shows, limited-range grey expanded to 0..255.
    static int grey(int n) { return int(std::lround((7.0 * n) * 255.0 / 219.0)); }
};

TEST_F(VideoGL, StepShowsExactlyFrameKWhateverTheFramePace) {
    test::TempDir dir;
    const auto clip = test::counterClip(dir / "count.mp4", 30);
    // A clip frame lasts 0.04 s, so one pace spans two and a half clip frames per engine frame and
    // the other a quarter of one; neither may move a paused picture.
    for (double dt : {0.1, 0.01}) {
        VideoPlayer& p = make(clip);
        e.frames(1, dt);
        p.play();
        // play() shows frame 0 at once, and pausing before an engine frame runs holds the clip
        // there, ready for stepping.
        p.pause();
        ASSERT_EQ(p.frame(), 0);
        EXPECT_NEAR(pixel(5, 5).x, grey(0), 2);
        for (int k = 1; k <= 25; ++k) {
            p.stepForward();
            e.frames(1, dt);
            ASSERT_EQ(p.frame(), k) << "dt " << dt;
            const glm::ivec3 c = pixel(20, 30);
            EXPECT_NEAR(c.x, grey(k), 2) << "dt " << dt << " frame " << k;
            EXPECT_NEAR(c.y, grey(k), 2);
            EXPECT_NEAR(c.z, grey(k), 2);
        }
        // Stepping stopped at frame 25 of a clip whose last is 29, so the end has not been
        // reached.
        EXPECT_EQ(ends, 0);
        // The frame after destroy() lets the removal go through before the next pace makes its own
        // player.
        e->destroy(&p.object());
        e.frames(1);
    }
}

TEST_F(VideoGL, EndOfClipFiresOnceAfterTheLastFrameAndPlayingStops) {
    test::TempDir dir;
    VideoPlayer& p = make(test::counterClip(dir / "count.mp4", 10));
    p.play();
    p.pause();
    // Nine steps from frame 0 reach frame 9, the last of the ten.
    for (int k = 1; k < 10; ++k) p.stepForward();
    EXPECT_EQ(p.frame(), 9);
    EXPECT_EQ(ends, 0) << "raised before the last frame was shown";
    // The first of these steps runs past the end and raises the event; the other four must neither
    // raise it again nor change the picture.
    for (int k = 0; k < 5; ++k) p.stepForward();
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(p.frame(), 9);
    EXPECT_NEAR(pixel(1, 1).x, grey(9), 2);
    EXPECT_FALSE(p.isPlaying());
}

TEST_F(VideoGL, LoopingRestartsAtFrameZeroAndRaisesTheEventEachPass) {
    test::TempDir dir;
    VideoPlayer& p = make(test::counterClip(dir / "count.mp4", 12), false, true);
    p.play();
    p.pause();
    for (int pass = 1; pass <= 2; ++pass) {
        // Eleven steps go from frame 0 to 11, and the twelfth, below, wraps round. That leaves
        // frame 0 showing already, so the second pass counts the same way.
        for (int k = 1; k < 12; ++k) p.stepForward();
        ASSERT_EQ(p.frame(), 11);
        p.stepForward();
        EXPECT_EQ(p.frame(), 0) << "pass " << pass;
        EXPECT_NEAR(pixel(3, 3).x, grey(0), 2);
        EXPECT_EQ(ends, pass);
    }
}

TEST_F(VideoGL, PlaysAtTheClipsRateInGameTime) {
    test::TempDir dir;
    // 25 fps clip, 50 rendered frames per game second: each frame shows for two frames.
    e->time().setCaptureFramerate(50);
    VideoPlayer& p = make(test::counterClip(dir / "count.mp4", 20), true);
    std::vector<long> shown;
    for (int f = 0; f < 30; ++f) {
        // The decoder works ahead in real time on its own thread; on a loaded machine a
        // frame loop that never waits can overtake it (the player then shows a frame
        // late, as it may). Give it the time a real frame would.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        e.frames(1);
        shown.push_back(p.frame());
    }
    // Rendered frames 0 and 1 show clip frame 0, and 28 and 29 show 14, so the clip is still
    // running when the events are counted below.
    for (int f = 0; f < 30; ++f) EXPECT_EQ(shown[f], std::min(f / 2, 19)) << "frame " << f;
    EXPECT_EQ(ends, 0);
    // Twenty more make 50 rendered frames. Clip frame 19 is due at 38 and 39, so the end falls at
    // 40 and the rest check that the event is not repeated.
    for (int f = 0; f < 20; ++f) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        e.frames(1);
    }
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(p.frame(), 19);
}

TEST_F(VideoGL, ConvertsColourInTheClipsMatrix) {
    test::TempDir dir;
    struct Case {
        const char* name;
        const char* tag;
    };
    for (const Case& c :
         {Case{"untagged (BT.601)", ""}, Case{"BT.709", "-colorspace bt709 -color_primaries bt709 -color_trc bt709"}}) {
        const auto clip = dir / (std::string(c.tag).empty() ? "a.mp4" : "b.mp4");
        // Orange, converted to YUV by ffmpeg in the matrix the file is tagged with.
        const std::string matrix = std::string(c.tag).empty() ? "bt601" : "bt709";
        // A flat colour loses nothing to halved chroma planes, and qp 0 keeps x264 from adding
        // loss, so what remains is rounding.
        test::ffmpeg(std::string("-f lavfi -i color=c=0xF08020:s=32x32:r=25 -frames:v 3 -vf scale=out_color_matrix=") +
                         matrix + " -c:v libx264 -qp 0 -pix_fmt yuv420p " + c.tag,
                     clip);
        VideoPlayer& p = make(clip);
        p.play();
        // No engine frame is needed first, since play() has already put frame 0 in the texture.
        const glm::ivec3 px = pixel(16, 16);
        // The tolerance is tight enough to tell the matrices apart: BT.601 data converted as
        // BT.709 would bring red out near 251 instead of 240.
        EXPECT_NEAR(px.x, 0xF0, 3) << c.name;
        EXPECT_NEAR(px.y, 0x80, 3) << c.name;
        EXPECT_NEAR(px.z, 0x20, 3) << c.name;
    }
}

TEST_F(VideoGL, MissingOrUndecodableFileLogsOneLineAndTheTextureStaysBlack) {
    test::TempDir dir;
    std::ofstream(dir / "text.mp4") << "not a video at all\n";
    for (const auto& file : {dir / "absent.mp4", dir / "text.mp4"}) {
        // Cleared for each file, so that the count of one below belongs to this player alone.
        e->log().clearCaptured();
        VideoPlayer& p = make(file, true);
        e.frames(3);
        const auto errors = e.errors();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find(file.string()), std::string::npos) << errors[0];
        EXPECT_EQ(pixel(1, 1), glm::ivec3(0));
        EXPECT_EQ(p.frame(), -1);
        // With no frame ever shown, stepping and playing must stay quiet and not log the failure a
        // second time.
        p.stepForward();
        p.play();
        EXPECT_EQ(e.errors().size(), 1u);
    }
}

TEST_F(VideoGL, ASphereThatConvertsWhereItSamplesIsBlackUntilTheFirstFrame) {
    test::TempDir dir;
    const auto clip = dir / "orange.mp4";
    test::ffmpeg("-f lavfi -i color=c=0xF08020:s=32x32:r=25 -frames:v 3 -c:v libx264 -qp 0 -pix_fmt yuv420p", clip);
    auto& cam = e->createObject("Eye").addComponent<Camera>();
    cam.clearFlags = CameraClear::SolidColor;
    // Blue, so that black at the centre can come only from the sphere being drawn, not from an
    // empty view.
    cam.backgroundColor = {0, 0, 1, 1};
    auto& sphere = e->createObject("Sphere");
    sphere.transform().setLocalScale(Vec3(10));
    auto& r = sphere.addComponent<MeshRenderer>();
    r.mesh = e->resources().makePrimitive("sphere");
    r.materials.push_back(e->resources().loadMaterial("Materials/VRVideo"));
    auto p = e->types().create<VideoPlayer>();
    p->playOnAwake = false;
    // The material gets the planes and converts them while drawing, so the colour is read from the
    // display and not from the player's texture.
    p->convertToRgb = false;
    p->url = clip.string();
    p->targetMaterialRenderer = sphere.componentHandle<MeshRenderer>();
    VideoPlayer& player = static_cast<VideoPlayer&>(sphere.attach(p));
    auto centre = [&] {
        const Image d = static_cast<GlBackend&>(e->renderBackend()).context().display().readImage();
        const std::uint8_t* px = d.row(d.height / 2) + (d.width / 2) * 4;
        return glm::ivec3(px[0], px[1], px[2]);
    };
    e.frames(1);
    // Zero chroma is far from the neutral 128: in limited-range BT.601, planes of zeros clamp red
    // and blue to 0 and leave green near 136.
    EXPECT_EQ(centre(), glm::ivec3(0)) << "planes of zeros would show green";
    player.play();
    e.frames(1);
    const glm::ivec3 c = centre();
    EXPECT_NEAR(c.x, 0xF0, 4);
    EXPECT_NEAR(c.y, 0x80, 4);
    EXPECT_NEAR(c.z, 0x20, 4);
}

}  // namespace
