#pragma once
// The small components that scenes use beside VRCapture, or on their own when they show
// panoramas. Each is independent; none checks the references it is given (a missing
// camera or object ends its hook with one logged line), but for HideRig's capture.
//
//   VRCompositor        renders its layer cameras, in order, into its own camera's target
//                       every frame (each over what the ones before left).
//   CameraCutSequences  follows the current main camera's position and rotation.
//   Delay               activates `Object` 10 s of game time after the start.
//   HideRig             for `iterations` frames: its camera also renders layer 10 and the
//                       capture's unwrap object tree moves to layer 10 (the tree's panorama
//                       camera renders layer 10 too, so that the capture still sees it).
//                       Without a VRCapture beside it (the face cameras' copies of it),
//                       it never finds an unwrap object and counts no frame.
//   MouseControlVR      mouse-look while the primary button is held, pitch clamped.
//   StereoPanorama      keeps its object (a mapping sphere) at `eyeCamera`'s position.
//   XRQuality           sets the headset's eye-texture resolution scale at the start.
//   VRBuilderScript     BuildObject: a copy of `obj` at `spawnPoint` (for a UI event).

#include "platform/scene/Camera.h"
#include "platform/scene/Component.h"
#include "platform/scene/TypeRegistry.h"

#include <memory>
#include <vector>

namespace halocast {

class RenderTexture;
class VRCapture;

class VRCompositor : public Component {
public:
    std::vector<Handle<Camera>> cameraLayers;  // rendered in this order
    Handle<Camera> camVR;
    std::shared_ptr<RenderTexture> thisRT;

    void onWake() override;
    void onUpdate() override;
    static void registerType(TypeBuilder<VRCompositor>& t);
};

class CameraCutSequences : public Component {
public:
    Handle<SceneObject> camGobject;
    void onUpdate() override;
    static void registerType(TypeBuilder<CameraCutSequences>& t);
};

class Delay : public Component {
public:
    Handle<SceneObject> Object;
    void onStart() override;
    void call();
    static void registerType(TypeBuilder<Delay>& t);
};

class HideRig : public Component {
public:
    int iterations = 10;
    int i = 0;
    // A handle, as it must read as empty once its target is gone: the face cameras are
    // copies of the capture's object, this component included, without the VRCapture.
    Handle<VRCapture> VRcap;
    Camera* cam = nullptr;
    Handle<SceneObject> rig;
    std::vector<SceneObject*> rigObjects;

    void onStart() override;
    void onUpdate() override;
    static void registerType(TypeBuilder<HideRig>& t);
};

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

class StereoPanorama : public Component {
public:
    Handle<SceneObject> mappingSphere;
    Handle<SceneObject> eyeCamera;
    void onStart() override;
    void onUpdate() override;
    static void registerType(TypeBuilder<StereoPanorama>& t);
};

class XRQuality : public Component {
public:
    float number = 2.5f;
    void onStart() override;
    static void registerType(TypeBuilder<XRQuality>& t);
};

class VRBuilderScript : public Component {
public:
    Handle<SceneObject> obj;
    Vec3 spawnPoint{0, 0, 0};
    void BuildObject();
    static void registerType(TypeBuilder<VRBuilderScript>& t);
};

// Angle in degrees brought into -180..180 (350 is -10).
float signedAngle(float degrees);

}  // namespace halocast
