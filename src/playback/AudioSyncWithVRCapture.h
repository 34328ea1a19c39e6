#pragma once
// AudioSyncWithVRCapture: starts the audio source on its object in the first late frame
// update, the frame in which a capture's own per-frame work begins. `triggerAudio` false
// (from the scene) never starts it. Needs an AudioSource on its object.

#include "platform/scene/Component.h"
#include "platform/scene/TypeRegistry.h"

namespace halocast {

class AudioSyncWithVRCapture : public Component {
public:
    bool triggerAudio = true;  // the audio source is still to be started

    void onLateUpdate() override;
    static void registerType(TypeBuilder<AudioSyncWithVRCapture>& t);
};

}  // namespace halocast
