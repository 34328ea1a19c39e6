/*
 * Binds type names, as used by SceneObject::addComponent, to C++ component types; a second call on
 * the same registry throws std::logic_error.
 */
#include "platform/scene/SceneTypes.h"

#include "platform/scene/Animator.h"
#include "platform/scene/Camera.h"
#include "platform/scene/Light.h"
#include "platform/scene/MeshRenderer.h"
#include "platform/scene/Sky.h"

namespace halocast {

void registerSceneTypes(TypeRegistry& types) {
    types.add<Camera>("Camera");
    types.add<MeshRenderer>("MeshRenderer");
    types.add<Light>("Light");
    types.add<Sky>("Sky");
    types.add<Animator>("Animator");
}

}  // namespace halocast
