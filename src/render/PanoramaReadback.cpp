// Panorama readback: the unwrap object rendered by its panorama camera and read into
// screenShot (one eye, or both stacked top/bottom or side by side), the scanline mode,
// and the vertical flip.
//
// Eye layout of the standard readback: top/bottom puts the "QuadL" panorama in the lower
// half and "QuadR" in the upper half; side by side puts "QuadR" on the left and "QuadL"
// on the right. A quad at local z 1.5 is in front of the panorama camera and hides one at
// z 6.5. The face textures shown are those the engine rendered in the previous frame.

#include "capture/CaptureRun.h"
#include "capture/VRCapture.h"
#include "render/CpuUnwrap.h"
#include "render/Rig.h"

#include "platform/gpu/GlobalShaderValues.h"
#include "platform/gpu/Material.h"
#include "platform/gpu/Rect.h"
#include "platform/gpu/Texture2D.h"
#include "platform/image/ColorSpace.h"
#include "platform/loop/Engine.h"
#include "platform/scene/Camera.h"
#include "platform/scene/SceneObject.h"

#include <algorithm>
#include <cstring>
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
                const Vec3 d = toFace *
                               Vec3(std::cos(lat) * std::sin(lon), std::sin(lat), std::cos(lat) * std::cos(lon));
                if (d.z <= 0.05f) continue;
                const float x = d.x / (d.z * kHalfExtent), y = d.y / (d.z * kHalfExtent);
                // A point just past the view's edge stands for where its line leaves it.
                if (std::abs(x) > 1.5f || std::abs(y) > 1.5f) continue;
                x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
            }
    if (x1 < x0 || y1 < y0) return {0, 0, 0, 0};
    // From -1..1 to texture fractions, a little wider for the texture's own filtering.
    constexpr float kMargin = 0.01f;
    const float u0 = std::clamp(0.5f * x0 + 0.5f - kMargin, 0.0f, 1.0f),
                u1 = std::clamp(0.5f * x1 + 0.5f + kMargin, 0.0f, 1.0f);
    const float v0 = std::clamp(0.5f * y0 + 0.5f - kMargin, 0.0f, 1.0f),
                v1 = std::clamp(0.5f * y1 + 0.5f + kMargin, 0.0f, 1.0f);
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
    SceneObject* quadL = nullptr;
    SceneObject* quadR = nullptr;
    if (tb || sbs) {
        quadL = &requireQuad(unwrap, "QuadL");
        quadR = &requireQuad(unwrap, "QuadR");
    }
    if (eye && CpuUnwrap::wanted(e) && unwrapOnCpu(panCam, quadL, quadR, w, h)) return screenShot;

    rt = e.texturePool().getTemporary(w, h, 0, renderTexFormat);
    ReadbackScope scope{e, {&panCam}, {rt}};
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

bool VRCapture::unwrapOnCpu(Camera& panCam, SceneObject* quadL, SceneObject* quadR, int w, int h) {
    const bool tb = panoramaType == VRModeList::EquidistantStereo;
    const bool sbs = panoramaType == VRModeList::EquidistantStereoSBS;
    SceneObject* mono = tb || sbs ? nullptr : renderPanorama->findDeep("QuadL");
    if (!tb && !sbs && !mono) return false;
    // Where the standard readback's two renders put each eye's quad (see the table above).
    std::vector<CpuUnwrap::Eye> eyes;
    if (mono) eyes = {{mono, 0, 0}};
    if (tb) eyes = {{quadL, 0, 0}, {quadR, 0, h}};
    if (sbs) eyes = {{quadR, 0, 0}, {quadL, w, 0}};
    // The quads stand as the second render leaves them (the eyes' images do not depend on
    // which is in front), and the preview shows that render.
    if (tb) place(*quadR, 0, kFront), place(*quadL, 0, kBehind);
    if (sbs) place(*quadR, 0, kBehind), place(*quadL, 0, kFront);
    std::optional<FramingScope> framing;
    if (quadL) framing.emplace(panCam, *quadL);
    if (!run_->cpuUnwrap) run_->cpuUnwrap = std::make_shared<CpuUnwrap>();
    if (!run_->cpuUnwrap->unwrap(*this, eyes, w, h)) return false;

    Engine& e = engine();
    auto preview = previewTarget(w, h);
    ReadbackScope scope{e, {&panCam}, {}};
    if (tb || sbs)
        renderEye(e, panCam, preview, tb ? *quadL : *quadR);
    else
        renderInto(e, panCam, preview);
    return true;
}

