#include "render/Rig.h"

#include "capture/HalocastInterface.h"
#include "platform/assets/ResourceStore.h"
#include "platform/loop/Engine.h"
#include "platform/scene/Camera.h"
#include "platform/scene/SceneObject.h"

#include <stdexcept>
#include <string>

namespace halocast {

namespace {

using V = VRCapture;

// Components a face camera must not carry over from the main camera: it neither
// animates on its own, nor starts a capture of its own, nor listens.
constexpr const char* kStrippedTypes[] = {"Animator", "Animation", "VRCapture", "AudioListener"};

// Layer of the unwrap objects, which the main camera and the face cameras never render.
constexpr int kUnwrapLayer = 11;

// Aiming order of a stereo rig (the re-aiming of every frame uses it too) and of a mono
// rig.
constexpr const char* kStereoAimOrder[] = {"FL", "FR", "LL", "LR", "RL",  "RR",  "BL",  "BR",
                                           "TL", "TR", "DL", "DR", "TLX", "TRX", "DLX", "DRX"};
constexpr const char* kMonoAimOrder[] = {"FL", "LL", "RL", "BL", "TL", "DL"};

SceneObject& requireNode(SceneObject& rigObject, const char* name) {
    if (SceneObject* n = rigObject.find(name)) return *n;
    throw std::runtime_error(std::string("resource \"Rig\": the rig has no direction node \"") + name + "\"");
}

// The unwrap object of the capture's type and coverage and its panorama camera, with the
// preview component told the panorama's layout.
void buildUnwrapObject(VRCapture& c) {
    Engine& e = c.engine();
    const bool realTime = c.captureType == VRCaptureList::HalocastRT;
    const bool full = c.captureAngle == VRCaptureAngle::_360;
    const char* unwrapName = realTime ? (full ? "360UnwrappedRT2" : "180UnwrappedRT2")
                                      : (full ? "360Unwrapped" : "180Unwrapped");
    SceneObject& unwrap = e.instantiate(e.resources().loadTemplate(unwrapName));
    c.renderPanorama = unwrap.handle();
    SceneObject* panCam = unwrap.findDeep("PanoramaCamera");
    if (!panCam)
        throw std::runtime_error(std::string("resource \"") + unwrapName + "\" has no object named \"PanoramaCamera\"");
    c.panoramaCam = panCam->handle();

    auto* hi = unwrap.getComponent<HalocastInterface>();
    if (!hi)
        throw std::runtime_error(std::string("resource \"") + unwrapName +
                                 "\" has no HalocastInterface component on its root");
    hi->height = c.resolutionH;
    hi->width = c.resolution;
    if (realTime) {
        if (c.panoramaType == VRModeList::EquidistantMono) hi->mono = true;
        if (c.panoramaType == VRModeList::EquidistantStereoSBS) hi->sbs = true;
    }
    // One eye draws one quad set: the other would lie hidden behind it, drawn for nothing.
    if (c.panoramaType == VRModeList::EquidistantMono)
        if (SceneObject* hidden = unwrap.findDeep("QuadR")) hidden->setActive(false);
    if (c.panoramaType == VRModeList::EquidistantStereo) hi->height = c.resolutionH / 2;
    if (c.panoramaType == VRModeList::EquidistantStereoSBS) hi->width = c.resolution / 2;
    // Laid out now, not from its first frame update on: a still's scanline readback runs
    // at the end of this frame. A reference the layout lacks is left to that update, which
    // reports it in every frame.
    try {
        hi->onUpdate();
    } catch (const std::exception&) {
    }
}

}  // namespace

const std::array<FaceSlot, 16>& faceSlots() {
    static const std::array<FaceSlot, 16> slots{{
        {"LL", &V::camLL, &V::cloneCamLL, &V::llTex, &V::camll, {1, 0, 0}, false, false},
        {"RL", &V::camRL, &V::cloneCamRL, &V::rlTex, &V::camrl, {1, 0, 0}, false, false},
        {"TL", &V::camTL, &V::cloneCamTL, &V::tlTex, &V::camtl, {-1, 0, 0}, false, false},
        {"BL", &V::camBL, &V::cloneCamBL, &V::blTex, &V::cambl, {1, 0, 0}, false, true},
        {"FL", &V::camFL, &V::cloneCamFL, &V::flTex, &V::camfl, {1, 0, 0}, false, false},
        {"DL", &V::camDL, &V::cloneCamDL, &V::dlTex, &V::camdl, {1, 0, 0}, false, false},
        {"LR", &V::camLR, &V::cloneCamLR, &V::lrTex, &V::camll, {-1, 0, 0}, true, false},
        {"RR", &V::camRR, &V::cloneCamRR, &V::rrTex, &V::camrl, {-1, 0, 0}, true, false},
        {"TR", &V::camTR, &V::cloneCamTR, &V::trTex, &V::camtl, {1, 0, 0}, true, false},
        {"BR", &V::camBR, &V::cloneCamBR, &V::brTex, &V::cambl, {-1, 0, 0}, true, true},
        {"FR", &V::camFR, &V::cloneCamFR, &V::frTex, &V::camfl, {-1, 0, 0}, true, false},
        {"DR", &V::camDR, &V::cloneCamDR, &V::drTex, &V::camdl, {-1, 0, 0}, true, false},
        {"DRX", &V::camDRX, &V::cloneCamDRX, &V::drxTex, &V::camdl, {0, -1, 0}, true, false},
        {"DLX", &V::camDLX, &V::cloneCamDLX, &V::dlxTex, &V::camdl, {0, 1, 0}, true, false},
        {"TRX", &V::camTRX, &V::cloneCamTRX, &V::trxTex, &V::camtl, {0, -1, 0}, true, false},
        {"TLX", &V::camTLX, &V::cloneCamTLX, &V::tlxTex, &V::camtl, {0, 1, 0}, true, false},
    }};
    return slots;
}

const FaceSlot& faceSlot(std::string_view name) {
    for (const auto& s : faceSlots())
        if (name == s.name) return s;
    throw std::out_of_range("faceSlot: no face slot named " + std::string(name));
}

bool slotExists(const VRCapture& capture, const FaceSlot& slot) {
    if (slot.stereoOnly && !capture.isStereo()) return false;
    if (slot.back && capture.captureAngle != VRCaptureAngle::_360) return false;
    return true;
}

bool faceTextureExists(const VRCapture& capture, const FaceSlot& slot) {
    return !slot.stereoOnly || slotExists(capture, slot);
}

const std::array<FaceMaterial, 12>& faceMaterials() {
    // Mono shows the L set through both materials of a face; stereo gives each its own
    // set, and Top and Down the other set's view and the two X views besides.
    static const std::array<FaceMaterial, 12> materials{{
        {"FL", "RTs/Materials/FL", &V::FL, false, {&V::flTex}, {&V::flTex}},
        {"FR", "RTs/Materials/FR", &V::FR, false, {&V::flTex}, {&V::frTex}},
        {"LL", "RTs/Materials/LL", &V::LL, false, {&V::llTex}, {&V::llTex}},
        {"LR", "RTs/Materials/LR", &V::LR, false, {&V::llTex}, {&V::lrTex}},
        {"RL", "RTs/Materials/RL", &V::RL, false, {&V::rlTex}, {&V::rlTex}},
        {"RR", "RTs/Materials/RR", &V::RR, false, {&V::rlTex}, {&V::rrTex}},
        {"DL",
         "RTs/Materials/DL",
         &V::DL,
         false,
         {&V::dlTex, &V::dlTex, &V::dlTex, &V::dlTex},
         {&V::dlTex, &V::drTex, &V::dlxTex, &V::drxTex}},
        {"DR",
         "RTs/Materials/DR",
         &V::DR,
         false,
         {&V::dlTex, &V::dlTex, &V::dlTex, &V::dlTex},
         {&V::drTex, &V::dlTex, &V::drxTex, &V::dlxTex}},
        {"BL", "RTs/Materials/BL", &V::BL, true, {&V::blTex}, {&V::blTex}},
        {"BR", "RTs/Materials/BR", &V::BR, true, {&V::blTex}, {&V::brTex}},
        {"TL",
         "RTs/Materials/TL",
         &V::TL,
         false,
         {&V::tlTex, &V::tlTex, &V::tlTex, &V::tlTex},
         {&V::tlTex, &V::trTex, &V::trxTex, &V::tlxTex}},
        {"TR",
         "RTs/Materials/TR",
         &V::TR,
         false,
         {&V::tlTex, &V::tlTex, &V::tlTex, &V::tlTex},
         {&V::trTex, &V::tlTex, &V::tlxTex, &V::trxTex}},
    }};
    return materials;
}

void aimAtNode(Transform& camera, const Transform& node, float distance) {
    const Vec3 target = node.position() + node.forward() * distance;
    camera.lookAt(target, node.up());
}

void VRCapture::PreparePano() {
    Engine& e = engine();

    // Formats and face size.
    if (ImageFormatType == VRFormatList::EXR_HDRI) {
        texFormat = PixelFormat::RGBA16F;
        renderTexFormat = RenderTextureFormat::ARGBHalf;
    } else {
        texFormat = useAlpha ? PixelFormat::RGBA8 : PixelFormat::RGB8;
    }
    qualityTemp = renderQuality * (resolution / 32);

    Camera* mainCamera = object().getComponent<Camera>();
    if (!mainCamera)
        throw std::runtime_error("VRCapture on '" + object().path() +
                                 "' needs a Camera on the same object: the rig copies that camera");

    // The rig under the main camera, keeping the template's local transform.
    SceneObject& rigObject = e.instantiate(e.resources().loadTemplate("Rig"), &object());
    rigObject.setName("Rig");
    rig = rigObject.handle();

    cam = object().handle();
    restoreFOV = mainCamera->fieldOfView;
    mainCamera->fieldOfView = 100.0f;
    mainCamera->cullingMask = ~(1 << kUnwrapLayer);

    camll = requireNode(rigObject, "Left").handle();
    camrl = requireNode(rigObject, "Right").handle();
    camfl = requireNode(rigObject, "Front").handle();
    camtl = requireNode(rigObject, "Top").handle();
    cambl = requireNode(rigObject, "Back").handle();
    camdl = requireNode(rigObject, "Down").handle();

    buildFaceCameras();

    buildUnwrapObject(*this);

    // Aiming. The direct video mode (reached here by a still) keeps its cameras unaimed.
    if (isStereo()) {
        reAimStereoCameras();
    } else if (panoramaType == VRModeList::EquidistantMono) {
        EnvironmentDistance = 10000.0f;
        for (const char* name : kMonoAimOrder) {
            const FaceSlot& s = faceSlot(name);
            if (!slotExists(*this, s)) continue;
            aimAtNode((this->*s.object)->transform(), (this->*s.node)->transform(), EnvironmentDistance);
        }
    }
}

void VRCapture::buildFaceCameras() {
    Engine& e = engine();
    // Every copy is made before any is attached, so each carries its own copy of the rig
    // (nodes only) and of the main camera's other children.
    for (const FaceSlot& s : faceSlots()) {
        if (!slotExists(*this, s)) continue;
        SceneObject& copy = e.instantiate(object());
        for (const auto& c : std::vector(copy.components())) {
            for (const char* stripped : kStrippedTypes) {
                if (c->typeName() != stripped) continue;
                // Disabled at once: the copy must not start before it is removed at the end
                // of the frame (a copied VRCapture would build a rig of its own).
                c->enabled = false;
                e.destroy(c.get());
            }
        }
        this->*s.object = copy.handle();
    }
    for (const FaceSlot& s : faceSlots()) {
        if (!slotExists(*this, s)) continue;
        SceneObject& copy = *(this->*s.object);
        Handle<Camera> camera = copy.componentHandle<Camera>();
        if (!camera) throw std::runtime_error("face camera " + std::string(s.name) + ": the copy has no Camera");
        this->*s.camera = camera;
    }
    // Eye offsets along the node's local axes: d = IPDistance / 2, none for one eye.
    const float d = panoramaType == VRModeList::EquidistantMono ? 0.0f : IPDistance / 2.0f;
    for (const FaceSlot& s : faceSlots()) {
        if (!slotExists(*this, s)) continue;
        SceneObject& copy = *(this->*s.object);
        copy.setParent((this->*s.node).get(), false);
        copy.transform().setLocalPosition(s.offset * d);
    }
}

void VRCapture::reAimStereoCameras() {
    for (const char* name : kStereoAimOrder) {
        const FaceSlot& s = faceSlot(name);
        if (!slotExists(*this, s)) continue;
        SceneObject* camera = (this->*s.object).get();
        SceneObject* node = (this->*s.node).get();
        if (camera && node) aimAtNode(camera->transform(), node->transform(), EnvironmentDistance);
    }
}

}  // namespace halocast
