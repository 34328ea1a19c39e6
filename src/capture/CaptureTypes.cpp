#include "capture/CaptureTypes.h"

#include "capture/HalocastInterface.h"
#include "capture/VRCapture.h"
#include "output/WriteExr.h"
#include "platform/scene/TypeRegistry.h"

namespace halocast {

void registerCaptureTypes(TypeRegistry& types) {
    types.add<HalocastInterface>("HalocastInterface");
    types.add<VRCapture>("VRCapture");
    types.add<WriteEXR>("WriteEXR");
}

}  // namespace halocast
