/*
 * Pins a panorama sphere to the eye by copying the eye camera's position onto its own object in
 * each frame update.
 */
#include "playback/StereoPanorama.h"

#include "platform/scene/SceneObject.h"
#include "playback/Need.h"

namespace halocast {

void StereoPanorama::registerType(TypeBuilder<StereoPanorama>& t) {
    t.summary("keeps its object (a panorama mapping sphere) at the eye camera's position")
        .field("eyeCamera", &StereoPanorama::eyeCamera, "the object whose position the sphere follows");
}

// The sphere is this component's own object, so only eyeCamera is registered for scenes to set.
void StereoPanorama::onStart() { mappingSphere = object().handle(); }

void StereoPanorama::onUpdate() {
    need(mappingSphere.get(), "mappingSphere")
        .transform()
        .setPosition(need(eyeCamera.get(), "eyeCamera").transform().position());
}

}  // namespace halocast
