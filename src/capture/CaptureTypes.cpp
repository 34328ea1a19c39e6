/*
 * Registers the capture components by name, along with the SuppliedModes extension that
 * suppliedModes() later looks up, so both functions must be given the same registry.
 */
#include "capture/CaptureTypes.h"

#include "capture/HalocastInterface.h"
#include "capture/SuppliedModes.h"
#include "capture/VRCapture.h"
#include "output/WriteExr.h"
#include "platform/scene/TypeRegistry.h"

namespace halocast {

void registerCaptureTypes(TypeRegistry& types) {
    types.add<HalocastInterface>("HalocastInterface");
    types.add<VRCapture>("VRCapture");
    types.extension<SuppliedModes>();
    types.add<WriteEXR>("WriteEXR");
}

SuppliedModes* suppliedModes(TypeRegistry& types) { return types.findExtension<SuppliedModes>(); }

}  // namespace halocast
