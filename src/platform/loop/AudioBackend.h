#pragma once
// AudioBackend: the engine's sound as the frame loop sees it. The engine owns one
// (Engine::audio()); audio/AudioEngine is the implementation that mixes the scene's
// AudioSources and runs the device thread, NoAudio the one that does nothing.
//
// Every call is made on the main thread. Whatever the implementation runs on its own
// audio thread (the components' onAudioFilter hooks) it synchronises itself.

#include "platform/loop/AudioSettings.h"

namespace halocast {

class Component;
class Engine;
class Log;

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
};

// An AudioBackend with no thread and no sound: it keeps its settings and calls no hook.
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

private:
    AudioSettings settings_;
};

}  // namespace halocast
