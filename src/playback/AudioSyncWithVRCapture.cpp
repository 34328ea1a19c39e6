/*
 * Starts the audio source on its object once, with triggerAudio as a one-shot flag that the scene
 * can preset.
 */
#include "playback/AudioSyncWithVRCapture.h"

#include "platform/audio/AudioSource.h"
#include "platform/scene/SceneObject.h"

#include <stdexcept>

namespace halocast {

void AudioSyncWithVRCapture::registerType(TypeBuilder<AudioSyncWithVRCapture>& t) {
    t.summary("starts the audio source on its object in the first late frame update")
        .field("triggerAudio", &AudioSyncWithVRCapture::triggerAudio, "the audio source is still to be started");
}

void AudioSyncWithVRCapture::onLateUpdate() {
    if (triggerAudio) {
        // Cleared before the lookup, so a missing AudioSource throws once and not again in every
        // later frame.
        triggerAudio = false;
        AudioSource* source = object().getComponent<AudioSource>();
        if (!source) throw std::runtime_error("no AudioSource on this object to start");
        source->play();
    }
    triggerAudio = false;
}

}  // namespace halocast
