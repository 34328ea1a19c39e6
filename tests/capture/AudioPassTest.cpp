// The audio pass: VRCapture records what the listener's object hears into a WAV file and
// completes it after the sequence's whole seconds of game time. The blocks come from a
// manual device, pumped in step with the manual clock, and every file is read back
// through libsndfile.

#include "capture/CaptureTypes.h"
#include "capture/VRCapture.h"
#include "platform/audio/AudioEngine.h"
#include "platform/audio/AudioListener.h"
#include "platform/audio/AudioSource.h"
#include "platform/input/Input.h"
#include "platform/os/Preferences.h"
#include "platform/scene/Camera.h"
#include "platform/scene/SceneObject.h"
#include "support/ManualAudioDevice.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <fstream>
#include <iterator>

namespace halocast {
namespace {

// Once given a group, fills every group of four samples with it (before VRCapture on the
// listener's object, it decides what the recorder hears).
struct Fill : Component {
    float group[4] = {0, 0, 0, 0};
    bool on = false;
    void set(int i, float v) {
        group[i] = v;
        on = true;
    }
    void onAudioFilter(std::span<float> data, int) override {
        if (!on) return;
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = group[i % 4];
    }
    static void registerType(TypeBuilder<Fill>&) {}
};

struct Wav {
    SF_INFO info{};
    std::vector<short> samples;
    std::vector<std::uint8_t> bytes;
    std::string error;
};

Wav readWav(const std::filesystem::path& p) {
    Wav w;
    std::ifstream in(p, std::ios::binary);
    w.bytes.assign(std::istreambuf_iterator<char>(in), {});
    SNDFILE* f = sf_open(p.c_str(), SFM_READ, &w.info);
    if (!f) {
        w.error = std::string(p.string()) + ": " + sf_strerror(nullptr);
        return w;
    }
    w.samples.resize(std::size_t(w.info.frames) * std::size_t(w.info.channels));
    sf_readf_short(f, w.samples.data(), w.info.frames);
    sf_close(f);
    return w;
}

std::uint32_t le32At(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}

struct AudioPass {
    test::ManualAudioDevice* device = nullptr;
    test::TestEngine e;
    std::shared_ptr<ScriptedInput> script = std::make_shared<ScriptedInput>();
    SceneObject* camera = nullptr;
    VRCapture* vr = nullptr;
    AudioListener* listener = nullptr;
    Fill* fill = nullptr;
    int stopFrame = -1;
    double stopTime = -1, timeBefore = -1;  // game time of the stop frame and of the one before

    // `prefs` are --pref overrides ("audio.speakerMode=Quad"); `deviceChannels` the
    // device's own layout in Raw.
    explicit AudioPass(std::vector<std::string> prefs = {}, int deviceChannels = 0)
        : e({std::filesystem::path(HALOCAST_SOURCE_DIR) / "resources"},
            std::make_unique<AudioEngine>(test::manualDeviceOpener(&device, deviceChannels))) {
        registerAudioTypes(e->types());
        registerCaptureTypes(e->types());
        e->types().add<Fill>("Fill");
        e->input().addSource(script);
        for (auto& p : prefs) e->prefs().addOverride(p);
        e->loadScene(std::make_unique<Scene>("pass"));
        camera = &e->createObject("Main Camera");
        camera->setTag("MainCamera");
        camera->addComponent<Camera>();
        fill = &camera->addComponent<Fill>();
        vr = &camera->addComponent<VRCapture>();
        keepVr_ = vr->shared_from_this();  // readable after the camera is destroyed
        listener = &camera->addComponent<AudioListener>();
        vr->captureAudio = true;
        vr->customPath = true;
        vr->customPathFolder = e.dir.path().string() + "/";
        vr->Folder = "take";
        vr->openDestinationFolder = false;
        vr->encodeToMp4 = false;
    }
    std::filesystem::path wav() const { return e.dir / "take" / "take.wav"; }

