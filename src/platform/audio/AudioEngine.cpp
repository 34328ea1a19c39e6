/*
 * Connects the scene's sources and listener to the mixer, and owns the device that pulls blocks
 * from it. Once per update, frameUpdate picks the listener, opens or reopens the device, turns
 * each source's play and stop requests into mixer voices with fresh gains, and hands over the
 * filter components and volume. Sources only set flags; the voice numbers and the references that
 * keep playing clips alive are held here. A voice must be released before its clip reference is
 * dropped, because the audio thread reads the samples directly.
 */
#include "platform/audio/AudioEngine.h"

#include "platform/audio/Ambisonics.h"

#include "platform/audio/AudioClip.h"
#include "platform/audio/AudioListener.h"
#include "platform/audio/AudioSource.h"
#include "platform/loop/Engine.h"
#include "platform/os/Log.h"
#include "platform/scene/SceneObject.h"
#include "platform/scene/Transform.h"

#include <algorithm>

namespace halocast {

AudioEngine::AudioEngine(AudioDeviceOpener opener) : opener_(std::move(opener)) {}

AudioEngine::~AudioEngine() { shutdown(); }

// A running device is not touched here: a change only marks it, and the swap happens in
// frameUpdate or, for Raw, in channels(). The mixer's rate is likewise left alone while a device
// runs, since tones being mixed depend on it.
void AudioEngine::configure(const AudioSettings& settings, Log& log) {
    log_ = &log;
    mixer_.setLog(&log);
    if (device_ && !(settings == settings_)) reopen_ = true;
    settings_ = settings;
    if (!device_) mixer_.setSampleRate(settings.sampleRate);
}

// While a reopen is pending, the old device's count no longer applies. The answer is then the
// count the next device will be asked for, except in Raw, where the device is replaced at once to
// find out.
int AudioEngine::channels() {
    if (device_ && !reopen_) return device_->format().channels;
    if (settings_.speakerMode == SpeakerMode::Raw) {
        // Only the device knows its own layout.
        if (reopen_) closeDevice();
        openDevice();
        return device_->format().channels;
    }
    return requestedFormat(settings_).channels;
}

void AudioEngine::openDevice() {
    if (device_) return;
    static Log silent;
    Log& log = log_ ? *log_ : silent;
    // Set before opening because the device may call render() before the opener returns; corrected
    // below to the rate the device really got.
    mixer_.setSampleRate(settings_.sampleRate);
    device_ = opener_(settings_, mixer_, log);
    reopen_ = false;
    if (!device_) return;
    const AudioFormat& f = device_->format();
    mixer_.setSampleRate(f.sampleRate);
    log.info("audio: " + device_->name() + ", " + std::to_string(f.channels) + " channels at " +
             std::to_string(f.sampleRate) + " Hz, blocks of " + std::to_string(f.blockFrames) + " frames");
}

void AudioEngine::closeDevice() {
    // The device's destructor waits for a block in progress; afterwards no voice is mixed.
    device_.reset();
}

// Volume and gains are provisional: updateSources calls update() on the new voice later in the
// same pass. The clip reference is taken before start(), so the samples outlive the voice.
void AudioEngine::startVoice(Source& s) {
    AudioMixer::Voice v;
    s.clip = s.source->loadedClip();
    if (s.clip) {
        v.samples = s.clip->samples();
        v.channels = s.clip->channels();
    }
    // A clip wins over a tone; the mixer treats a voice without samples as a tone.
    v.toneHz = s.clip ? 0.0f : s.source->tone;
    v.volume = s.source->volume;
    v.loop = s.source->loop;
    v.spatial = s.source->spatial || microphone_;  // the microphone mixes every sound down to one
    s.voice = mixer_.start(v);
    if (s.voice < 0) {
        s.clip.reset();
        if (log_)
            log_->error(s.source->object().path() + " AudioSource: more than " +
                        std::to_string(AudioMixer::kMaxVoices) + " sounds at once; this one does not play");
    }
}

// Release comes first: once it returns, the audio thread no longer reads the samples and the clip
// may go. It can be called for a source that has no voice.
void AudioEngine::stopVoice(Source& s) {
    if (s.voice >= 0) mixer_.release(s.voice);
    s.voice = -1;
    s.clip.reset();
}

// Runs three steps: forget dead sources, adopt new ones, then settle requests and refresh gains
// for each. A request is consumed in the pass that sees it.
void AudioEngine::updateSources(Engine& engine, const AudioListener* listener) {
    // Drop sources that are gone; the component is destroyed only after componentRemoved.
    std::erase_if(sources_, [&](Source& s) {
        if (!s.component.expired()) return false;
        // The raw `source` pointer may dangle at this point, so stopVoice must use only the voice
        // number and the clip.
        stopVoice(s);
        return true;
    });
    for (AudioSource* a : engine.scene().componentsOfType<AudioSource>(true)) {
        const bool known = std::any_of(sources_.begin(), sources_.end(),
                                       [&](const Source& s) { return s.source == a; });
        if (!known) sources_.push_back({a->weak_from_this(), a, nullptr, -1});
    }
    // Gains have to fit the blocks the running device asks for, even when a reopen is pending.
    const int channels = device_ ? device_->format().channels : requestedFormat(settings_).channels;
    Mat4 toListener(1.0f);
    if (listener) toListener = listener->transform().worldToLocal();
    for (Source& s : sources_) {
        AudioSource& a = *s.source;
        // play() and stop() clear each other's flag, so the later call of a frame wins. A disabled
        // source also loses its pending play request and will not start by itself when enabled
        // again.
        if (a.stopRequested_ || !a.isActiveAndEnabled()) {
            stopVoice(s);
            a.stopRequested_ = false;
            if (!a.isActiveAndEnabled()) a.playRequested_ = false;
            a.playing_ = false;
        }
        if (a.playRequested_ && a.isActiveAndEnabled()) {
            a.playRequested_ = false;
            stopVoice(s);  // play() while playing starts again from the beginning
            // play() has already set playing_ to whether there is anything to play. If no voice is
            // free, the next line takes it back, so isPlaying() turns false.
            if (a.playing_) startVoice(s);
            if (s.voice < 0) a.playing_ = false;
        }
        if (s.voice < 0) continue;
        // The mixer has reached the end of a one-shot, but its slot stays taken until it is
        // released here.
        if (!mixer_.playing(s.voice)) {
            stopVoice(s);
            a.playing_ = false;
            continue;
        }
        // The fourth component of 1 makes the matrix apply its translation too, giving the
        // position relative to the listener.
        const Vec4 p = toListener * Vec4(a.transform().position(), 1.0f);
        const ChannelGains gains = microphone_ && channels == 4 ? tetrahedralGains(Vec3(p), a.spatial)
                                                                : panGains(channels, Vec3(p), a.spatial);
        mixer_.update(s.voice, std::clamp(a.volume, 0.0f, 1.0f), gains);
    }
}

void AudioEngine::frameUpdate(Engine& engine) {
    AudioListener* listener = AudioListener::active(engine);
    // A device is replaced only while someone listens; closing it first lets the next line open
    // one with the new settings.
    if (listener && reopen_) closeDevice();
    if (listener && !device_) openDevice();
    updateSources(engine, listener);
    if (!listener) {
        mixer_.setListener(false, 1.0f);
        mixer_.setFilters({});
        return;
    }
    std::vector<std::shared_ptr<Component>> filters;
    for (const auto& c : listener->object().components())
        if (c->enabled) filters.push_back(c);
    mixer_.setFilters(std::move(filters));
    mixer_.setListener(true, std::max(0.0f, listener->volume));
}

// For callers outside the scene's sources. Nothing refreshes such a voice each frame, so its
// volume and gains are final here. The caller keeps the samples alive until releaseVoice(). Empty
// samples are refused because the mixer would take them for a tone.
int AudioEngine::acquireVoice(const ClipVoice& clip) {
    if (clip.channels < 1 || clip.samples.empty()) return -1;
    AudioMixer::Voice v;
    v.samples = clip.samples;
    v.channels = clip.channels;
    v.volume = std::clamp(clip.volume, 0.0f, 1.0f);
    v.spatial = false;
    // Not panned: a mono sound on the front pair, more channels on their own outputs.
    v.gains = panGains(channels(), Vec3(0, 0, 1), false);
    return mixer_.start(v);
}

void AudioEngine::releaseVoice(int voice) { mixer_.release(voice); }

// The filter goes first, which waits for any hook in progress; then the voice is returned. A
// source has at most one entry, so the search stops at the first match.
void AudioEngine::componentRemoved(Component& component) {
    mixer_.removeFilter(component);
    for (auto it = sources_.begin(); it != sources_.end(); ++it) {
        if (it->source != &component) continue;
        stopVoice(*it);
        sources_.erase(it);
        break;
    }
}

void AudioEngine::shutdown() {
    // Closing first ends the audio thread's calls, so filters, voices and finally the clip
    // references can be dropped without a block in progress. The destructor repeats this after an
    // explicit shutdown(), which then finds nothing left to do.
    closeDevice();
    mixer_.setFilters({});
    mixer_.releaseAll();
    sources_.clear();
}

}  // namespace halocast
