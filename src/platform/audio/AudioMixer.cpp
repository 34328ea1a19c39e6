/*
 * Adds up the playing voices into each block and passes the result through the listener's filter
 * hooks. The main thread fills, retargets and frees slots; render() walks those slots on the audio
 * thread, and mix() advances each one and ramps its gains. Slots and filters have separate locks,
 * so a slow hook does not hold up voice changes. Holding a lock for the whole walk is also what
 * lets release() and removeFilter() promise that their object is no longer in use.
 */
#include "platform/audio/AudioMixer.h"

#include "platform/os/Log.h"
#include "platform/scene/Component.h"
#include "platform/scene/SceneObject.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace halocast {

AudioMixer::AudioMixer() = default;

int AudioMixer::start(const Voice& voice) {
    std::lock_guard lock(voiceMutex_);
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        Slot& s = slots_[i];
        if (s.taken) continue;
        // Clears the frame, phase and ramp state left by the slot's last voice.
        s = Slot{};
        s.v = voice;
        s.taken = true;
        // At least one whole frame is needed: a stereo voice with a single sample never sounds.
        // Its slot is still taken and must be released.
        s.sounding = voice.samples.empty() ? voice.toneHz > 0.0f
                                           : voice.channels > 0 && voice.samples.size() >= std::size_t(voice.channels);
        return int(i);
    }
    return -1;
}

// Only the target changes. The slot's `current` gains stay as the last block left them, so mix()
// can ramp from there without a click.
void AudioMixer::update(int id, float volume, const ChannelGains& gains) {
    if (id < 0 || id >= kMaxVoices) return;
    std::lock_guard lock(voiceMutex_);
    Slot& s = slots_[std::size_t(id)];
    if (!s.taken) return;
    s.v.volume = volume;
    s.v.gains = gains;
}

bool AudioMixer::playing(int id) const {
    if (id < 0 || id >= kMaxVoices) return false;
    std::lock_guard lock(voiceMutex_);
    const Slot& s = slots_[std::size_t(id)];
    return s.taken && s.sounding;
}

// Waits for the lock that render() holds while mixing, so after the return no block is still
// reading the samples.
void AudioMixer::release(int id) {
    if (id < 0 || id >= kMaxVoices) return;
    std::lock_guard lock(voiceMutex_);
    slots_[std::size_t(id)] = Slot{};
}

void AudioMixer::releaseAll() {
    std::lock_guard lock(voiceMutex_);
    for (Slot& s : slots_) s = Slot{};
}

void AudioMixer::setListener(bool present, float volume) {
    // Volume is stored before presence, so a block that sees a newly present listener also gets
    // its volume.
    listenerVolume_.store(volume);
    listening_.store(present);
}

// The new list and its labels are built without the lock, which is held only for the comparison
// and the swap, so the audio thread waits briefly at most. A changed list starts with clear
// `failed` flags, so a hook that keeps throwing is logged once more.
void AudioMixer::setFilters(std::vector<std::shared_ptr<Component>> filters) {
    std::vector<Filter> next;
    {
        std::lock_guard lock(filterMutex_);
        const bool same = std::equal(filters.begin(), filters.end(), filters_.begin(), filters_.end(),
                                     [](const auto& a, const Filter& b) { return a == b.component; });
        if (same) return;
    }
    next.reserve(filters.size());
    for (auto& c : filters) {
        std::string label = c->object().path() + " " + c->typeName();
        next.push_back({std::move(c), std::move(label), false});
    }
    {
        std::lock_guard lock(filterMutex_);
        filters_.swap(next);
    }
    // `next` now holds the old list; it is released here, on the main thread.
}

void AudioMixer::removeFilter(const Component& c) {
    // Declared outside the locked scope so that what may be the last reference is dropped after
    // the lock is released.
    Filter removed;
    {
        std::lock_guard lock(filterMutex_);
        for (std::size_t i = 0; i < filters_.size(); ++i) {
            if (filters_[i].component.get() != &c) continue;
            removed = std::move(filters_[i]);
            filters_.erase(filters_.begin() + std::ptrdiff_t(i));
            break;
        }
    }
}

std::vector<const Component*> AudioMixer::filters() const {
    std::lock_guard lock(filterMutex_);
    std::vector<const Component*> out;
    for (auto& f : filters_) out.push_back(f.component.get());
    return out;
}

