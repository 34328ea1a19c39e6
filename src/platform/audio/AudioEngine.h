#pragma once
// AudioEngine: the engine's sound (an AudioBackend) — the mixer of the scene's
// AudioSources and the device thread that plays the mix.
//
// The device opens at the first audio update that finds an AudioListener (or when
// channels() must ask it, in Raw), with the settings of the last configure(), through
// the opener it was made with: openAudioDevice (SDL or the null sink, by the settings'
// `device`) in the command line, a null sink or a test's own device in tests. Sources
// heard before the device opens start with its first block, together with whatever the
// filter hooks record.
//
// Main thread only, apart from the mixer's audio thread (AudioMixer.h).

#include "platform/audio/AudioDevice.h"
#include "platform/audio/AudioMixer.h"
#include "platform/audio/AudioTypes.h"  // registerAudioTypes, which whoever makes the engine calls
#include "platform/loop/AudioBackend.h"

#include <memory>
#include <vector>

namespace halocast {

class AudioSource;

class AudioEngine final : public AudioBackend {
public:
    explicit AudioEngine(AudioDeviceOpener opener = openAudioDevice);
    ~AudioEngine() override;

    void configure(const AudioSettings& settings, Log& log) override;
    const AudioSettings& settings() const override { return settings_; }
    int channels() override;
    void frameUpdate(Engine& engine) override;
    void componentRemoved(Component& component) override;
    void shutdown() override;
    void setAmbisonicMicrophone(bool on) override { microphone_ = on; }
    int acquireVoice(const ClipVoice& clip) override;
    void releaseVoice(int voice) override;

    // The open device (nullptr before the first listener and after shutdown()).
    const AudioDevice* device() const { return device_.get(); }
    AudioMixer& mixer() { return mixer_; }

private:
    struct Source {
        std::weak_ptr<Component> component;
        AudioSource* source;
        std::shared_ptr<const AudioClip> clip;  // keeps the voice's clip alive
        int voice = -1;
    };
    void openDevice();
    void closeDevice();
    void updateSources(Engine& engine, const class AudioListener* listener);
    void startVoice(Source& s);
    void stopVoice(Source& s);

    AudioDeviceOpener opener_;
    AudioSettings settings_;
    AudioMixer mixer_;
    std::unique_ptr<AudioDevice> device_;
    bool reopen_ = false;  // the settings changed while the device ran
    Log* log_ = nullptr;
    std::vector<Source> sources_;
    bool microphone_ = false;  // setAmbisonicMicrophone()
};

}  // namespace halocast
