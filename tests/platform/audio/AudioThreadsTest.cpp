// The engine's sound with its real audio thread (the null sink): the main thread changes
// sources, the listener and the filter list while the audio thread mixes. These cases
// run under ThreadSanitizer in CI; their assertions check what each thread saw.

#include "platform/audio/AudioEngine.h"
#include "platform/audio/AudioListener.h"
#include "platform/audio/AudioSource.h"
#include "platform/audio/NullSink.h"
#include "platform/scene/SceneObject.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace halocast {
namespace {

using namespace std::chrono_literals;

struct Counter : AudioCallback {
    using Clock = std::chrono::steady_clock;
    Clock::time_point start = Clock::now();
    std::atomic<long> blocks{0};
    std::atomic<long> ahead{0};  // blocks delivered before the time they cover had passed
    double period = 0;
    void render(std::span<float> block, int) override {
        const long n = ++blocks;
        const double t = std::chrono::duration<double>(Clock::now() - start).count();
        if (double(n) * period > t + 1e-3) ++ahead;
        std::fill(block.begin(), block.end(), 0.0f);
    }
};

// The null sink never runs ahead of real time: after t seconds it has asked for at most
// t / period blocks.
TEST(NullSink, DeliversBlocksNoFasterThanRealTime) {
    Counter c;
    const AudioFormat f{48000, 2, 480};  // 10 ms blocks
    c.period = 0.01;
    {
        c.start = Counter::Clock::now();
        NullSink sink(f, c, 4);
        std::this_thread::sleep_for(300ms);
    }
    EXPECT_GT(c.blocks.load(), 0);
    EXPECT_EQ(c.ahead.load(), 0);
    const long after = c.blocks.load();
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(c.blocks.load(), after) << "the sink's thread asked for blocks after it was destroyed";
}

// A stall of the callback shorter than a second is caught up block by block, so after
// t seconds nearly t / period blocks were delivered even with a queue of four blocks.
TEST(NullSink, CatchesUpAStallOfAQuarterSecond) {
    struct Stalling : Counter {
        void render(std::span<float> block, int channels) override {
            if (blocks.load() == 5) std::this_thread::sleep_for(250ms);
            Counter::render(block, channels);
        }
    } c;
    const AudioFormat f{48000, 2, 480};  // 10 ms blocks
    c.period = 0.01;
    {
        c.start = Counter::Clock::now();
        NullSink sink(f, c, 4);
        std::this_thread::sleep_for(600ms);
    }
    // Given up after four blocks, about 25 blocks of the stall would be missing.
    EXPECT_GE(c.blocks.load(), 50);
    EXPECT_EQ(c.ahead.load(), 0);
}

struct Tap : Component {
    std::atomic<long> blocks{0};
    std::atomic<long> samples{0};
    void onAudioFilter(std::span<float> data, int) override {
        ++blocks;
        samples += long(data.size());
    }
    static void registerType(TypeBuilder<Tap>&) {}
};

TEST(AudioEngineThreads, TheMainThreadChangesTheSceneWhileTheAudioThreadMixes) {
    test::TestEngine e({}, std::make_unique<AudioEngine>([](const AudioSettings& s, AudioCallback& cb, Log&) {
                           AudioFormat f = requestedFormat(s);
                           f.blockFrames = 256;
                           return std::unique_ptr<AudioDevice>(std::make_unique<NullSink>(f, cb, s.bufferCount));
                       }));
    registerAudioTypes(e->types());
    e->types().add<Tap>("Tap");
    e->loadScene(std::make_unique<Scene>("threads"));
    SceneObject& ears = e->createObject("Ears");
    ears.addComponent<AudioListener>();
    auto& tap = ears.addComponent<Tap>();
    auto keep = std::static_pointer_cast<Tap>(tap.shared_from_this());
    std::vector<AudioSource*> tones;
    for (int i = 0; i < 8; ++i) {
        auto& s = e->createObject("Tone" + std::to_string(i)).addComponent<AudioSource>();
        s.tone = 200.0f + 50.0f * float(i);
        s.play();
        tones.push_back(&s);
    }
    for (int frame = 0; frame < 60; ++frame) {
        tones[std::size_t(frame % 8)]->stop();
        tones[std::size_t((frame + 3) % 8)]->play();
        tones[std::size_t(frame % 8)]->transform().setPosition({float(frame % 5) - 2.0f, 0.0f, 1.0f});
        ears.getComponent<AudioListener>()->volume = float(frame % 3) * 0.5f;
        if (frame == 20) tap.enabled = false;
        if (frame == 30) tap.enabled = true;
        if (frame == 40) {
            auto& extra = ears.addComponent<Tap>();
            e->destroy(&extra);
        }
        e.frames(1);
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_GT(keep->blocks.load(), 10);
    EXPECT_EQ(keep->samples.load() % 2, 0);
    e->destroy(&ears);
    e.frames(1);
    const long after = keep->blocks.load();
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(keep->blocks.load(), after) << "a hook ran after its object was destroyed";
}

}  // namespace
}  // namespace halocast
