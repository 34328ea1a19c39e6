/*
 * Ties the camera's stored fields to their scene names and hands drawing to the engine, which
 * receives the camera itself and reads its current members.
 */
#include "platform/scene/Camera.h"

#include "platform/loop/Engine.h"

namespace halocast {

// Built on the first call and kept until the program ends, so the returned reference may be held.
// Numbering starts at 1; 0 names no mode.
const EnumNames& Camera::clearNames() {
    static const EnumNames n{"CameraClear", {{"Skybox", 1}, {"SolidColor", 2}, {"Depth", 3}, {"Nothing", 4}}};
    return n;
}

const EnumNames& Camera::eyeNames() {
    static const EnumNames n{"StereoTargetEye", {{"Both", 0}, {"Left", 1}, {"Right", 2}, {"None", 3}}};
    return n;
}

void Camera::render() { engine().renderCamera(*this); }

// targetTexture, scissor and msaaSamples are not in this table and Camera does not override
// copyRuntimeFrom, so an instantiated copy starts with their defaults and draws to the display.
void Camera::registerType(TypeBuilder<Camera>& t) {
    t.summary("renders the scene from its object, looking along +Z")
        .field("fieldOfView", &Camera::fieldOfView, "vertical field of view, degrees")
        .field("nearClipPlane", &Camera::nearClipPlane)
        .field("farClipPlane", &Camera::farClipPlane)
        .field("orthographic", &Camera::orthographic)
        .field("orthographicSize", &Camera::orthographicSize, "half the vertical extent, scene units")
        .field("clearFlags", &Camera::clearFlags, clearNames())
        .field("backgroundColor", &Camera::backgroundColor, "linear RGBA")
        .field("cullingMask", &Camera::cullingMask, "one bit per layer; -1 renders every layer")
        .field("depth", &Camera::depth, "cameras render in increasing depth")
        .field("stereoTargetEye", &Camera::stereoTargetEye, eyeNames())
        .field("rect", &Camera::rect, "viewport (x, y, width, height), normalised");
}

}  // namespace halocast
