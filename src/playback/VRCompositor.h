#pragma once
// VRCompositor: renders its layer cameras, in order, into its own camera's target every
// frame (each over what the ones before left). Its own camera is taken at the wake hook,
// its target re-read every frame. A missing camera ends the hook with one logged line.

#include "platform/scene/Camera.h"
#include "platform/scene/Component.h"
#include "platform/scene/TypeRegistry.h"

#include <memory>
#include <vector>

namespace halocast {

class RenderTexture;

class VRCompositor : public Component {
public:
    std::vector<Handle<Camera>> cameraLayers;  // rendered in this order
    Handle<Camera> camVR;
    std::shared_ptr<RenderTexture> thisRT;

    void onWake() override;
    void onUpdate() override;
    static void registerType(TypeBuilder<VRCompositor>& t);
};

}  // namespace halocast
