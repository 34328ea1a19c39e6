#pragma once
// AudioListener: the ears of the scene. The mix is heard from its object's position and
// heading; the components on its object get every mixed block in their onAudioFilter
// hooks, in component order, on the audio thread.
//
// Only one listener hears: the first enabled one on an active object, in creation order
// (AudioListener::active). Without one the engine plays silence and calls no hook.
// Main thread; the engine's audio update hands `volume` to the audio thread.

#include "platform/scene/Component.h"
#include "platform/scene/TypeRegistry.h"

namespace halocast {

class AudioListener : public Component {
public:
    float volume = 1.0f;  // gain of the whole mix, 0 silences it (the filter hooks get the silence)

    // The listener that hears, or nullptr.
    static AudioListener* active(Engine& engine);

    static void registerType(TypeBuilder<AudioListener>& t);
};

}  // namespace halocast
