#include "platform/audio/AudioSource.h"

#include "platform/audio/AudioClip.h"
#include "platform/loop/Engine.h"

namespace halocast {

void AudioSource::registerType(TypeBuilder<AudioSource>& t) {
    using S = AudioSource;
    t.summary("plays a sound clip or a tone from its object, panned by its direction from the listener")
        .field("clip", &S::clip, "resource path of a sound file (WAV, FLAC, OGG); empty plays the tone")
        .field("tone", &S::tone, "frequency of the sine tone played without a clip, Hz (0: none)")
        .field("volume", &S::volume, "gain, 0 to 1")
        .field("loop", &S::loop, "start the clip again at its end")
        .field("playOnAwake", &S::playOnAwake, "play from the start of the scene")
        .field("spatial", &S::spatial, "pan by the direction from the listener");
}

void AudioSource::loadClip(int sampleRate) {
    clip_.reset();
    if (clip.empty()) return;
    clip_ = AudioClip::load(engine().resources().require(clip), sampleRate);
}

void AudioSource::onWake() {
    loadClip(engine().audio().settings().sampleRate);
    if (playOnAwake) play();
}

void AudioSource::play() {
    playRequested_ = true;
    stopRequested_ = false;
    playing_ = clip_ || (clip.empty() && tone > 0.0f);
}

void AudioSource::stop() {
    playRequested_ = false;
    stopRequested_ = true;
    playing_ = false;
}

}  // namespace halocast
