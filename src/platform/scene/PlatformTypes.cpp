/*
 * Adds the built-in component types to a registry, each under the name that a scene file's "type"
 * key uses, so renaming a string here breaks scenes that hold the old one.
 */
#include "platform/loop/Engine.h"
#include "platform/scene/Animator.h"
#include "platform/scene/Camera.h"
#include "platform/scene/Light.h"
#include "platform/scene/MeshRenderer.h"
#include "platform/scene/Sky.h"
#include "platform/ui/UiImage.h"
#include "platform/ui/UiText.h"

namespace halocast {

void registerPlatformTypes(TypeRegistry& types) {
    types.add<Camera>("Camera");
    types.add<UiImage>("UiImage");
    types.add<UiText>("UiText");
    types.add<MeshRenderer>("MeshRenderer");
    types.add<Light>("Light");
    types.add<Sky>("Sky");
    types.add<Animator>("Animator");
}

}  // namespace halocast
