#pragma once
// MouseControlVR: mouse-look while the primary button is held, the pitch clamped to
// ±`clampAngle`; it starts from its object's rotation at the start hook.

#include "platform/scene/Component.h"
#include "platform/scene/TypeRegistry.h"

namespace halocast {

class MouseControlVR : public Component {
public:
    float mouseSensitivity = 100.0f;
    float clampAngle = 80.0f;
    float rotY = 0.0f;  // yaw, degrees
    float rotX = 0.0f;  // pitch, degrees

    void onStart() override;
    void onUpdate() override;
    static void registerType(TypeBuilder<MouseControlVR>& t);
};

// Angle in degrees brought into -180..180 (350 is -10).
float signedAngle(float degrees);

}  // namespace halocast
