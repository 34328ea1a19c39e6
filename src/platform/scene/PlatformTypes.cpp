#include "platform/loop/Engine.h"
#include "platform/scene/Camera.h"
#include "platform/ui/UiImage.h"

namespace halocast {

void registerPlatformTypes(TypeRegistry& types) {
    types.add<Camera>("Camera");
    types.add<UiImage>("UiImage");
    types.add<UiText>("UiText");
}

}  // namespace halocast
