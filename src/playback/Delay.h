#pragma once
// Delay: activates `Object` 10 s of game time after the start ("call", invoked by name).
// A missing `Object` ends "call" with one logged line.

#include "platform/scene/Component.h"
#include "platform/scene/TypeRegistry.h"

namespace halocast {

class Delay : public Component {
public:
    Handle<SceneObject> Object;
    void onStart() override;
    void call();
    static void registerType(TypeBuilder<Delay>& t);
};

}  // namespace halocast
