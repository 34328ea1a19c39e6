/*
 * Decides which listener hears the scene and describes the listener type to the registry. The
 * choice is made anew on each call, so disabling the current listener hands over to the next.
 */
#include "platform/audio/AudioListener.h"

#include "platform/loop/Engine.h"
#include "platform/scene/SceneObject.h"

namespace halocast {

AudioListener* AudioListener::active(Engine& engine) {
    AudioListener* best = nullptr;
    for (AudioListener* l : engine.scene().componentsOfType<AudioListener>()) {
        if (!l->isActiveAndEnabled()) continue;
        // The lowest serial wins whatever order the scene lists them in: of 7 and 3, 3 hears.
        if (!best || l->object().serial() < best->object().serial()) best = l;
    }
    return best;
}

void AudioListener::registerType(TypeBuilder<AudioListener>& t) {
    t.summary("hears the scene's sound from its object; the components on its object filter the mix")
        .field("volume", &AudioListener::volume, "gain of the whole mix, 0 to 1");
}

}  // namespace halocast
