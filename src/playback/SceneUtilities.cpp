#include "playback/SceneUtilities.h"

#include "capture/VRCapture.h"
#include "platform/loop/Engine.h"
#include "platform/scene/SceneObject.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace halocast {

float signedAngle(float degrees) {
    float a = std::fmod(degrees, 360.0f);
    if (a > 180.0f) a -= 360.0f;
    if (a <= -180.0f) a += 360.0f;
    return a;
}

namespace {
template <class T>
T& need(T* p, const char* what) {
    if (!p) throw std::runtime_error(std::string(what) + " is not set");
    return *p;
}
}  // namespace

// ---- VRCompositor --------------------------------------------------------------------

void VRCompositor::registerType(TypeBuilder<VRCompositor>& t) {
    t.summary("renders its layer cameras, in order, into its own camera's render texture every frame");
}

void VRCompositor::onWake() {
    camVR = object().componentHandle<Camera>();
    // The engine has one rendering path; the layer cameras only get their field of view.
    for (auto& c : cameraLayers) need(c.get(), "a camera of cameraLayers").fieldOfView = 100.0f;
}

void VRCompositor::onUpdate() {
    thisRT = need(camVR.get(), "the camera on this object").targetTexture;
    for (auto& c : cameraLayers) {
        Camera& layer = need(c.get(), "a camera of cameraLayers");
        layer.targetTexture = thisRT;
        layer.render();
    }
}

// ---- CameraCutSequences --------------------------------------------------------------

void CameraCutSequences::registerType(TypeBuilder<CameraCutSequences>& t) {
    t.summary("follows the current main camera's position and rotation every frame");
}

void CameraCutSequences::onUpdate() {
    Camera& main = need(engine().mainCamera(), "the main camera");
    camGobject = main.object().handle();
    transform().setPosition(main.transform().position());
    transform().setRotation(main.transform().rotation());
}

// ---- Delay ---------------------------------------------------------------------------

void Delay::registerType(TypeBuilder<Delay>& t) {
    t.summary("activates an object 10 seconds of game time after the start")
        .field("Object", &Delay::Object, "the object to activate")
        .operation("call", &Delay::call);
}

void Delay::onStart() { invoke("call", 10.0); }

void Delay::call() { need(Object.get(), "Object").setActive(true); }

// ---- HideRig -------------------------------------------------------------------------

void HideRig::registerType(TypeBuilder<HideRig>& t) {
    t.summary("for its first frames, shows layer 10 in its camera and moves the capture's unwrap object there")
        .field("iterations", &HideRig::iterations, "frames in which the work is done")
        .field("i", &HideRig::i, "frames done so far");
}

void HideRig::onStart() { VRcap = object().componentHandle<VRCapture>(); }

void HideRig::onUpdate() {
    if (i >= iterations) return;
    cam = &need(object().getComponent<Camera>(), "the camera on this object");
    cam->cullingMask |= 1 << 10;
    // No capture (any more): a face camera is a copy of the main camera's object, this
    // component included, and the copy's VRCapture is removed right after it is made.
    // That copy never gets an unwrap object, like a capture that has not built it yet.
    VRCapture* capture = VRcap.get();
    if (!capture) return;
    rig = capture->renderPanorama;
    if (!rig) return;  // not built yet: this frame does not count
    rigObjects.clear();
    auto collect = [&](auto&& self, SceneObject& o) -> void {
        rigObjects.push_back(&o);
        for (auto& child : o.children()) self(self, *child);
    };
    collect(collect, *rig);
    for (SceneObject* o : rigObjects) {
        o->setLayer(10);
        // The unwrap tree's own camera renders only the unwrap layer: it must follow its
        // quads to layer 10, or every panorama read back from it is black.
        if (auto* c = o->getComponent<Camera>()) c->cullingMask |= 1 << 10;
    }
    ++i;
}

// ---- MouseControlVR ------------------------------------------------------------------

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

// ---- StereoPanorama ------------------------------------------------------------------

void StereoPanorama::registerType(TypeBuilder<StereoPanorama>& t) {
    t.summary("keeps its object (a panorama mapping sphere) at the eye camera's position")
        .field("eyeCamera", &StereoPanorama::eyeCamera, "the object whose position the sphere follows");
}

void StereoPanorama::onStart() { mappingSphere = object().handle(); }

void StereoPanorama::onUpdate() {
    need(mappingSphere.get(), "mappingSphere").transform().setPosition(need(eyeCamera.get(), "eyeCamera").transform().position());
}

// ---- XRQuality -----------------------------------------------------------------------

void XRQuality::registerType(TypeBuilder<XRQuality>& t) {
    t.summary("sets the headset's eye-texture resolution scale at the start")
        .field("number", &XRQuality::number, "eye-texture resolution scale");
}

void XRQuality::onStart() { engine().headset().setEyeTextureResolutionScale(number); }

// ---- VRBuilderScript -----------------------------------------------------------------

void VRBuilderScript::registerType(TypeBuilder<VRBuilderScript>& t) {
    t.summary("BuildObject: a copy of obj at spawnPoint (bound to a UI event)")
        .field("obj", &VRBuilderScript::obj, "the object to copy")
        .field("spawnPoint", &VRBuilderScript::spawnPoint, "world position of the copy")
        .operation("BuildObject", &VRBuilderScript::BuildObject);
}

void VRBuilderScript::BuildObject() {
    engine().instantiate(need(obj.get(), "obj"), spawnPoint, Quat(1, 0, 0, 0));
}

}  // namespace halocast
