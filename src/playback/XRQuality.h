#pragma once
// XRQuality: sets the headset's eye-texture resolution scale at the start.

#include "platform/scene/Component.h"
#include "platform/scene/TypeRegistry.h"

namespace halocast {

class XRQuality : public Component {
public:
    float number = 2.5f;
    void onStart() override;
    static void registerType(TypeBuilder<XRQuality>& t);
};

}  // namespace halocast