    // Frames of `dt` seconds; after each, the device plays the sound of that much time.
    void frames(int n, double dt = 1.0 / 25.0) {
        for (int i = 0; i < n; ++i) {
            const bool recording = vr->recOutputValue();
            const double t = e->time().timeSinceLevelLoad();
            e->runFrame();
            if (recording && !vr->recOutputValue() && stopFrame < 0) {
                stopFrame = int(e->time().frameCount()) - 1;
                stopTime = t;
                timeBefore = last_;
            }
            last_ = t;
            pumped_ += dt * 48000.0;
            const auto whole = std::size_t(pumped_);
            pumped_ -= double(whole);
            if (device) device->pump(whole);
            e.clock->advance(dt);
        }
    }

private:
    double pumped_ = 0.0;
    double last_ = -1;
    std::shared_ptr<Component> keepVr_;
};

// The pass records the listener's mix from its first block, stops after the whole
// seconds of the sequence (N / FPS, truncated) in the first late frame update past them,
// once, and the file holds exactly those seconds: its sizes consistent, its samples what
// the device played.
struct LengthCase {
    const char* name;
    int frames, fps;
    double seconds;  // of sound in the file, the whole seconds of the sequence
};
HALOCAST_PRINT_AS_NAME(LengthCase)

class AudioPassLength : public ::testing::TestWithParam<LengthCase> {};

TEST_P(AudioPassLength, FollowsGameTime) {
    const LengthCase& c = GetParam();
    AudioPass p;
    p.vr->NumberOfFramesToRender = c.frames;
    p.vr->FPS = c.fps;
    SceneObject& src = p.e->createObject("Tone");
    src.addComponent<AudioSource>().tone = 330;
    src.getComponent<AudioSource>()->spatial = false;
    src.getComponent<AudioSource>()->play();
    const double dt = c.fps > 0 ? 1.0 / c.fps : 1.0 / 25.0;
    p.frames(int(c.seconds / dt) + 20, dt);

    // The stop came in the first frame whose game time is past the whole seconds.
    ASSERT_GE(p.stopFrame, 0);
    EXPECT_GT(p.stopTime, c.seconds);
    EXPECT_LE(p.timeBefore, c.seconds);
    EXPECT_FALSE(p.vr->recOutputValue());
    EXPECT_EQ(p.vr->runState(), RunState::Finished);
    EXPECT_TRUE(p.e->log().contains("channels22"));
    EXPECT_EQ(p.e->log().count("rec start"), 1u);
    const Wav w = readWav(p.wav());
    ASSERT_TRUE(w.error.empty()) << w.error;
    EXPECT_EQ(w.info.channels, 2);
    EXPECT_EQ(w.info.samplerate, 48000);
    EXPECT_EQ(w.info.frames, std::int64_t(std::llround(c.seconds * 48000)));
    const std::size_t L = w.bytes.size();
    EXPECT_EQ(L, 44 + std::size_t(w.info.frames) * 4);
    EXPECT_EQ(le32At(w.bytes, 4), L - 8);
    EXPECT_EQ(le32At(w.bytes, 40), L - 44);
    // What was recorded is what the device played, from its first block on.
    ASSERT_GE(p.device->played.size(), w.samples.size());
    std::size_t differ = 0;
    for (std::size_t i = 0; i < w.samples.size(); ++i)
        if (std::abs(int(w.samples[i]) - int(std::lround(p.device->played[i] * 32767.0f))) > 1) ++differ;
    EXPECT_EQ(differ, 0u);
    if (!w.samples.empty()) {
        EXPECT_GT(*std::max_element(w.samples.begin(), w.samples.end()), 30000);
    }
}

INSTANTIATE_TEST_SUITE_P(Audio, AudioPassLength,
                         ::testing::Values(LengthCase{"FiftyFiveFramesGiveTwoSeconds", 55, 25, 2.0},
                                           LengthCase{"HundredTenFramesGiveFourSeconds", 110, 25, 4.0},
                                           LengthCase{"AMinuteAtThirtyHasNoDrift", 1800, 30, 60.0},
                                           LengthCase{"LessThanASecondGivesAnEmptyFile", 24, 25, 0.0},
                                           LengthCase{"FpsZeroStopsAtTheFirstFrameAfterTheLoad", 100, 0, 0.0}),
                         [](const auto& info) { return std::string(info.param.name); });

// Quad: the "channels" line names mode 3 and four channels, and with ambisonics the
// recorder writes the capsule signals as W, Y, Z, X (each group (1, 0, 0, 0) becomes
// four halves); without it the samples go in as they came.
TEST(AudioPass, QuadRecordsFourChannelsWithTheMatrixWhenAsked) {
    for (bool ambisonics : {true, false}) {
        AudioPass p({"audio.speakerMode=Quad"});
        p.vr->NumberOfFramesToRender = 25;
        p.vr->ambisonics = ambisonics;
        p.fill->set(0, 1.0f);
        p.frames(30);
        EXPECT_TRUE(p.e->log().contains("channels34"));
        EXPECT_TRUE(p.vr->ambisonicsSupportTest);
        EXPECT_EQ(p.vr->achannels, 4);
        const Wav w = readWav(p.wav());
        ASSERT_TRUE(w.error.empty()) << w.error;
        EXPECT_EQ(w.info.channels, 4);
        EXPECT_EQ(w.info.frames, 48000);
        const std::vector<short> group = ambisonics ? std::vector<short>{16383, 16383, 16383, 16383}
                                                    : std::vector<short>{32767, 0, 0, 0};
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < w.samples.size(); ++i)
            if (w.samples[i] != group[i % 4]) ++wrong;
        EXPECT_EQ(wrong, 0u) << "ambisonics " << ambisonics;
    }
}

// Raw names no channel count: the header declares what the engine delivers.
TEST(AudioPass, RawDeclaresTheChannelsTheDeviceDelivers) {
    AudioPass p({"audio.speakerMode=Raw"}, 6);
    p.vr->NumberOfFramesToRender = 25;
    p.frames(30);
    EXPECT_TRUE(p.e->log().contains("channels06"));
    EXPECT_EQ(p.vr->achannels, 6);
    const Wav w = readWav(p.wav());
    ASSERT_TRUE(w.error.empty()) << w.error;
    EXPECT_EQ(w.info.channels, 6);
    EXPECT_EQ(w.info.frames, 48000);
}

// An Escape abort or the component's destruction completes the header: what was
// recorded stays a valid WAV file, and nothing is appended afterwards.
TEST(AudioPass, AbortAndDestructionLeaveAValidFile) {
    for (bool abort : {true, false}) {
        AudioPass p;
        p.fill->set(1, 0.5f);
        if (abort) p.script->press(Key::Escape, 10);
        p.frames(abort ? 10 : 11);
        if (!abort) p.e->destroy(p.camera);
        p.frames(5);
        const Wav w = readWav(p.wav());
        ASSERT_TRUE(w.error.empty()) << (abort ? "abort: " : "destroy: ") << w.error;
        EXPECT_EQ(w.info.frames, 10 * 1920 + (abort ? 0 : 1920)) << "abort " << abort;
        EXPECT_EQ(le32At(w.bytes, 40), w.bytes.size() - 44);
        if (abort) {
            EXPECT_TRUE(p.e->log().contains("Render Aborted"));
            EXPECT_EQ(p.vr->runState(), RunState::Finished);
        }
    }
}

// A pass cut short never replaces a finished recording: the file of a whole pass stays,
// byte for byte, and what the cut-short pass recorded is a valid WAV file of its own,
// which the report names with its length. Without a file there, it takes the name.
TEST(AudioPass, APassCutShortKeepsTheFinishedRecording) {
    std::vector<std::uint8_t> finished;
    const test::TempDir kept;
    const std::filesystem::path folder = kept.path();
    {
        AudioPass whole;
        whole.vr->NumberOfFramesToRender = 25;
        whole.fill->set(0, 0.25f);
        whole.frames(30);
        finished = readWav(whole.wav()).bytes;
        ASSERT_EQ(finished.size(), 44u + 48000u * 4u);
        // Kept for the next pass, which writes into the same folder.
        std::filesystem::create_directories(folder / "take");
        std::filesystem::copy_file(whole.wav(), folder / "take/take.wav");
    }
    for (bool abort : {true, false}) {
        AudioPass cut;
        cut.vr->customPathFolder = folder.string() + "/";
        cut.fill->set(1, 0.5f);
        if (abort) cut.script->press(Key::Escape, 10);
        cut.frames(abort ? 11 : 10);
        if (!abort) cut.vr->interrupt();  // the run ends before the pass
        EXPECT_EQ(readWav(folder / "take/take.wav").bytes, finished) << "abort " << abort;
        const auto other = folder / "take/take_interrupted.wav";
        const Wav w = readWav(other);
        ASSERT_TRUE(w.error.empty()) << w.error;
        EXPECT_EQ(w.info.frames, 10 * 1920) << "abort " << abort;
        const CaptureReport r = cut.vr->report();
        EXPECT_EQ(r.soundFile, other.string());
        EXPECT_DOUBLE_EQ(r.soundSeconds, 10 * 1920 / 48000.0);
        EXPECT_EQ(r.outcome, abort ? CaptureReport::Outcome::Aborted : CaptureReport::Outcome::Working);
        std::filesystem::remove(other);
    }
    AudioPass alone;
    alone.frames(10);
    alone.vr->interrupt();
    EXPECT_EQ(alone.vr->report().soundFile, alone.wav().string());
    EXPECT_EQ(readWav(alone.wav()).info.frames, 10 * 1920);
}

// The pass runs in real time and its sound plays in real time: a frame that runs long
// counts in full while it records (the cap on a frame's delta is back after the stop).
TEST(AudioPass, ALongFrameCountsInFullWhileRecording) {
    AudioPass p;
    p.vr->NumberOfFramesToRender = 50;  // 2 s
    p.frames(3, 0.8);                   // the clock moves after each frame: frames 1 and 2 take 0.8 s each
    EXPECT_NEAR(p.e->time().timeSinceLevelLoad(), 1.6, 1e-9);
    p.frames(2, 0.8);
    EXPECT_FALSE(p.vr->recOutputValue());
    EXPECT_DOUBLE_EQ(p.e->time().maximumDeltaTime, 1.0 / 3.0);
    const Wav w = readWav(p.wav());
    ASSERT_TRUE(w.error.empty()) << w.error;
    EXPECT_EQ(w.info.frames, 2 * 48000);
}

TEST(AudioPass, AFileThatCannotBeMadeRecordsNothing) {
    AudioPass p;
    std::ofstream(p.e.dir / "blocker") << "a file where the folder should be";
    p.vr->customPathFolder = (p.e.dir / "blocker").string() + "/";
    p.frames(3);
    EXPECT_FALSE(p.vr->recOutputValue());
    EXPECT_FALSE(p.e->log().contains("rec start"));
    ASSERT_FALSE(p.e.errors().empty());
    EXPECT_NE(p.e.errors().back().find("nothing is recorded"), std::string::npos) << p.e.errors().back();
    EXPECT_EQ(p.vr->runState(), RunState::Failed);
}

// `mute` silences the listener at the start; the audio pass sets `volume` over it.
TEST(AudioPass, MuteAndVolumeSetTheListener) {
    AudioPass still;
    still.vr->captureType = VRCaptureList::StillImage;
    still.frames(1);
    EXPECT_EQ(still.listener->volume, 0.0f);

    AudioPass pass;
    pass.vr->volume = 0.7f;
    pass.frames(1);
    EXPECT_FLOAT_EQ(pass.listener->volume, 0.7f);
    EXPECT_EQ(pass.vr->outputRate, 48000);
    EXPECT_EQ(pass.vr->bufferSize, 1024);
    EXPECT_EQ(pass.vr->numBuffers, 4);
}

}  // namespace
}  // namespace halocast
