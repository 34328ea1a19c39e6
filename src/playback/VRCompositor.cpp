#include "playback/VRCompositor.h"

#include "playback/Need.h"

namespace halocast {

void VRCompositor::registerType(TypeBuilder<VRCompositor>& t) {
    t.summary("renders its layer cameras, in order, into its own camera's render texture every frame")
        .field("cameraLayers", &VRCompositor::cameraLayers, "Camera", "the layer cameras, rendered in this order");
}

void VRCompositor::onWake() {
    camVR = object().componentHandle<Camera>();
    // The engine has one rendering path; the layer cameras only get their field of view.
    for (auto& c : cameraLayers) need(c.get(), "a camera of cameraLayers").fieldOfView = 100.0f;
}

void VRCompositor::onUpdate() {
    thisRT = need(camVR.get(), "the camera on this object").targetTexture;
    for (auto& c : cameraLayers) {
        Camera& layer = need(c.get(), "a camera of cameraLayers");
        layer.targetTexture = thisRT;
        layer.render();
    }
}

}  // namespace halocast
