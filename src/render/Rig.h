#pragma once
// The panorama rig: the face slots of VRCapture and how a face camera is aimed.
//
// A slot is one face camera: its camera field, its scene object field, its face texture
// and the rig node (direction) it hangs under. Names follow the fields: face letter
// (L Left, R Right, T Top, B Back, F Front, D Down), eye set (L or R), and X for the
// four extra Top and Down views of a stereo rig. The L set is the viewer's right eye and
// the R set the left eye: players expect the left eye in the upper half (top/bottom) or
// on the left (side by side), where the readback puts the R set.

#include "capture/VRCapture.h"

#include <array>
#include <memory>

namespace halocast {

class Camera;
class Transform;

struct FaceSlot {
    const char* name;  // "LL", "TRX", ...
    Handle<Camera> VRCapture::*camera;
    Handle<SceneObject> VRCapture::*object;
    std::shared_ptr<RenderTexture> VRCapture::*texture;
    Handle<SceneObject> VRCapture::*node;
    // The eye offset in units of IPDistance / 2, along the node's local axes.
    Vec3 offset;
    bool stereoOnly;  // only in a stereo rig (the R set and the X views)
    bool back;        // a Back face: only at 360 degrees
};

// Every slot, in the order the rig copies the main camera: LL, RL, TL, BL, FL, DL, then
// LR, RR, TR, BR, FR, DR, DRX, DLX, TRX, TLX. The face cameras of the high-quality
// readback render in this order too.
const std::array<FaceSlot, 16>& faceSlots();
// The slot of a name ("FL"); throws std::out_of_range for an unknown one.
const FaceSlot& faceSlot(std::string_view name);
// Whether the rig of `capture`'s settings has this slot.
bool slotExists(const VRCapture& capture, const FaceSlot& slot);

// Turns `camera` so that it looks from where it is at the node's convergence point —
// the node's world position plus its forward axis times `distance` — with the node's up
// axis as the up hint. Every camera of a node so toes in toward one point.
void aimAtNode(Transform& camera, const Transform& node, float distance);

}  // namespace halocast
