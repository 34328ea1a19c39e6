#include "capture/CaptureTypes.h"

#include "capture/HalocastInterface.h"
#include "capture/SuppliedModes.h"
#include "capture/VRCapture.h"
#include "output/WriteExr.h"
#include "platform/scene/TypeRegistry.h"

namespace halocast {

namespace {

// The VRCapture type's factory, which carries the type's table of supplied modes.
struct VRCaptureFactory {
    std::shared_ptr<SuppliedModes> modes = std::make_shared<SuppliedModes>();
    std::shared_ptr<Component> operator()() const { return std::make_shared<VRCapture>(); }
};

}  // namespace

void registerCaptureTypes(TypeRegistry& types) {
    types.add<HalocastInterface>("HalocastInterface");
    types.add<VRCapture>("VRCapture").create = VRCaptureFactory{};
    types.add<WriteEXR>("WriteEXR");
}

SuppliedModes* suppliedModes(const TypeRegistry& types) {
    const TypeInfo* type = types.find(typeid(VRCapture));
    const auto* factory = type ? type->create.target<VRCaptureFactory>() : nullptr;
    return factory ? factory->modes.get() : nullptr;
}

}  // namespace halocast
