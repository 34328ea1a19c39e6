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
// Whether RenderPano() makes the slot's face texture: the L set's six always (a rig
// without the Back pair keeps its Back texture, unbound), the others where the slot exists.
bool faceTextureExists(const VRCapture& capture, const FaceSlot& slot);

using FaceTexture = std::shared_ptr<RenderTexture> VRCapture::*;

// The texture properties of a face material, in the order of FaceMaterial's bindings.
inline constexpr std::array<const char*, 4> kFaceProperties{"_Main", "_MainR", "_MainX", "_MainRX"};

// One shared face material of the unwrap object: its field, its resource path, and the
// face textures bound to _Main, _MainR, _MainX and _MainRX in a mono and in a stereo
// capture (nullptr: the property is not bound). The side faces bind _Main only; Top and
// Down blend four views by longitude.
struct FaceMaterial {
    const char* name;      // "FL"
    const char* resource;  // "RTs/Materials/FL"
    std::shared_ptr<Material> VRCapture::*material;
    bool back;  // a Back face: bound only at 360 degrees
    std::array<FaceTexture, 4> mono;
    std::array<FaceTexture, 4> stereo;
};

// The twelve face materials: FL, FR, LL, LR, RL, RR, DL, DR, BL, BR, TL, TR.
const std::array<FaceMaterial, 12>& faceMaterials();

// Whether the panorama's alpha is the faces' coverage (0 where their cameras drew
// nothing over a transparent clear colour): with useAlpha, for the formats whose
// read-back keeps alpha (PNG, EXR, Direct); a JPG has none. Otherwise it is opaque.
inline bool alphaIsCoverage(const VRCapture& capture) {
    return capture.useAlpha && capture.ImageFormatType != VRFormatList::JPG;
}

// Turns `camera` so that it looks from where it is at the node's convergence point —
// the node's world position plus its forward axis times `distance` — with the node's up
// axis as the up hint. Every camera of a node so toes in toward one point.
void aimAtNode(Transform& camera, const Transform& node, float distance);

}  // namespace halocast