namespace {

// The parts of the unwrap object and the rig that the scanline passes draw with, found and
// checked before anything changes.
struct ScanlineParts {
    Camera& panCam;
    Camera& hqCam;
    SceneObject& quadL;
    SceneObject& quadR;
    SceneObject& wrapL;
    SceneObject& wrapR;
    SceneObject& rig;
};

ScanlineParts scanlineParts(VRCapture& c) {
    SceneObject& unwrap = c.renderPanorama.require("renderPanorama (the unwrap object)");
    Camera& panCam = requireCamera(c.panoramaCam.require("panoramaCam"), "the panorama camera");
    SceneObject* hqObject = unwrap.findDeep("CameraHQ");
    if (!hqObject) throw std::runtime_error("unwrap object '" + unwrap.name() + "' has no object named \"CameraHQ\"");
    Camera& hqCam = requireCamera(*hqObject, "CameraHQ");
    if (!c.HQMat) throw std::runtime_error("the high-quality readback needs the material RTs/Materials/hQScanline");
    if (!c.screenShot || !c.screenShotHQ) throw std::runtime_error("GetScreenshotHQ: no readback textures");
    SceneObject& quadL = requireQuad(unwrap, "QuadL");
    SceneObject& quadR = requireQuad(unwrap, "QuadR");
    return {
        panCam, hqCam, quadL, quadR, requireChild(quadL, "Wrap"), requireChild(quadR, "Wrap"), c.rig.require("rig")};
}

// The renderer's global shader values, where it has them.
struct ShaderGlobals {
    GlobalShaderValues* values;
    void set(const char* name, float v) const {
        if (values) values->setFloat(name, v);
    }
};

// A global shader switch, 1 while the flag lives and 0 again however the readback ends:
// "hQPass" has the Top and Down faces show only their view nearest in heading while the
// passes render, and blend by longitude again afterwards (see shaders/panorama_face.glsl);
// "hQCoverage" has the scanline material write its passes' alpha as its colour (see
// shaders/hq_scanline.glsl).
struct GlobalFlag {
    ShaderGlobals globals;
    const char* name;
    GlobalFlag(ShaderGlobals g, const char* n) : globals(g), name(n) { globals.set(name, 1.0f); }
    ~GlobalFlag() { globals.set(name, 0.0f); }
    GlobalFlag(const GlobalFlag&) = delete;
    GlobalFlag& operator=(const GlobalFlag&) = delete;
};

// The face cameras of the rig, in slot order; their scissors are the whole texture again
// however the readback ends.
class FaceCameras {
public:
    explicit FaceCameras(VRCapture& c) : capture_(c) {
        for (const FaceSlot& s : faceSlots())
            if (slotExists(c, s)) faces_.push_back({&s, &(c.*s.camera).require(s.name)});
    }
    ~FaceCameras() {
        for (auto& [slot, camera] : faces_) camera->scissor = {0, 0, 1, 1};
    }
    FaceCameras(const FaceCameras&) = delete;
    FaceCameras& operator=(const FaceCameras&) = delete;

