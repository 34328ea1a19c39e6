/*
 * Loads a source's clip at wake and records what the game asks of it. play() and stop() touch no
 * voice: they set flags that the engine's audio update reads and clears later. Decoded clips are
 * shared between sources, and the distinct ones count against a common sample budget.
 */
#include "platform/audio/AudioSource.h"

#include "platform/audio/AudioClip.h"
#include "platform/loop/Engine.h"
#include "platform/os/Preferences.h"
#include "platform/scene/Scene.h"

#include <algorithm>
#include <vector>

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
    // Cleared first, so a load that throws leaves the source without a clip.
    clip_.reset();
    clipFile_.clear();
    if (clip.empty()) return;
    const std::filesystem::path file = engine().resources().require(clip);
    // A clip another source of the scene has decoded at this rate is shared; the others
    // count against what the scene's clips may hold together.
    std::size_t held = 0;
    std::vector<const AudioClip*> counted;
    for (AudioSource* other : engine().scene().componentsOfType<AudioSource>(true)) {
        if (other == this || !other->clip_) continue;
        if (other->clipFile_ == file && other->clip_->sampleRate() == sampleRate) {
            clip_ = other->clip_;
            clipFile_ = file;
            return;
        }
        // Sources may share one decoded clip, so each is counted once: three sources on one clip
        // of 1000 samples and a fourth with 500 hold 1500, not 3500.
        if (std::find(counted.begin(), counted.end(), other->clip_.get()) != counted.end()) continue;
        counted.push_back(other->clip_.get());
        held += other->clip_->samples().size();
    }
    const std::size_t limit = std::size_t(
        std::max(0, engine().prefs().getInt(kMaxSceneSamplesPreference, int(kMaxSceneClipSamples))));
    // The sizes are unsigned, so a plain subtraction would wrap: with limit 100 and 150 held,
    // nothing is left. A negative preference has already become 0.
    const std::size_t left = held >= limit ? 0 : limit - held;
    try {
        clip_ = AudioClip::load(file, sampleRate, std::min(kMaxClipSamples, left));
    } catch (const AudioClipTooLong& e) {
        // Tells which limit was hit. With the full per-clip allowance available, the file itself
        // is too long and the decoder's error stands; with less left, the scene's budget was the
        // tighter bound and the message names it.
        if (left >= kMaxClipSamples) throw;
        throw AudioClipTooLong(file.string() + ": decoded, the scene's clips would hold more than the " +
                               std::to_string(limit) + " samples they may hold together (preference " +
                               kMaxSceneSamplesPreference + "; the " + std::to_string(counted.size()) +
                               " others hold " + std::to_string(held) + ")");
    }
    clipFile_ = file;
}

// If loading throws, play() is not reached and the source stays silent.
void AudioSource::onWake() {
    loadClip(engine().audio().settings().sampleRate);
    if (playOnAwake) play();
}

void AudioSource::play() {
    playRequested_ = true;
    stopRequested_ = false;
    // Set at once, so isPlaying() answers before the next audio update. A named clip that did not
    // load does not fall back to the tone.
    playing_ = clip_ || (clip.empty() && tone > 0.0f);
}

// Also cancels a play() from the same frame that has not been handled yet.
void AudioSource::stop() {
    playRequested_ = false;
    stopRequested_ = true;
    playing_ = false;
}

}  // namespace halocast