// Adds one voice to the block, moving each gain in a straight line from the last block's value to
// the new target.
void AudioMixer::mix(Slot& s, std::span<float> block, int channels, int rate) {
    const std::size_t ch = std::size_t(channels);
    const std::size_t frames = block.size() / ch;
    const std::size_t used = std::min(ch, std::size_t(kMaxAudioChannels));
    ChannelGains target{};
    for (std::size_t c = 0; c < used; ++c) target[c] = s.v.gains[c] * s.v.volume;
    // A new voice starts at its target instead of fading in from zero.
    if (s.fresh) s.current = target;
    s.fresh = false;
    const float inv = frames ? 1.0f / float(frames) : 0.0f;

    if (s.v.samples.empty()) {
        // Phase advance per frame: 480 Hz at 48000 Hz gives about 0.0628 radians, so one cycle
        // takes 100 frames.
        const double step = 2.0 * std::numbers::pi * double(s.v.toneHz) / double(std::max(1, rate));
        for (std::size_t i = 0; i < frames; ++i) {
            // Ends exactly at 1: with 4 frames, t runs 0.25, 0.5, 0.75, 1, and the next block
            // continues without a step.
            const float t = float(i + 1) * inv;
            const float x = float(std::sin(s.phase));
            s.phase += step;
            // Keeps the phase small, so precision does not fade on long tones; one subtraction is
            // enough for tones below the sample rate.
            if (s.phase >= 2.0 * std::numbers::pi) s.phase -= 2.0 * std::numbers::pi;
            for (std::size_t c = 0; c < used; ++c)
                block[i * ch + c] += x * (s.current[c] + (target[c] - s.current[c]) * t);
        }
        s.current = target;
        return;
    }

    const std::span<const float> data = s.v.samples;
    const std::size_t cc = std::size_t(s.v.channels);
    // An incomplete last frame is ignored: 7 stereo samples make 3 frames. start() ensures at
    // least one, so wrapping to frame 0 finds data.
    const std::size_t clipFrames = data.size() / cc;
    const bool direct = !s.v.spatial && cc > 1;
    // Averages instead of summing: stereo samples 0.5 and 0.1 become 0.3.
    const float toMono = 1.0f / float(cc);
    for (std::size_t i = 0; i < frames; ++i) {
        if (s.frame >= clipFrames) {
            if (!s.v.loop) {
                s.sounding = false;
                break;
            }
            s.frame = 0;
        }
        const float t = float(i + 1) * inv;
        const float* in = data.data() + s.frame * cc;
        if (direct && ch > 1) {
            // Not spatial: gains are 1 on the front pair, so channel 0's ramp is the volume's.
            const float vol0 = s.current[0] + (target[0] - s.current[0]) * t;
            // Clip channels beyond the outputs are dropped, and outputs beyond the clip's channels
            // get nothing from this voice.
            for (std::size_t c = 0; c < std::min(cc, used); ++c) block[i * ch + c] += in[c] * vol0;
        } else {
            float x = 0.0f;
            for (std::size_t c = 0; c < cc; ++c) x += in[c];
            x *= toMono;
            for (std::size_t c = 0; c < used; ++c)
                block[i * ch + c] += x * (s.current[c] + (target[c] - s.current[c]) * t);
        }
        ++s.frame;
    }
    s.current = target;
    // Catches a clip that ends exactly with the block, so playing() turns false now and not one
    // block later.
    if (!s.v.loop && s.frame >= clipFrames) s.sounding = false;
}

// Clears the block first because voices add to it. The order is voices, listener volume, then
// hooks.
void AudioMixer::render(std::span<float> block, int channels) {
    std::fill(block.begin(), block.end(), 0.0f);
    if (channels < 1 || block.empty()) return;
    // Works on whole frames only: 2050 samples on 4 channels become 2048, and the last two stay
    // silent.
    block = block.first(block.size() - block.size() % std::size_t(channels));
    const int rate = sampleRate_.load();
    {
        std::lock_guard lock(voiceMutex_);
        for (Slot& s : slots_)
            if (s.taken && s.sounding) mix(s, block, channels, rate);
    }
    // Voices were mixed anyway, so they keep advancing and one-shots still end while nobody
    // listens.
    if (!listening_.load()) {
        std::fill(block.begin(), block.end(), 0.0f);
        return;
    }
    const float volume = listenerVolume_.load();
    if (volume != 1.0f)
        for (float& x : block) x *= volume;
    // Held through all hooks, so a hook must not call setFilters(), removeFilter() or filters(),
    // which take the same lock.
    std::lock_guard lock(filterMutex_);
    for (Filter& f : filters_) {
        auto failed = [&](const char* what) {
            if (f.failed) return;
            f.failed = true;
            if (Log* log = log_.load())
                log->error(f.label + ".audioFilter: " + what + " (logged once; the hook gets every block still)");
        };
        // An exception stops here so that it does not leave the device's thread, and the remaining
        // hooks still run.
        try {
            f.component->onAudioFilter(block, channels);
        } catch (const std::exception& e) {
            failed(e.what());
        } catch (...) {
            failed("unknown error");
        }
    }
}

}  // namespace halocast
