#pragma once
// HideRig: for `iterations` frames, its camera also renders layer 10 and the capture's
// unwrap object tree moves to layer 10 (the tree's panorama camera renders layer 10 too,
// so that the capture still sees it). Without a VRCapture beside it (the face cameras'
// copies of it), it never finds an unwrap object and counts no frame; a frame in which the
// capture has not built the unwrap object yet does not count either. A missing camera on
// its object ends the frame update with one logged line.

#include "platform/scene/Camera.h"
#include "platform/scene/Component.h"
#include "platform/scene/TypeRegistry.h"

#include <vector>

namespace halocast {

class VRCapture;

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

}  // namespace halocast
