// RenderPano(): face textures for the face cameras, bound to the shared face materials
// of the unwrap object.
//
// Material contract ("RTs/Materials/<FIELD>", one per face and eye set):
//   _U       float    panorama height in pixels (resolutionH)
//   _V       float    panorama width in pixels (resolution)
//   _Main    texture  the face's own view
//   _MainR   texture  Top and Down only: the same face in the other set
//   _MainX   texture  Top and Down only: an X view (eye offset along the node's local y)
//   _MainRX  texture  Top and Down only: the other X view
//   _Coverage float    1: the panorama's alpha is the faces' coverage (useAlpha with a
//                      format that keeps alpha), over a panorama camera that clears to
//                      transparent black; 0: opaque
// The properties are set on the store's shared material objects, so the unwrap
// geometry must draw with those same materials.

#include "capture/VRCapture.h"
#include "render/Rig.h"

#include "platform/assets/ResourceStore.h"
#include "platform/gpu/Material.h"
#include "platform/gpu/Texture2D.h"
#include "platform/loop/Engine.h"
#include "platform/os/Files.h"
#include "platform/scene/Camera.h"
#include "platform/scene/SceneObject.h"

#include <cstring>

namespace halocast {

namespace {

// A readback texture that starts opaque black: rows a readback leaves unwritten (the
// top row of an odd-height top/bottom panorama) stay black and opaque.
std::shared_ptr<Texture2D> makeReadbackTexture(int width, int height, PixelFormat format) {
    auto t = std::make_shared<Texture2D>(width, height, format,
                                         format == PixelFormat::RGBA16F ? ColorSpace::Linear : ColorSpace::Srgb);
    Image& img = t->image();
    const std::size_t pixels = std::size_t(width) * std::size_t(height);
    if (format == PixelFormat::RGBA8) {
        for (std::size_t i = 0; i < pixels; ++i) img.pixels[i * 4 + 3] = 255;
    } else if (format == PixelFormat::RGBA16F) {
        const std::uint16_t one = 0x3C00;  // half 1.0
        for (std::size_t i = 0; i < pixels; ++i) std::memcpy(&img.pixels[i * 8 + 6], &one, 2);
    }
    return t;
}

}  // namespace

void VRCapture::RenderPano() {
    Engine& e = engine();
    screenShot = makeReadbackTexture(resolution, resolutionH, texFormat);
    if (isStereo() && hQ) screenShotHQ = makeReadbackTexture(resolution, resolutionH, texFormat);

    TexturePool& pool = texturePool();
    for (const FaceSlot& s : faceSlots())
        if (faceTextureExists(*this, s))
            this->*s.texture = pool.getTemporary(qualityTemp, qualityTemp, depthBufferSize, renderTexFormat);
    for (const FaceSlot& s : faceSlots())
        if (slotExists(*this, s)) (this->*s.camera).require(s.name).targetTexture = this->*s.texture;

    Resources& store = e.resources();
    for (const FaceMaterial& f : faceMaterials()) this->*f.material = store.loadMaterial(f.resource);
    // The scanline material matters only to the high-quality readback, which reports
    // its absence itself.
    try {
        HQMat = store.loadMaterial("RTs/Materials/hQScanline");
    } catch (const ResourceError&) {
        HQMat.reset();
    }

    const bool coverage = alphaIsCoverage(*this);
    if (coverage)
        if (Camera* panCam = panoramaCam ? panoramaCam->getComponent<Camera>() : nullptr)
            panCam->backgroundColor = {0, 0, 0, 0};
    const bool full = captureAngle == VRCaptureAngle::_360;
    for (const FaceMaterial& f : faceMaterials()) {
        Material& m = *(this->*f.material);
        m.setFloat("_U", float(resolutionH));
        m.setFloat("_V", float(resolution));
        m.setFloat("_Coverage", coverage ? 1.0f : 0.0f);
        if (f.back && !full) continue;
        const auto& binding = isStereo() ? f.stereo : f.mono;
        // Top and Down blend their four views by longitude; one eye binds the same view to
        // all four, so a single fetch gives the same colour.
        if (f.mono[1]) m.setFloat("_Blend", isStereo() ? 1.0f : 0.0f);
        for (std::size_t i = 0; i < kFaceProperties.size(); ++i)
            if (binding[i]) m.setTexture(kFaceProperties[i], this->*binding[i]);
    }

    if (captureType != VRCaptureList::HalocastRT) {
        e.time().setCaptureFramerate(FPS);
        createDirectories(fullPath);
    }
}

}  // namespace halocast
