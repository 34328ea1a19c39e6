#include "playback/HideRig.h"

#include "capture/VRCapture.h"
#include "platform/scene/SceneObject.h"
#include "playback/Need.h"

namespace halocast {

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

}  // namespace halocast
