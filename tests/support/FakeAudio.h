#pragma once
// An audio backend for logic tests that plays nothing (as NoAudio) and records the voices
// asked of it.

#include "platform/loop/AudioBackend.h"

#include <vector>

namespace halocast::test {

class FakeAudio final : public AudioBackend {
public:
    void configure(const AudioSettings& settings, Log&) override { settings_ = settings; }
    const AudioSettings& settings() const override { return settings_; }
    int channels() override { return 2; }
    void frameUpdate(Engine&) override {}
    void componentRemoved(Component&) override {}
    void shutdown() override {}
    // Voice numbers are the places in `voices`.
    int acquireVoice(const ClipVoice& clip) override {
        voices.push_back({clip, false});
        return int(voices.size()) - 1;
    }
    void releaseVoice(int voice) override {
        if (voice >= 0 && voice < int(voices.size())) voices[std::size_t(voice)].released = true;
    }

    struct Voice {
        ClipVoice clip;
        bool released;
    };
    std::vector<Voice> voices;

private:
    AudioSettings settings_;
};

}  // namespace halocast::test
