// The engine's sound: the mixer's sources and listener, the filter hooks of the
// listener's object, panning, clips and the audio settings. Blocks come from a manual
// device on the test's thread, so every case is deterministic.

#include "platform/audio/AudioClip.h"
#include "platform/audio/AudioEngine.h"
#include "platform/audio/AudioListener.h"
#include "platform/audio/AudioSource.h"
#include "platform/audio/Panning.h"
#include "platform/audio/SdlAudioDevice.h"
#include "platform/os/Preferences.h"
#include "platform/scene/SceneObject.h"
#include "support/ManualAudioDevice.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <algorithm>
#include <cmath>
#include <fstream>

namespace halocast {
namespace {

// A filter that records what it was given and then overwrites the block with `fill`
// (when fill >= 0), so the next hook in line shows whether it came after.
struct Tap : Component {
    std::vector<float> heard;
    std::vector<int> channels;
    float fill = -1.0f;
    void onAudioFilter(std::span<float> data, int ch) override {
        heard.insert(heard.end(), data.begin(), data.end());
        channels.push_back(ch);
        if (fill >= 0.0f) std::fill(data.begin(), data.end(), fill);
    }
    static void registerType(TypeBuilder<Tap>&) {}
};

struct Thrower : Component {
    int calls = 0;
    void onAudioFilter(std::span<float>, int) override {
        ++calls;
        throw std::runtime_error("no room for the samples");
    }
    static void registerType(TypeBuilder<Thrower>&) {}
};

struct Sound {
    test::ManualAudioDevice* device = nullptr;
    test::TestEngine e;
    explicit Sound(AudioSettings settings = {}, int deviceChannels = 0)
        : e({std::filesystem::path(HALOCAST_SOURCE_DIR) / "resources"},
            std::make_unique<AudioEngine>(test::manualDeviceOpener(&device, deviceChannels))) {
        registerAudioTypes(e->types());
        e->types().add<Tap>("Tap");
        e->types().add<Thrower>("Thrower");
        Scene* s = new Scene("audio");
        s->setAudioSettings(settings);
        e->loadScene(std::unique_ptr<Scene>(s));
    }
    SceneObject& listener() {
        if (!listener_) {
            listener_ = &e->createObject("Ears");
            listener_->addComponent<AudioListener>();
        }
        return *listener_;
    }
    AudioSource& tone(float hz, Vec3 at = {0, 0, 0}, bool spatial = false) {
        SceneObject& o = e->createObject("Tone");
        o.transform().setPosition(at);
        auto& src = o.addComponent<AudioSource>();
        src.tone = hz;
        src.spatial = spatial;
        src.play();
        return src;
    }
    void frame() { e.frames(1); }
    SceneObject* listener_ = nullptr;
};

float peak(std::span<const float> s, std::size_t channel = 0, std::size_t channels = 1) {
    float m = 0.0f;
    for (std::size_t i = channel; i < s.size(); i += channels) m = std::max(m, std::fabs(s[i]));
    return m;
}

TEST(AudioEngine, WithoutAListenerNoDeviceOpensAndNoHookRuns) {
    Sound s;
    s.tone(440);
    s.frame();
    EXPECT_EQ(s.device, nullptr);
    EXPECT_EQ(s.e->audio().channels(), 2);
}

TEST(AudioEngine, TheListenersObjectFiltersTheMixInComponentOrder) {
    Sound s;
    auto& first = s.listener().addComponent<Tap>();
    auto& second = s.listener().addComponent<Tap>();
    first.fill = 0.25f;
    s.tone(1000);
    s.frame();
    ASSERT_NE(s.device, nullptr);
    s.device->pump(2048);
    // The first hook heard the tone (a sine at full volume on both front channels) ...
    ASSERT_EQ(first.heard.size(), 4096u);
    EXPECT_NEAR(peak(first.heard, 0, 2), 1.0f, 0.01f);
    EXPECT_NEAR(peak(first.heard, 1, 2), 1.0f, 0.01f);
    EXPECT_EQ(first.channels, (std::vector<int>{2, 2}));
    // ... the second what the first left, and the device plays what the last one left.
    ASSERT_EQ(second.heard.size(), 4096u);
    EXPECT_TRUE(std::all_of(second.heard.begin(), second.heard.end(), [](float x) { return x == 0.25f; }));
    EXPECT_EQ(s.device->played, std::vector<float>(4096, 0.25f));
}

TEST(AudioEngine, ListenerVolumeScalesTheMixBeforeTheHooks) {
    Sound s;
    auto& tap = s.listener().addComponent<Tap>();
    s.listener().getComponent<AudioListener>()->volume = 0.5f;
    s.tone(1000);
    s.frame();
    s.device->pump(2048);
    EXPECT_NEAR(peak(tap.heard), 0.5f, 0.01f);
    s.listener().getComponent<AudioListener>()->volume = 0.0f;
    s.frame();
    tap.heard.clear();
    s.device->pump(1024);
    EXPECT_EQ(peak(tap.heard), 0.0f);
}

// A hook that throws is logged once, naming its object and type, and still gets every
// block; the hooks after it run as before.
TEST(AudioEngine, AFilterThatThrowsIsLoggedOnce) {
    Sound s;
    auto& thrower = s.listener().addComponent<Thrower>();
    auto& tap = s.listener().addComponent<Tap>();
    s.tone(440);
    s.frame();
    s.device->pump(3 * 1024);
    EXPECT_EQ(thrower.calls, 3);
    EXPECT_EQ(tap.heard.size(), 3u * 2048u);
    ASSERT_EQ(s.e.errors().size(), 1u);
    EXPECT_NE(s.e.errors()[0].find("Ears Thrower"), std::string::npos) << s.e.errors()[0];
    EXPECT_NE(s.e.errors()[0].find("no room for the samples"), std::string::npos) << s.e.errors()[0];
}

TEST(AudioEngine, ARemovedFilterHearsNothingMore) {
    Sound s;
    auto& tap = s.listener().addComponent<Tap>();
    s.tone(440);
    s.frame();
    s.device->pump(1024);
    EXPECT_EQ(tap.heard.size(), 2048u);
    auto keep = std::static_pointer_cast<Tap>(tap.shared_from_this());
    s.e->destroy(&tap);
    // The engine takes the hook away before the component's destroy hook, in this frame.
    s.frame();
    s.device->pump(1024);
    EXPECT_EQ(s.device->played.size(), 4096u);
    EXPECT_EQ(keep->heard.size(), 2048u);
}

TEST(AudioEngine, AOneShotClipEndsAndStopStopsAToneAtTheNextFrame) {
    Sound s;
    s.listener();
    SceneObject& o = s.e->createObject("Chimes");
    auto& chimes = o.addComponent<AudioSource>();
    chimes.clip = "Sounds/chimes.wav";
    chimes.onWake();  // read the clip with its path set
    ASSERT_NE(chimes.loadedClip(), nullptr);
    EXPECT_EQ(chimes.loadedClip()->frames(), 4u * 48000u);  // 4 s at 24 kHz, resampled to 48 kHz
    AudioSource& tone = s.tone(220);
    s.frame();
    EXPECT_TRUE(chimes.isPlaying());
    s.device->pump(4 * 48000 + 1024);
    s.frame();
    EXPECT_FALSE(chimes.isPlaying());
    EXPECT_TRUE(tone.isPlaying());
    tone.stop();
    s.frame();
    const std::size_t before = s.device->played.size();
    s.device->pump(1024);
    EXPECT_EQ(peak(std::span(s.device->played).subspan(before)), 0.0f);
}

// A source is panned by its direction from the listener: stereo by left and right,
// quad to the speaker it faces, and the total power stays 1.
struct PanCase {
    const char* name;
    int channels;
    Vec3 direction;
    std::vector<float> gains;
};
HALOCAST_PRINT_AS_NAME(PanCase)

class Pan : public ::testing::TestWithParam<PanCase> {};

TEST_P(Pan, Gains) {
    const PanCase& c = GetParam();
    const ChannelGains g = panGains(c.channels, c.direction, true);
    float power = 0.0f;
    for (int i = 0; i < c.channels; ++i) {
        EXPECT_NEAR(g[std::size_t(i)], c.gains[std::size_t(i)], 1e-4f) << "channel " << i;
        power += g[std::size_t(i)] * g[std::size_t(i)];
    }
    if (c.channels > 1) {
        EXPECT_NEAR(power, 1.0f, 1e-4f);
    }
}

const float h = std::sqrt(0.5f);
INSTANTIATE_TEST_SUITE_P(Audio, Pan,
                         ::testing::Values(PanCase{"StereoAhead", 2, {0, 0, 5}, {h, h}},
                                           PanCase{"StereoRight", 2, {3, 0, 0}, {0, 1}},
                                           PanCase{"StereoLeft", 2, {-3, 0, 0}, {1, 0}},
                                           PanCase{"StereoBehindIsCentred", 2, {0, 0, -2}, {h, h}},
                                           PanCase{"QuadFrontLeft", 4, {-1, 0, 1}, {1, 0, 0, 0}},
                                           PanCase{"QuadFrontRight", 4, {1, 0, 1}, {0, 1, 0, 0}},
                                           PanCase{"QuadBackLeft", 4, {-1, 0, -1}, {0, 0, 1, 0}},
                                           PanCase{"QuadBackRight", 4, {1, 0, -1}, {0, 0, 0, 1}},
                                           PanCase{"QuadAheadSplitsTheFrontPair", 4, {0, 0, 1}, {h, h, 0, 0}},
                                           PanCase{"QuadRightSplitsTheRightPair", 4, {1, 0, 0}, {0, h, 0, h}},
                                           PanCase{"MonoIsOne", 1, {1, 0, 0}, {1}}),
                         [](const auto& info) { return std::string(info.param.name); });

// In the engine the direction is the listener's own: a source to the right of a listener
// that faces +X is straight ahead of it.
TEST(AudioEngine, PanningFollowsTheListenersHeading) {
    Sound s;
    auto& tap = s.listener().addComponent<Tap>();
    s.tone(500, {0, 0, 10}, true);  // ahead of the world, to the left of a listener facing +X
    s.listener().transform().setEulerAngles({0, 90, 0});
    s.frame();
    s.device->pump(4096);
    EXPECT_GT(peak(std::span(tap.heard).subspan(4096), 0, 2), 0.9f);
    EXPECT_LT(peak(std::span(tap.heard).subspan(4096), 1, 2), 0.05f);
}

TEST(AudioEngine, RawAsksTheDeviceForItsChannels) {
    AudioSettings raw;
    raw.speakerMode = SpeakerMode::Raw;
    Sound s(raw, 6);
    EXPECT_EQ(s.e->audio().channels(), 6);
    ASSERT_NE(s.device, nullptr);
}

TEST(AudioClip, ResamplesAndReportsWhatItCannotRead) {
    test::TempDir dir;
    EXPECT_EQ(resampleLinear(std::vector<float>(100, 0.5f), 2, 24000, 48000).size(), 200u);
    EXPECT_THROW(AudioClip::load(dir / "missing.wav", 48000), AudioClipError);
    std::ofstream(dir / "text.wav") << "not a sound";
    try {
        AudioClip::load(dir / "text.wav", 48000);
        FAIL() << "a text file decoded";
    } catch (const AudioClipError& e) {
        EXPECT_NE(std::string(e.what()).find("text.wav"), std::string::npos) << e.what();
    }
}

// FLAC and OGG Vorbis come through the same decoder as WAV.
TEST(AudioClip, ReadsFlacAndOgg) {
    test::TempDir dir;
    for (auto [name, format] : {std::pair{"tone.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
                                std::pair{"tone.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS}}) {
        SF_INFO info{};
        info.samplerate = 44100;
        info.channels = 2;
        info.format = format;
        SNDFILE* f = sf_open((dir / name).c_str(), SFM_WRITE, &info);
        ASSERT_NE(f, nullptr) << name << ": " << sf_strerror(nullptr);
        std::vector<float> s(2 * 44100);
        for (std::size_t i = 0; i < s.size(); ++i) s[i] = 0.5f * std::sin(float(i / 2) * 0.06f);
        sf_writef_float(f, s.data(), 44100);
        sf_close(f);
        const auto clip = AudioClip::load(dir / name, 48000);
        EXPECT_EQ(clip->channels(), 2) << name;
        EXPECT_NEAR(double(clip->frames()), 48000.0, 2.0) << name;
        EXPECT_NEAR(peak(clip->samples()), 0.5f, 0.05f) << name;
    }
}

// SDL's dummy driver stands in for an output device on a machine without one: it opens
// with the format asked for and calls for blocks from its own thread.
TEST(SdlAudioDevice, TheDummyDriverDeliversBlocks) {
    struct Count : AudioCallback {
        std::atomic<int> blocks{0};
        void render(std::span<float> block, int) override {
            std::fill(block.begin(), block.end(), 0.0f);
            ++blocks;
        }
    } count;
    std::string error;
    auto device = openSdlAudioDevice({48000, 2, 512}, false, count, "dummy", error);
    ASSERT_NE(device, nullptr) << error;
    EXPECT_EQ(device->format().channels, 2);
    EXPECT_EQ(device->format().sampleRate, 48000);
    EXPECT_EQ(device->name(), "SDL dummy");
    for (int i = 0; i < 200 && count.blocks.load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GT(count.blocks.load(), 0);
    device.reset();
    const int after = count.blocks.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(count.blocks.load(), after);
}

// The scene file's "audio" object: every member optional, each checked.
TEST(AudioSettings, SceneFileObjectAndPreferences) {
    const AudioSettings s = readAudioSettings(Json::parse(R"({"speakerMode": "Quad", "sampleRate": 44100})"));
    EXPECT_EQ(s.speakerMode, SpeakerMode::Quad);
    EXPECT_EQ(s.sampleRate, 44100);
    EXPECT_EQ(s.bufferLength, 1024);
    EXPECT_EQ(readAudioSettings(Json::parse(R"({"speakerMode": 5})")).speakerMode, SpeakerMode::Surround51);
    for (const char* bad : {R"({"speakerMode": "Octo"})", R"({"sampleRate": 10})", R"({"bufferCount": "four"})",
                            R"({"volume": 1})", R"([1])"})
        EXPECT_THROW(readAudioSettings(Json::parse(bad)), AudioSettingsError) << bad;

    test::TestEngine e;
    e->prefs().addOverride("audio.speakerMode=Quad");
    e->prefs().addOverride("audio.bufferLength=512");
    e->prefs().addOverride("audio.sampleRate=12");
    AudioSettings p;
    applyAudioPreferences(e->prefs(), p, e->log());
    EXPECT_EQ(p.speakerMode, SpeakerMode::Quad);
    EXPECT_EQ(p.bufferLength, 512);
    EXPECT_EQ(p.sampleRate, 48000);
    ASSERT_EQ(e.errors().size(), 1u);
    EXPECT_NE(e.errors()[0].find("audio.sampleRate"), std::string::npos) << e.errors()[0];
}

}  // namespace
}  // namespace halocast
