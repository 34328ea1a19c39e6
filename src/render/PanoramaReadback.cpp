// Panorama readback: the unwrap object rendered by its panorama camera and read into
// screenShot (one eye, or both stacked top/bottom or side by side), the scanline mode,
// and the vertical flip.
//
// Eye layout of the standard readback: top/bottom puts the "QuadL" panorama in the lower
// half and "QuadR" in the upper half; side by side puts "QuadR" on the left and "QuadL"
// on the right. A quad at local z 1.5 is in front of the panorama camera and hides one at
// z 6.5. The face textures shown are those the engine rendered in the previous frame.

#include "capture/VRCapture.h"
#include "render/Rig.h"

#include "platform/gpu/GlobalShaderValues.h"
#include "platform/gpu/Material.h"
#include "platform/gpu/Rect.h"
#include "platform/gpu/Texture2D.h"
#include "platform/loop/Engine.h"
#include "platform/scene/Camera.h"
#include "platform/scene/SceneObject.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>

namespace halocast {

namespace {

constexpr float kFront = 1.5f;  // local z of the quad the panorama camera sees
constexpr float kBehind = 6.5f;

SceneObject& requireQuad(SceneObject& unwrap, const char* name) {
    if (SceneObject* q = unwrap.findDeep(name)) return *q;
    throw std::runtime_error("unwrap object '" + unwrap.name() + "' has no object named \"" + name + "\"");
}

SceneObject& requireChild(SceneObject& parent, const char* name) {
    if (SceneObject* c = parent.find(name)) return *c;
    throw std::runtime_error("'" + parent.path() + "' has no child named \"" + name + "\"");
}

Camera& requireCamera(SceneObject& object, const char* what) {
    if (Camera* c = object.getComponent<Camera>()) return *c;
    throw std::runtime_error(std::string(what) + " '" + object.path() + "' has no Camera");
}

void place(SceneObject& quad, float x, float z) { quad.transform().setLocalPosition({x, 0.0f, z}); }

// Renders `camera` into `target` and makes `target` the engine's active render texture,
// the source of pixel reads.
void renderInto(Engine& engine, Camera& camera, const std::shared_ptr<RenderTexture>& target) {
    camera.targetTexture = target;
    camera.render();
    engine.setActiveRenderTexture(target);
}

// renderInto() with the eye quad behind switched off for the render: it lies wholly
// hidden behind the one in front, and drawing it would only be overdrawn. Its active
// state is kept as it was (the real-time preview shows both quads side by side).
void renderEye(Engine& engine, Camera& camera, const std::shared_ptr<RenderTexture>& target, SceneObject& hidden) {
    const bool was = hidden.activeSelf();
    hidden.setActive(false);
    try {
        renderInto(engine, camera, target);
    } catch (...) {
        hidden.setActive(was);
        throw;
    }
    hidden.setActive(was);
}

// Leaves no render texture active, the cameras without targets, and the temporaries back
// in the pool, however the readback ends.
struct ReadbackScope {
    Engine& engine;
    std::vector<Camera*> cameras;
    std::vector<std::shared_ptr<RenderTexture>> temporaries;
    ~ReadbackScope() {
        engine.setActiveRenderTexture(nullptr);
        for (Camera* c : cameras) c->targetTexture.reset();
        for (auto& t : temporaries) engine.texturePool().releaseTemporary(t);
    }
};

// Frames one eye quad for the readback: the panorama camera's half-height becomes half
// the quad's height in the world, so that the quad in front fills the target whatever
// scale the preview component gave the quads' parent (the real-time top/bottom layout
// halves it to stack both eyes on the display). Restores the camera's size on leaving.
struct FramingScope {
    Camera& camera;
    float size;
    FramingScope(Camera& c, const SceneObject& quad) : camera(c), size(c.orthographicSize) {
        const SceneObject* parent = quad.parent();
        const float height = parent ? parent->transform().lossyScale().y : 1.0f;
        if (height > 0.0f) camera.orthographicSize = 0.5f * height;
    }
    ~FramingScope() { camera.orthographicSize = size; }
    FramingScope(const FramingScope&) = delete;
    FramingScope& operator=(const FramingScope&) = delete;
};

// Switches the eye quads' wrap pieces on for the scanline passes, and back as they were
// however the readback ends.
struct WrapScope {
    std::vector<std::pair<SceneObject*, bool>> wraps;
    explicit WrapScope(std::initializer_list<SceneObject*> objects) {
        for (SceneObject* o : objects) {
            wraps.push_back({o, o->activeSelf()});
            o->setActive(true);
        }
    }
    ~WrapScope() {
        for (auto [o, was] : wraps) o->setActive(was);
    }
    WrapScope(const WrapScope&) = delete;
    WrapScope& operator=(const WrapScope&) = delete;
};

// The part of a face texture that a scanline pass after the first can use, as a camera
// scissor (x, y, width, height in fractions of the texture), or the whole texture.
//
// Such a pass keeps only the columns within one pass's turn of its side faces' headings
// (rig longitudes 0, 90, 180 and -90 degrees; see shaders/hq_scanline.glsl), and while the
// passes render, a Top or Down face takes each column from its view nearest in heading:
// _Main and _MainR serve longitudes 0 and 180, the X views -90 and 90 (see
// shaders/panorama_face.glsl). Longitude lines are straight in a face's view, so the
// columns a face can be asked for form a strip (a side face) or a bar through the pole
// (Top, Down): the directions on those longitudes, projected into the face's view, bound
// it. `halfWidthDeg` is the longitude kept either side of a heading, with room for the
// blends and the interpolation.
Vec4 passScissor(const Quat& rig, const Quat& face, std::initializer_list<float> headings, float halfWidthDeg) {
    constexpr float kHalfExtent = 1.19175359f;  // tan(50 degrees): the faces' views are 100 degrees wide
    const Quat toFace = glm::inverse(face) * rig;
    float x0 = 1, y0 = 1, x1 = -1, y1 = -1;
    for (float heading : headings)
        for (float offset : {-1.0f, -0.5f, 0.0f, 0.5f, 1.0f})
            for (int latitude = -89; latitude <= 89; ++latitude) {
                const float lon = glm::radians(heading + offset * halfWidthDeg), lat = glm::radians(float(latitude));
                const Vec3 d = toFace * Vec3(std::cos(lat) * std::sin(lon), std::sin(lat), std::cos(lat) * std::cos(lon));
                if (d.z <= 0.05f) continue;
                const float x = d.x / (d.z * kHalfExtent), y = d.y / (d.z * kHalfExtent);
                // A point just past the view's edge stands for where its line leaves it.
                if (std::abs(x) > 1.5f || std::abs(y) > 1.5f) continue;
                x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
            }
    if (x1 < x0 || y1 < y0) return {0, 0, 0, 0};
    // From -1..1 to texture fractions, a little wider for the texture's own filtering.
    constexpr float kMargin = 0.01f;
    const float u0 = std::clamp(0.5f * x0 + 0.5f - kMargin, 0.0f, 1.0f), u1 = std::clamp(0.5f * x1 + 0.5f + kMargin, 0.0f, 1.0f);
    const float v0 = std::clamp(0.5f * y0 + 0.5f - kMargin, 0.0f, 1.0f), v1 = std::clamp(0.5f * y1 + 0.5f + kMargin, 0.0f, 1.0f);
    return {u0, v0, u1 - u0, v1 - v0};
}

}  // namespace

std::shared_ptr<Texture2D> VRCapture::GetScreenshot(bool eye) {
    SceneObject& unwrap = renderPanorama.require("renderPanorama (the unwrap object)");
    Camera& panCam = requireCamera(panoramaCam.require("panoramaCam"), "the panorama camera");
    if (!screenShot) throw std::runtime_error("GetScreenshot: no readback texture (RenderPano() makes it)");
    Texture2D& shot = *screenShot;

    const bool tb = panoramaType == VRModeList::EquidistantStereo;
    const bool sbs = panoramaType == VRModeList::EquidistantStereoSBS;
    const int w = sbs ? resolution / 2 : resolution;
    const int h = tb ? resolutionH / 2 : resolutionH;

    Engine& e = engine();
    rt = e.texturePool().getTemporary(w, h, 0, renderTexFormat);
    ReadbackScope scope{e, {&panCam}, {rt}};

    SceneObject* quadL = nullptr;
    SceneObject* quadR = nullptr;
    if (tb || sbs) {
        quadL = &requireQuad(unwrap, "QuadL");
        quadR = &requireQuad(unwrap, "QuadR");
    }
    if (eye && tb) place(*quadL, 0, kFront), place(*quadR, 0, kBehind);
    if (eye && sbs) place(*quadL, 0, kBehind), place(*quadR, 0, kFront);

    std::optional<FramingScope> framing;
    if (quadL) framing.emplace(panCam, *quadL);

    if (!tb && !sbs) {
        renderInto(e, panCam, rt);
        e.readPixels(shot, {0, 0, w, h}, 0, 0);
        keepPreview(*rt);
        return screenShot;
    }
    // With `eye` false the quads stay where they are: the one farther from the camera is
    // hidden, if either is.
    const float zL = quadL->transform().localPosition().z, zR = quadR->transform().localPosition().z;
    if (zL == zR)
        renderInto(e, panCam, rt);
    else
        renderEye(e, panCam, rt, zL > zR ? *quadL : *quadR);
    e.readPixels(shot, {0, 0, w, h}, 0, 0);

    if (tb) place(*quadR, 0, kFront), place(*quadL, 0, kBehind);
    if (sbs) place(*quadR, 0, kBehind), place(*quadL, 0, kFront);
    renderEye(e, panCam, rt, sbs ? *quadR : *quadL);
    e.readPixels(shot, {0, 0, w, h}, tb ? 0 : w, tb ? h : 0);
    keepPreview(*rt);
    return screenShot;
}

std::shared_ptr<Texture2D> VRCapture::GetScreenshotHQ(bool eye) {
    const bool tb = panoramaType == VRModeList::EquidistantStereo;
    const bool sbs = panoramaType == VRModeList::EquidistantStereoSBS;
    // The scanline mode exists for stereo layouts; any other layout gets the standard
    // readback, so that a caller still receives this frame's panorama.
    if (!tb && !sbs) return GetScreenshot(eye);
    // No pass would leave the accumulation texture unfilled: refuse rather than return
    // a panorama that was never drawn. (The start hook already refuses such a capture.)
    if (steps < 1)
        throw std::runtime_error("GetScreenshotHQ: steps is " + std::to_string(steps) +
                                 "; the high-quality readback needs at least 1 pass");

    SceneObject& unwrap = renderPanorama.require("renderPanorama (the unwrap object)");
    Camera& panCam = requireCamera(panoramaCam.require("panoramaCam"), "the panorama camera");
    SceneObject* hqObject = unwrap.findDeep("CameraHQ");
    if (!hqObject) throw std::runtime_error("unwrap object '" + unwrap.name() + "' has no object named \"CameraHQ\"");
    Camera& hqCam = requireCamera(*hqObject, "CameraHQ");
    if (!HQMat) throw std::runtime_error("the high-quality readback needs the material RTs/Materials/hQScanline");
    if (!screenShot || !screenShotHQ) throw std::runtime_error("GetScreenshotHQ: no readback textures");
    SceneObject& quadL = requireQuad(unwrap, "QuadL");
    SceneObject& quadR = requireQuad(unwrap, "QuadR");
    SceneObject& wrapL = requireChild(quadL, "Wrap");
    SceneObject& wrapR = requireChild(quadR, "Wrap");

    Engine& e = engine();
    GlobalShaderValues* globals = e.renderer().shaderGlobals();
    auto setGlobal = [&](const char* name, float v) {
        if (globals) globals->setFloat(name, v);
    };

    setGlobal("hQSteps", float(steps));
    TexturePool& pool = e.texturePool();
    auto accumulation = pool.getTemporary(resolution, resolutionH, 0, renderTexFormat);

    Transform& main = transform();
    const Vec3 startPosition = main.position();
    const Quat startRotation = main.rotation();

    setGlobal("scanlineSoft", smoothing);
    const int w = sbs ? resolution / 2 : resolution;
    const int h = tb ? resolutionH / 2 : resolutionH;
    setGlobal("sbs", tb ? 1.0f : 2.0f);
    rt = pool.getTemporary(w, h, 0, renderTexFormat);
    ReadbackScope scope{e, {&panCam, &hqCam}, {rt, accumulation}};
    FramingScope framing(panCam, quadL);
    // A shifted pass uncovers the image's left edge; the quads' wrap pieces fill it.
    WrapScope wraps{&wrapL, &wrapR};
    // The Top and Down faces show only their view nearest in heading while the passes
    // render (see shaders/panorama_face.glsl), and blend by longitude again afterwards.
    setGlobal("hQPass", 1.0f);
    struct PassFlag {
        GlobalShaderValues* globals;
        ~PassFlag() {
            if (globals) globals->setFloat("hQPass", 0.0f);
        }
    } passFlag{globals};

    // The face cameras, and their scissors back to the whole texture however the
    // readback ends.
    std::vector<std::pair<const FaceSlot*, Camera*>> faces;
    for (const FaceSlot& s : faceSlots())
        if (slotExists(*this, s)) faces.push_back({&s, &(this->*s.camera).require(s.name)});
    struct ScissorScope {
        std::vector<std::pair<const FaceSlot*, Camera*>>& faces;
        ~ScissorScope() {
            for (auto& [slot, camera] : faces) camera->scissor = {0, 0, 1, 1};
        }
    } scissors{faces};
    // Longitude a pass keeps either side of a heading: a whole turn between passes (the
    // softest blend), and 2 degrees for the interpolation. From 40 degrees on, every face
    // is drawn whole.
    const float keep = 90.0f / float(steps) + 2.0f;
    SceneObject& rigObject = rig.require("rig");

    Texture2D& shot = *screenShot;
    // One pass of the rig as it stands: every face camera (`whole`: all of each face,
    // else only what this pass can keep), both eye quads shifted by x, both reads into
    // screenShot (QuadR first), and the scanline material's render of them into the
    // accumulation texture, which is never cleared.
    auto pass = [&](float x, float stepValue, bool whole) {
        const Quat rigRotation = rigObject.transform().rotation();
        for (auto& [slot, camera] : faces) {
            camera->scissor = {0, 0, 1, 1};
            if (!whole && keep < 40.0f) {
                const Quat face = (this->*slot->node).require("face node").transform().rotation();
                const char f = slot->name[0];
                const bool x = slot->name[2] == 'X';
                if (f == 'T' || f == 'D')
                    camera->scissor = x ? passScissor(rigRotation, face, {-90.0f, 90.0f}, keep)
                                        : passScissor(rigRotation, face, {0.0f, 180.0f}, keep);
                else
                    camera->scissor = passScissor(rigRotation, face, {-90.0f, 0.0f, 90.0f, 180.0f}, keep);
            }
            camera->render();
        }

        const float firstX = eye ? x : 0.0f;
        if (tb) place(quadR, firstX, kFront), place(quadL, firstX, kBehind);
        if (sbs && eye) place(quadL, x, kBehind), place(quadR, x, kFront);
        if (sbs && !eye) place(quadR, 0, kBehind), place(quadL, 0, kFront);
        renderEye(e, panCam, rt, tb ? quadL : (eye ? quadL : quadR));
        e.readPixels(shot, {0, 0, w, h}, 0, 0);

        place(quadL, x, kFront), place(quadR, x, kBehind);
        renderEye(e, panCam, rt, quadR);
        e.readPixels(shot, {0, 0, w, h}, tb ? 0 : w, tb ? h : 0);

        e.renderer().upload(shot);
        setGlobal("hQStep", stepValue);
        HQMat->setTexture("_Main", screenShot);
        hqMainBound_ = screenShot;
        renderInto(e, hqCam, accumulation);
        panCam.targetTexture.reset();
        hqCam.targetTexture.reset();
    };

    // The front half's rig has no Back face, and every pass is turned right of the
    // panorama's left edge: a first pass of the unturned rig gives the columns there.
    // The first pass drawn fills every column of the accumulation; the later ones only
    // those near their headings.
    const bool half = captureAngle == VRCaptureAngle::_180;
    if (half) pass(0.0f, float(steps + 1), true);
    for (int i = 0; i < steps; ++i) {
        main.rotate({0, 1, 0}, 360.0f / float(steps) * 0.25f, Space::Self);
        pass(0.25f / float(steps) * float(i), float(steps - i), !half && i == 0);
    }

    main.setPosition(startPosition);
    main.setRotation(startRotation);
    e.setActiveRenderTexture(accumulation);
    e.readPixels(*screenShotHQ, {0, 0, resolution, resolutionH}, 0, 0);
    keepPreview(*accumulation);
    return screenShotHQ;
}

void VRCapture::keepPreview(RenderTexture& source) {
    const float fit =
        std::min({1.0f, float(kPreviewSide) / float(source.width()), float(kPreviewSide) / float(source.height())});
    const RenderTextureDesc want{std::max(1, int(float(source.width()) * fit)),
                                 std::max(1, int(float(source.height()) * fit)), 0, renderTexFormat};
    if (!preview_ || preview_->desc() != want) preview_ = std::make_shared<RenderTexture>(want);
    engine().renderer().blit(source, *preview_, nullptr);
}

std::shared_ptr<Texture2D> VRCapture::FlipTexture(const Texture2D& original) {
    const int w = original.width();
    const int h = original.height();
    auto flipped = std::make_shared<Texture2D>(w, h, PixelFormat::RGBA16F, ColorSpace::Linear);
    for (int x = 0; x < w; ++x)
        for (int y = 0; y < h; ++y) flipped->setPixel(x, h - 1 - y, original.getPixel(x, y));
    engine().renderer().upload(*flipped);
    return flipped;
}

}  // namespace halocast
