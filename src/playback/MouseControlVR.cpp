#include "playback/MouseControlVR.h"

#include "platform/loop/Engine.h"

#include <algorithm>
#include <cmath>

namespace halocast {

float signedAngle(float degrees) {
    float a = std::fmod(degrees, 360.0f);
    if (a > 180.0f) a -= 360.0f;
    if (a <= -180.0f) a += 360.0f;
    return a;
}

void MouseControlVR::registerType(TypeBuilder<MouseControlVR>& t) {
    t.summary("mouse-look while the primary mouse button is held, with the pitch clamped")
        .field("mouseSensitivity", &MouseControlVR::mouseSensitivity, "factor on the mouse axes (with the frame time)")
        .field("clampAngle", &MouseControlVR::clampAngle, "pitch limit both ways, degrees")
        .field("rotY", &MouseControlVR::rotY, "current yaw, degrees")
        .field("rotX", &MouseControlVR::rotX, "current pitch, degrees");
}

void MouseControlVR::onStart() {
    // Euler angles read back in 0..360: an object pitched 10 degrees up reads 350, which
    // would snap to the upper limit at the first drag. Taken as -180..180 it starts at -10.
    const Vec3 e = transform().localEulerAngles();
    rotY = signedAngle(e.y);
    rotX = signedAngle(e.x);
}

void MouseControlVR::onUpdate() {
    Input& in = engine().input();
    if (!in.mouseButton(0)) return;
    const float dt = engine().time().deltaTime();
    rotY += in.axis("Mouse X") * mouseSensitivity * dt;
    rotX -= in.axis("Mouse Y") * mouseSensitivity * dt;
    rotX = std::clamp(rotX, -clampAngle, clampAngle);
    transform().setRotation(quatFromEuler(Vec3(rotX, rotY, 0.0f)));
}

}  // namespace halocast
