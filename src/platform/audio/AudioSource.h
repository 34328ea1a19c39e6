#pragma once
// AudioSource: a sound in the scene — a clip (WAV, FLAC, OGG, ... through libsndfile) or
// a sine tone — that plays from its object's position.
//
// The clip is read at the wake hook from the resource store (`clip` is a resource path)
// and resampled to the engine's output rate, once for every source of the scene that
// plays the same file (they share the decoded clip); the distinct clips of a scene hold
// at most the preference audio.maxSceneSamples together (AudioClip.h). A missing or unreadable file, or one
// past either limit, fails the wake hook (the engine logs it) and the source stays
// silent. play(), stop() and isPlaying()
// are main-thread calls: the engine's audio update of the same frame (after the late
// frame updates) starts or stops the sound, which begins with the next block. A spatial
// source is panned by its direction from the listener (Panning.h); there is no distance
// attenuation. Disabling the source or deactivating its object stops it.

#include "platform/scene/Component.h"
#include "platform/scene/TypeRegistry.h"

#include <filesystem>
#include <memory>
#include <string>

namespace halocast {

class AudioClip;

class AudioSource : public Component {
public:
    std::string clip;         // resource path of the sound file; empty: the tone
    float tone = 0.0f;        // Hz of a sine tone played when there is no clip (0: nothing to play)
    float volume = 1.0f;      // gain, 0 to 1
    bool loop = false;        // start again at the end of the clip
    bool playOnAwake = true;  // play from the wake hook on
    bool spatial = true;      // panned by direction; false: the clip's own channels, front pair for one

    void play();
    void stop();
    // From play() until stop(), the end of a clip that does not loop, or the source being
    // disabled; false when there is nothing to play.
    bool isPlaying() const { return playing_; }
    // The clip read at wake (nullptr for a tone).
    const std::shared_ptr<const AudioClip>& loadedClip() const { return clip_; }

    void onWake() override;

    static void registerType(TypeBuilder<AudioSource>& t);

private:
    friend class AudioEngine;
    // (Re)reads `clip` at `sampleRate`; throws what the decoder throws.
    void loadClip(int sampleRate);

    std::shared_ptr<const AudioClip> clip_;
    std::filesystem::path clipFile_;  // the file clip_ was decoded from
    bool playRequested_ = false;
    bool stopRequested_ = false;
    bool playing_ = false;
};

}  // namespace halocast
