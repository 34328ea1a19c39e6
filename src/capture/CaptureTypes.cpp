/*
 * Adds the capture components to a registry under the names by which they are looked up.
 */
#include "capture/CaptureTypes.h"

#include "capture/HalocastInterface.h"
#include "capture/VRCapture.h"
#include "platform/scene/TypeRegistry.h"

namespace halocast {

void registerCaptureTypes(TypeRegistry& types) {
    types.add<HalocastInterface>("HalocastInterface");
    types.add<VRCapture>("VRCapture");
}

}  // namespace halocast