    // Renders every face of the rig as it stands: `whole`, or only the part of each face
    // that a pass keeping `keep` degrees of longitude either side of its headings uses.
    void render(const Quat& rigRotation, bool whole, float keep) {
        for (auto& [slot, camera] : faces_) {
            camera->scissor = {0, 0, 1, 1};
            // From 40 degrees on, every face is drawn whole.
            if (!whole && keep < 40.0f) {
                const Quat face = (capture_.*slot->node).require("face node").transform().rotation();
                const char f = slot->name[0];
                const bool xView = slot->name[2] == 'X';
                if (f == 'T' || f == 'D')
                    camera->scissor = xView ? passScissor(rigRotation, face, {-90.0f, 90.0f}, keep)
                                            : passScissor(rigRotation, face, {0.0f, 180.0f}, keep);
                else
                    camera->scissor = passScissor(rigRotation, face, {-90.0f, 0.0f, 90.0f, 180.0f}, keep);
            }
            camera->render();
        }
    }

private:
    VRCapture& capture_;
    std::vector<std::pair<const FaceSlot*, Camera*>> faces_;
};

// One pass of the scanline mode, of the rig as it stands: every face camera, both eye
// quads shifted by x, both reads into screenShot (QuadR first), and the scanline
// material's render of them into the accumulation texture, which is never cleared. With
// a coverage texture, the material renders the pass's alpha into it too, weighted as
// the colours are (the accumulation's own alpha carries the weights).
class ScanlinePass {
public:
    ScanlinePass(VRCapture& c, const ScanlineParts& parts, FaceCameras& faces, ShaderGlobals globals,
                 std::shared_ptr<RenderTexture> accumulation, std::shared_ptr<RenderTexture> coverage, bool eye)
        : c_(c),
          parts_(parts),
          faces_(faces),
          globals_(globals),
          accumulation_(std::move(accumulation)),
          coverage_(std::move(coverage)),
          tb_(c.panoramaType == VRModeList::EquidistantStereo),
          eye_(eye),
          w_(tb_ ? c.resolution : c.resolution / 2),
          h_(tb_ ? c.resolutionH / 2 : c.resolutionH),
          // Longitude a pass keeps either side of a heading: a whole turn between passes
          // (the softest blend), and 2 degrees for the interpolation.
          keep_(90.0f / float(c.steps) + 2.0f) {}

    void operator()(float x, float stepValue, bool whole) {
        faces_.render(parts_.rig.transform().rotation(), whole, keep_);
        readEyes(x);
        accumulate(stepValue);
    }

private:
    void readEyes(float x) {
        Engine& e = c_.engine();
        SceneObject& quadL = parts_.quadL;
        SceneObject& quadR = parts_.quadR;
        const float firstX = eye_ ? x : 0.0f;
        const bool sbs = !tb_;
        if (tb_) place(quadR, firstX, kFront), place(quadL, firstX, kBehind);
        if (sbs && eye_) place(quadL, x, kBehind), place(quadR, x, kFront);
        if (sbs && !eye_) place(quadR, 0, kBehind), place(quadL, 0, kFront);
        renderEye(e, parts_.panCam, c_.rt, tb_ ? quadL : (eye_ ? quadL : quadR));
        e.readPixels(*c_.screenShot, {0, 0, w_, h_}, 0, 0);

        place(quadL, x, kFront), place(quadR, x, kBehind);
        renderEye(e, parts_.panCam, c_.rt, quadR);
        e.readPixels(*c_.screenShot, {0, 0, w_, h_}, tb_ ? 0 : w_, tb_ ? h_ : 0);
    }

    void accumulate(float stepValue) {
        Engine& e = c_.engine();
        e.renderBackend().upload(*c_.screenShot);
        globals_.set("hQStep", stepValue);
        c_.HQMat->setTexture("_Main", c_.screenShot);
        c_.run().hqMainBound = c_.screenShot;
        renderInto(e, parts_.hqCam, accumulation_);
        if (coverage_) {
            GlobalFlag flag(globals_, "hQCoverage");
            renderInto(e, parts_.hqCam, coverage_);
        }
        parts_.panCam.targetTexture.reset();
        parts_.hqCam.targetTexture.reset();
    }

    VRCapture& c_;
    const ScanlineParts& parts_;
    FaceCameras& faces_;
    ShaderGlobals globals_;
    std::shared_ptr<RenderTexture> accumulation_;
    std::shared_ptr<RenderTexture> coverage_;
    const bool tb_, eye_;
    const int w_, h_;
    const float keep_;
};

// Gives `into` (8-bit or half RGBA, the size of `coverage`) the alpha that the coverage
// pass accumulated in its red channel.
void takeAlpha(Engine& e, const std::shared_ptr<RenderTexture>& coverage, Texture2D& into) {
    Texture2D read(into.width(), into.height(), PixelFormat::RGBA16F, ColorSpace::Linear);
    e.setActiveRenderTexture(coverage);
    e.readPixels(read, {0, 0, into.width(), into.height()}, 0, 0);
    e.setActiveRenderTexture(nullptr);
    Image& to = into.image();
    const auto* from = reinterpret_cast<const Half*>(read.image().pixels.data());
    const std::size_t pixels = std::size_t(into.width()) * std::size_t(into.height());
    if (to.format == PixelFormat::RGBA8) {
        for (std::size_t i = 0; i < pixels; ++i) to.pixels[i * 4 + 3] = halfToByte(from[i * 4]);
    } else if (to.format == PixelFormat::RGBA16F) {
        for (std::size_t i = 0; i < pixels; ++i) std::memcpy(&to.pixels[i * 8 + 6], &from[i * 4], sizeof(Half));
    }
}

}  // namespace

