#pragma once
// StereoPanorama: keeps its object (a mapping sphere) at `eyeCamera`'s position (the
// position only). A missing `eyeCamera` ends the frame update with one logged line.

#include "platform/scene/Component.h"
#include "platform/scene/TypeRegistry.h"

namespace halocast {

class StereoPanorama : public Component {
public:
    Handle<SceneObject> mappingSphere;
    Handle<SceneObject> eyeCamera;
    void onStart() override;
    void onUpdate() override;
    static void registerType(TypeBuilder<StereoPanorama>& t);
};

}  // namespace halocast
