#include "capture/CaptureTypes.h"

#include "capture/HalocastInterface.h"
#include "platform/scene/TypeRegistry.h"

namespace halocast {

void registerCaptureTypes(TypeRegistry& types) { types.add<HalocastInterface>("HalocastInterface"); }

}  // namespace halocast
