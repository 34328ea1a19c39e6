// The audio pass with the engine's real audio thread (the null sink): blocks are
// appended on that thread while the main thread runs the frames and completes the file.
// Runs under ThreadSanitizer in CI.

#include "capture/CaptureTypes.h"
#include "capture/VRCapture.h"
#include "platform/audio/AudioEngine.h"
#include "platform/audio/AudioListener.h"
#include "platform/audio/AudioSource.h"
#include "platform/audio/NullSink.h"
#include "platform/scene/Camera.h"
#include "platform/scene/SceneObject.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <chrono>
#include <thread>

namespace halocast {
namespace {

// An engine whose sound comes from the null sink in blocks of 5 ms, and a camera that
// listens and records an audio pass into <temp>/take/take.wav.
struct ThreadedPass {
    test::TestEngine e{{std::filesystem::path(HALOCAST_SOURCE_DIR) / "resources"},
                       std::make_unique<AudioEngine>([](const AudioSettings& s, AudioCallback& cb, Log&) {
                           AudioFormat f = requestedFormat(s);
                           f.blockFrames = 240;  // 5 ms
                           return std::unique_ptr<AudioDevice>(std::make_unique<NullSink>(f, cb, s.bufferCount));
                       })};
    SceneObject* cam = nullptr;
    VRCapture* vr = nullptr;
    ThreadedPass() {
        registerAudioTypes(e->types());
        registerCaptureTypes(e->types());
        e->loadScene(std::make_unique<Scene>("pass"));
        cam = &e->createObject("Main Camera");
        cam->setTag("MainCamera");
        cam->addComponent<Camera>();
        vr = &cam->addComponent<VRCapture>();
        cam->addComponent<AudioListener>();
        vr->captureAudio = true;
        vr->customPath = true;
        vr->customPathFolder = e.dir.path().string() + "/";
        vr->Folder = "take";
    }
};

TEST(AudioPassThreads, TheFileIsCompletedWhileBlocksArrive) {
    ThreadedPass p;
    test::TestEngine& e = p.e;
    VRCapture& vr = *p.vr;
    SceneObject& cam = *p.cam;
    vr.NumberOfFramesToRender = 25;  // one second
    auto& tone = e->createObject("Tone").addComponent<AudioSource>();
    tone.tone = 440;
    tone.play();

    // Real time and game time side by side: each frame takes 10 ms of both.
    for (int frame = 0; frame < 110 && vr.runState() == RunState::Working; ++frame) {
        e.frames(1, 0.01);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(vr.runState(), RunState::Finished);
    // Blocks keep coming after the stop; none of them reaches the closed file.
    const auto size = std::filesystem::file_size(e.dir / "take/take.wav");
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(std::filesystem::file_size(e.dir / "take/take.wav"), size);

    SF_INFO info{};
    SNDFILE* f = sf_open((e.dir / "take/take.wav").c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    sf_close(f);
    EXPECT_EQ(info.channels, 2);
    EXPECT_GT(info.frames, 0);
    EXPECT_LE(info.frames, 48000);
    EXPECT_EQ(size, 44u + std::uint64_t(info.frames) * 4u);
    e->destroy(&cam);
    e.frames(1);
}

// Sets the engine's manual clock to real time in every late frame update, so that the end
// of each frame reads the real time it took, wait included, as a real clock would.
struct RealTime : Component {
    ManualClock* clock = nullptr;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    void onLateUpdate() override {
        clock->set(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    static void registerType(TypeBuilder<RealTime>&) {}
};

// The pass's frames are paced by the sound it records: frame k begins once the file holds
// k / FPS seconds, so a loop that could spin runs as many frames as the sound allows (plus
// the one that ends the pass), however fast the machine is.
TEST(AudioPassThreads, TheFramesFollowTheSoundRecorded) {
    ThreadedPass p;
    test::TestEngine& e = p.e;
    VRCapture& vr = *p.vr;
    SceneObject& cam = *p.cam;
    vr.FPS = 20;
    vr.NumberOfFramesToRender = 20;  // one second
    e->types().add<RealTime>("RealTime");
    e->createObject("Clock").addComponent<RealTime>().clock = e.clock.get();

    // The clock the engine reads is real time, and nothing slows the loop down.
    long recordingFrames = 0;
    for (long frame = 0; frame < 100000 && vr.runState() == RunState::Working; ++frame) {
        const bool recording = vr.recOutputValue();
        e->runFrame();
        if (recording || frame == 0) ++recordingFrames;
    }
    ASSERT_EQ(vr.runState(), RunState::Finished);
    SF_INFO info{};
    SNDFILE* f = sf_open((e.dir / "take/take.wav").c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    sf_close(f);
    EXPECT_EQ(info.frames, 48000);
    // Frames 0 to k ran while recording, frame k only once k / 20 s of sound were in the
    // file: at most 20 frames for its second, the one that found the second complete and
    // ended the pass, and the one before it that may have come while the last block was
    // on its way.
    const long allowed = long(info.frames) * vr.FPS / 48000 + 2;
    EXPECT_LE(recordingFrames, allowed);
    EXPECT_GE(recordingFrames, vr.FPS) << "the pass ended before its second";
    e->destroy(&cam);
    e.frames(1);
}

}  // namespace
}  // namespace halocast
