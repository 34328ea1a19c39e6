/*
 * Copies the main camera's pose to its own object, looking the camera up anew in each update.
 */
#include "playback/CameraCutSequences.h"

#include "platform/loop/Engine.h"
#include "platform/scene/Camera.h"
#include "platform/scene/SceneObject.h"
#include "playback/Need.h"

namespace halocast {

void CameraCutSequences::registerType(TypeBuilder<CameraCutSequences>& t) {
    t.summary("follows the current main camera's position and rotation every frame");
}

void CameraCutSequences::onUpdate() {
    // Throws before anything is changed, so without a main camera the object keeps its last pose.
    Camera& main = need(engine().mainCamera(), "the main camera");
    camGobject = main.object().handle();
    transform().setPosition(main.transform().position());
    transform().setRotation(main.transform().rotation());
}

}  // namespace halocast
