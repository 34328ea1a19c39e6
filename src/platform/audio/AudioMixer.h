#pragma once
// AudioMixer: the audio thread's side of the engine's sound. The device calls render()
// for every block; the mixer adds up the playing voices, applies the listener's volume
// and hands the block to the audio filter hooks of the components on the listener's
// object, in component order. What the last hook leaves is what the device plays.
//
// Threads: render() runs on the audio thread; everything else on the main thread
// (AudioEngine). Voices are shared under one lock, the filter list under another, the
// listener's presence and volume are atomic. render() allocates nothing and frees
// nothing: a voice points into samples the main thread keeps alive until it has taken
// the voice back, and the filter list is swapped in and released on the main thread.
// A filter hook that throws is logged once (its object, its type) and called again with
// the next block.

#include "platform/audio/AudioClip.h"
#include "platform/audio/AudioDevice.h"
#include "platform/audio/Panning.h"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace halocast {

class Component;
class Log;

class AudioMixer final : public AudioCallback {
public:
    static constexpr int kMaxVoices = 64;

    struct Voice {
        // Interleaved samples, `channels` per frame, that the main thread keeps alive
        // while the voice is taken (a clip's samples()); none: a sine tone of toneHz.
        std::span<const float> samples;
        int channels = 1;
        float toneHz = 0.0f;
        float volume = 1.0f;
        bool loop = false;
        // true: the clip's channels are mixed down to one signal and spread by `gains`;
        // false: the samples' channel i plays on output channel i at `volume`.
        bool spatial = true;
        ChannelGains gains{};
    };

    AudioMixer();

    // Main thread: where filter failures are logged (nothing is logged without one).
    void setLog(Log* log) { log_.store(log); }
    // Main thread: the sample rate of the blocks to come (tones need it).
    void setSampleRate(int rate) { sampleRate_.store(rate); }

    // Main thread. A new voice that starts at the clip's first frame (the tone at phase 0)
    // in the next block. Returns its number, or -1 when all kMaxVoices are taken.
    int start(const Voice& voice);
    // Main thread. New volume and gains of voice `id`, reached by a ramp over the next block.
    void update(int id, float volume, const ChannelGains& gains);
    // Main thread. False once a voice that does not loop has played its clip to the end.
    bool playing(int id) const;
    // Main thread. Takes the voice back (silent from the next block on); the caller may
    // then let go of its clip. Unknown or free numbers do nothing.
    void release(int id);
    void releaseAll();

    // Main thread: whether a listener hears the mix, and its volume (applied to the mix
    // before the filter hooks). Without a listener the blocks are silent and no hook runs.
    void setListener(bool present, float volume);

    // Main thread. The components whose onAudioFilter hooks get every block from now on,
    // in this order. The lists are compared first; an unchanged list is left alone.
    void setFilters(std::vector<std::shared_ptr<Component>> filters);
    // Main thread: takes `c` out of the filter list. When this returns, no hook of `c` runs
    // and none will.
    void removeFilter(const Component& c);
    std::vector<const Component*> filters() const;

    // Audio thread.
    void render(std::span<float> block, int channels) override;

private:
    struct Slot {
        Voice v;
        bool taken = false;     // owned by the main thread's caller
        bool sounding = false;  // mixed; cleared by the audio thread at a one-shot's end
        bool fresh = true;      // no block mixed yet: start at the target gains
        std::size_t frame = 0;
        double phase = 0.0;
        ChannelGains current{};
    };
    void mix(Slot& s, std::span<float> block, int channels, int rate);

    mutable std::mutex voiceMutex_;
    std::array<Slot, kMaxVoices> slots_;

    struct Filter {
        std::shared_ptr<Component> component;
        std::string label;    // "<object path> <Type>", taken on the main thread
        bool failed = false;  // its failure was logged
    };
    mutable std::mutex filterMutex_;
    std::vector<Filter> filters_;

    std::atomic<bool> listening_{false};
    std::atomic<float> listenerVolume_{1.0f};
    std::atomic<int> sampleRate_{48000};
    std::atomic<Log*> log_{nullptr};
};

}  // namespace halocast