std::shared_ptr<Texture2D> VRCapture::GetScreenshotHQ(bool eye) {
    // The scanline mode exists for stereo layouts; any other layout gets the standard
    // readback, so that a caller still receives this frame's panorama.
    if (!isStereo()) return GetScreenshot(eye);
    // No pass would leave the accumulation texture unfilled: refuse rather than return
    // a panorama that was never drawn. (The start hook already refuses such a capture.)
    if (steps < 1)
        throw std::runtime_error("GetScreenshotHQ: steps is " + std::to_string(steps) +
                                 "; the high-quality readback needs at least 1 pass");
    const ScanlineParts parts = scanlineParts(*this);

    Engine& e = engine();
    const ShaderGlobals globals{e.renderBackend().shaderGlobals()};
    const bool tb = panoramaType == VRModeList::EquidistantStereo;
    globals.set("hQSteps", float(steps));
    globals.set("scanlineSoft", smoothing);
    globals.set("sbs", tb ? 1.0f : 2.0f);
    TexturePool& pool = e.texturePool();
    auto accumulation = pool.getTemporary(resolution, resolutionH, 0, renderTexFormat);
    rt = pool.getTemporary(tb ? resolution : resolution / 2, tb ? resolutionH / 2 : resolutionH, 0, renderTexFormat);
    ReadbackScope scope{e, {&parts.panCam, &parts.hqCam}, {rt, accumulation}};
    // Coverage in linear halves, whatever the panorama's format.
    std::shared_ptr<RenderTexture> coverage;
    if (alphaIsCoverage(*this)) {
        coverage = pool.getTemporary(resolution, resolutionH, 0, RenderTextureFormat::ARGBHalf);
        scope.temporaries.push_back(coverage);
    }
    FramingScope framing(parts.panCam, parts.quadL);
    // A shifted pass uncovers the image's left edge; the quads' wrap pieces fill it.
    WrapScope wraps{&parts.wrapL, &parts.wrapR};
    GlobalFlag passFlag(globals, "hQPass");
    FaceCameras faces(*this);
    ScanlinePass pass(*this, parts, faces, globals, accumulation, coverage, eye);

    // The front half's rig has no Back face, and every pass is turned right of the
    // panorama's left edge: a first pass of the unturned rig gives the columns there.
    // The first pass drawn fills every column of the accumulation; the later ones only
    // those near their headings.
    Transform& main = transform();
    const Vec3 startPosition = main.position();
    const Quat startRotation = main.rotation();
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
    if (coverage) takeAlpha(e, coverage, *screenShotHQ);
    keepPreview(*accumulation);
    return screenShotHQ;
}

std::shared_ptr<RenderTexture> VRCapture::previewTarget(int width, int height) {
    const float fit = std::min({1.0f, float(kPreviewSide) / float(width), float(kPreviewSide) / float(height)});
    const RenderTextureDesc want{std::max(1, int(float(width) * fit)), std::max(1, int(float(height) * fit)), 0,
                                 renderTexFormat};
    std::shared_ptr<RenderTexture>& preview = run_->preview;
    if (!preview || preview->desc() != want) preview = std::make_shared<RenderTexture>(want);
    return preview;
}

void VRCapture::keepPreview(RenderTexture& source) {
    engine().renderBackend().blit(source, *previewTarget(source.width(), source.height()), nullptr);
}

std::shared_ptr<Texture2D> VRCapture::FlipTexture(const Texture2D& original) {
    const int w = original.width();
    const int h = original.height();
    auto flipped = std::make_shared<Texture2D>(w, h, PixelFormat::RGBA16F, ColorSpace::Linear);
    for (int x = 0; x < w; ++x)
        for (int y = 0; y < h; ++y) flipped->setPixel(x, h - 1 - y, original.getPixel(x, y));
    engine().renderBackend().upload(*flipped);
    return flipped;
}

}  // namespace halocast
