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

    RenderTexturePool& pool = texturePool();
    auto face = [&] { return pool.getTemporary(qualityTemp, qualityTemp, depthBufferSize, renderTexFormat); };
    for (auto* t : {&flTex, &llTex, &rlTex, &dlTex, &blTex, &tlTex}) *t = face();

    ResourceStore& store = e.resources();
    for (auto [field, name] : {std::pair{&FL, "FL"}, {&FR, "FR"}, {&LL, "LL"}, {&LR, "LR"}, {&RL, "RL"}, {&RR, "RR"},
                               {&DL, "DL"}, {&DR, "DR"}, {&BL, "BL"}, {&BR, "BR"}, {&TL, "TL"}, {&TR, "TR"}})
        *field = store.loadMaterial(std::string("RTs/Materials/") + name);
    // The scanline material matters only to the high-quality readback, which reports
    // its absence itself.
    try {
        HQMat = store.loadMaterial("RTs/Materials/hQScanline");
    } catch (const ResourceError&) {
        HQMat.reset();
    }

    auto target = [&](const char* slot) {
        const FaceSlot& s = faceSlot(slot);
        if (!slotExists(*this, s)) return;
        (this->*s.camera).require(s.name).targetTexture = this->*s.texture;
    };
    for (const char* s : {"LL", "RL", "TL", "BL", "FL", "DL"}) target(s);

    const std::shared_ptr<Material>* all[] = {&FL, &FR, &LL, &LR, &RL, &RR, &DL, &DR, &BL, &BR, &TL, &TR};
    for (auto* m : all) (*m)->setFloat("_U", float(resolutionH));
    for (auto* m : all) (*m)->setFloat("_V", float(resolution));

    const bool full = captureAngle == VRCaptureAngle::_360;
    auto bind = [](Material& m, const char* property, const std::shared_ptr<RenderTexture>& t) {
        m.setTexture(property, t);
    };
    if (!isStereo()) {
        // One eye: each pair of materials shows the L texture of its face.
        bind(*FL, "_Main", flTex), bind(*FR, "_Main", flTex);
        bind(*LL, "_Main", llTex), bind(*LR, "_Main", llTex);
        bind(*RL, "_Main", rlTex), bind(*RR, "_Main", rlTex);
        if (full) bind(*BL, "_Main", blTex), bind(*BR, "_Main", blTex);
        for (auto* m : {&TL, &TR})
            for (const char* p : {"_Main", "_MainR", "_MainX", "_MainRX"}) bind(**m, p, tlTex);
        for (auto* m : {&DL, &DR})
            for (const char* p : {"_Main", "_MainR", "_MainX", "_MainRX"}) bind(**m, p, dlTex);
    } else {
        for (auto* t : {&dlxTex, &drxTex, &tlxTex, &trxTex, &frTex, &lrTex, &rrTex, &drTex, &trTex}) *t = face();
        if (full) brTex = face();

        bind(*FL, "_Main", flTex), bind(*FR, "_Main", frTex);
        bind(*LL, "_Main", llTex), bind(*LR, "_Main", lrTex);
        bind(*RL, "_Main", rlTex), bind(*RR, "_Main", rrTex);
        if (full) bind(*BL, "_Main", blTex), bind(*BR, "_Main", brTex);
        bind(*TL, "_Main", tlTex), bind(*TL, "_MainR", trTex), bind(*TL, "_MainX", trxTex), bind(*TL, "_MainRX", tlxTex);
        bind(*TR, "_Main", trTex), bind(*TR, "_MainR", tlTex), bind(*TR, "_MainX", tlxTex), bind(*TR, "_MainRX", trxTex);
        bind(*DL, "_Main", dlTex), bind(*DL, "_MainR", drTex), bind(*DL, "_MainX", dlxTex), bind(*DL, "_MainRX", drxTex);
        bind(*DR, "_Main", drTex), bind(*DR, "_MainR", dlTex), bind(*DR, "_MainX", drxTex), bind(*DR, "_MainRX", dlxTex);

        for (const char* s : {"LR", "RR", "TR", "BR", "FR", "DR", "DRX", "DLX", "TRX", "TLX"}) target(s);
    }

    if (captureType != VRCaptureList::HalocastRT) {
        e.time().setCaptureFramerate(FPS);
        createDirectories(fullPath);
    }
}

}  // namespace halocast
