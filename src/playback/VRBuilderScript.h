#pragma once
// VRBuilderScript: BuildObject makes a copy of `obj` at `spawnPoint` (an operation a scene
// binds to a UI event). A missing `obj` ends it with one logged line.

#include "platform/scene/Component.h"
#include "platform/scene/TypeRegistry.h"

namespace halocast {

class VRBuilderScript : public Component {
public:
    Handle<SceneObject> obj;
    Vec3 spawnPoint{0, 0, 0};
    void BuildObject();
    static void registerType(TypeBuilder<VRBuilderScript>& t);
};

}  // namespace halocast
