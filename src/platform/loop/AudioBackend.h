#pragma once
// AudioBackend: the engine's sound as the frame loop sees it. The engine owns one
// (Engine::audio()); audio/AudioEngine is the implementation that mixes the scene's
// AudioSources and runs the device thread, NoAudio the one that does nothing.
//
// Every call is made on the main thread. Whatever the implementation runs on its own
// audio thread (the components' onAudioFilter hooks) it synchronises itself.

#include "platform/scene/AudioSettings.h"

#include <span>

namespace halocast {

class Component;
class Engine;
class Log;

// A sound that no AudioSource plays (a video's track), for a voice of the mixer of its
// own: interleaved samples at the output rate, `channels` per frame, played once from
// the first, unpanned (a mono sound on the front pair, more channels each on its own
// output) at `volume`, 0 to 1. The samples belong to the caller, who keeps them alive
// and unchanged until the voice is released.
struct ClipVoice {
    std::span<const float> samples;
    int channels = 1;
    float volume = 1.0f;
};

class AudioBackend {
public:
    virtual ~AudioBackend() = default;

    // The settings the device opens with, and the log for what the device and the audio
    // thread report (it outlives the backend). The engine passes them at construction and
    // at every scene load (before the scene's components wake). A device that already
    // runs with other settings is closed and opens again with these at the next
    // frameUpdate.
    virtual void configure(const AudioSettings& settings, Log& log) = 0;
    virtual const AudioSettings& settings() const = 0;
    // The channel count of the blocks the filter hooks receive: the speaker mode's, 2 in
    // MatrixEncoded, and in Raw the device's own layout (which may open the device).
    virtual int channels() = 0;

    // While on, a four-channel mix is what a virtual tetrahedral microphone at the
    // listener picks up (audio/Ambisonics.h, tetrahedralGains) instead of four speaker
    // feeds, so that the ambisonic matrix of an audio pass turns it into first-order
    // ambisonics with height; sounds that are not spatial are mixed down to one signal
    // and given to every capsule alike. Sounds started from then on follow it; off by
    // default, and in every other channel count it changes nothing.
    virtual void setAmbisonicMicrophone(bool on) { (void)on; }

    // Once per frame, after the late frame updates: AudioSources' play and stop requests,
    // positions and volumes, the listener and the filter hooks of its object reach the
    // mixer; the device opens once a listener exists.
    virtual void frameUpdate(Engine& engine) = 0;
    // Before a component's onDestroy: when this returns, the audio thread runs none of its
    // hooks and plays nothing of it any more.
    virtual void componentRemoved(Component& component) = 0;
    // Stops the audio thread and closes the device (the engine calls it when it shuts down).
    virtual void shutdown() = 0;

    // A voice that plays `clip` from the next block on: its number, or -1 when none is
    // free or the backend plays no sound.
    virtual int acquireVoice(const ClipVoice& clip) = 0;
    // Takes voice `voice` back: silent from the next block on, and the caller may let its
    // samples go when this returns. -1 and numbers not handed out do nothing.
    virtual void releaseVoice(int voice) = 0;
};

// An AudioBackend with no thread and no sound: it keeps its settings, calls no hook and
// has no voice to hand out.
// The engine's default when it is made without one.
class NoAudio final : public AudioBackend {
public:
    void configure(const AudioSettings& settings, Log&) override { settings_ = settings; }
    const AudioSettings& settings() const override { return settings_; }
    int channels() override {
        const int n = speakerModeChannels(settings_.speakerMode);
        return n > 0 ? n : 2;
    }
    void frameUpdate(Engine&) override {}
    void componentRemoved(Component&) override {}
    void shutdown() override {}
    int acquireVoice(const ClipVoice&) override { return -1; }
    void releaseVoice(int) override {}

private:
    AudioSettings settings_;
};

}  // namespace halocast
