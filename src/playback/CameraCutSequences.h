#pragma once
// CameraCutSequences: follows the current main camera's position and rotation every frame,
// so it follows camera cuts. Without a main camera the frame update ends with one logged
// line.

#include "platform/scene/Component.h"
#include "platform/scene/TypeRegistry.h"

namespace halocast {

class CameraCutSequences : public Component {
public:
    Handle<SceneObject> camGobject;
    void onUpdate() override;
    static void registerType(TypeBuilder<CameraCutSequences>& t);
};

}  // namespace halocast
