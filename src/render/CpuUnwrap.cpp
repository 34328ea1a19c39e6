#include "render/CpuUnwrap.h"

#include "capture/VRCapture.h"

#include "platform/gpu/GlobalShaderValues.h"
#include "platform/gpu/Material.h"
#include "platform/gpu/Mesh.h"
#include "platform/gpu/Rect.h"
#include "platform/gpu/RenderTexture.h"
#include "platform/gpu/Texture2D.h"
#include "platform/loop/Engine.h"
#include "platform/os/Preferences.h"
#include "platform/scene/Camera.h"
#include "platform/scene/MeshRenderer.h"
#include "platform/scene/SceneObject.h"

#include <algorithm>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <string>

namespace halocast {

namespace {

// The shader of the stock face materials, whose picture the CPU unwrap draws.
constexpr const char* kFaceShader = "panorama_face";

// A property as drawing resolves it: the material's, else the global value, else none
// (the shader's default).
const ShaderValue* resolve(const Material& m, const GlobalShaderValues* globals, std::string_view name) {
    if (const ShaderValue* v = m.find(name)) return v;
    return globals ? globals->find(name) : nullptr;
}

float floatOf(const Material& m, const GlobalShaderValues* g, std::string_view name, float fallback) {
    const ShaderValue* v = resolve(m, g, name);
    if (!v) return fallback;
    if (const float* f = std::get_if<float>(v)) return *f;
    if (const int* i = std::get_if<int>(v)) return float(*i);
    if (const glm::vec4* x = std::get_if<glm::vec4>(v)) return x->x;
    return fallback;
}

Vec3 vectorOf(const Material& m, const GlobalShaderValues* g, std::string_view name, Vec3 fallback) {
    const ShaderValue* v = resolve(m, g, name);
    if (!v) return fallback;
    if (const glm::vec4* x = std::get_if<glm::vec4>(v)) return Vec3(*x);
    // A scalar fills x and leaves the rest at 0.
    if (const float* f = std::get_if<float>(v)) return {*f, 0, 0};
    if (const int* i = std::get_if<int>(v)) return {float(*i), 0, 0};
    return fallback;
}

// The render texture a texture property binds, or nullptr (unbound, white, or not a render
// texture).
RenderTexture* renderTextureOf(const Material& m, const GlobalShaderValues* g, std::string_view name) {
    const ShaderValue* v = resolve(m, g, name);
    const auto* t = v ? std::get_if<std::shared_ptr<Texture>>(v) : nullptr;
    return t && *t ? dynamic_cast<RenderTexture*>(t->get()) : nullptr;
}

// A piece of an eye quad: a quad mesh drawn with one material.
struct DrawnPiece {
    const MeshRenderer* renderer;
    Material* material;
};

// The pieces under `quad` that the panorama camera draws, in the order the scene lists
// them (an inactive object's, the "Wrap" child's while it is off, are not drawn).
void collectPieces(const SceneObject& object, std::vector<DrawnPiece>& out) {
    for (const auto& child : object.children()) {
        if (!child->activeSelf()) continue;
        if (const auto* r = child->getComponent<MeshRenderer>(); r && r->enabled && r->mesh && !r->materials.empty())
            out.push_back({r, r->materials.front().get()});
        collectPieces(*child, out);
    }
}

// Where a piece's corners land in a width x height target of `camera` (orthographic): the
// transforms in float as the renderer multiplies them, so that the piece lies where the
// panorama camera draws it, float rounding and all. False when the piece is not an
// axis-aligned rectangle with u across and v up.
bool drawnRectangle(const Camera& camera, const MeshRenderer& r, int width, int height, UnwrapPiece& piece,
                    float& distance) {
    const Mesh& mesh = *r.mesh;
    if (mesh.positions().size() != 4 || mesh.uvs().size() != 4) return false;
    const Transform& t = camera.transform();
    const glm::mat4 view = glm::inverse(glm::translate(glm::mat4(1), t.position()) * glm::mat4_cast(t.rotation()));
    const float w = float(width), h = float(height), aspect = w / h, size = camera.orthographicSize;
    const glm::mat4 projection = glm::orthoLH_ZO(-size * aspect, size * aspect, -size, size, camera.nearClipPlane,
                                                 camera.farClipPlane);
    const glm::mat4 model = r.transform().localToWorld();
    const glm::mat4 objectToClip = (projection * view) * model;
    std::array<glm::dvec2, 4> at;
    for (std::size_t i = 0; i < 4; ++i) {
        const glm::vec4 clip = objectToClip * glm::vec4(mesh.positions()[i], 1.0f);
        at[i] = {double(clip.x / clip.w * (0.5f * w) + 0.5f * w), double(clip.y / clip.w * (0.5f * h) + 0.5f * h)};
    }
    piece.x0 = piece.x1 = at[0].x, piece.y0 = piece.y1 = at[0].y;
    for (const auto& p : at) {
        piece.x0 = std::min(piece.x0, p.x), piece.x1 = std::max(piece.x1, p.x);
        piece.y0 = std::min(piece.y0, p.y), piece.y1 = std::max(piece.y1, p.y);
    }
    constexpr double kSame = 1e-3;  // pixels
    for (std::size_t i = 0; i < 4; ++i) {
        const bool left = std::abs(at[i].x - piece.x0) < kSame, right = std::abs(at[i].x - piece.x1) < kSame;
        const bool low = std::abs(at[i].y - piece.y0) < kSame, high = std::abs(at[i].y - piece.y1) < kSame;
        if (left == right || low == high) return false;
        const glm::vec2 uv = mesh.uvs()[i];
        (left ? piece.u0 : piece.u1) = uv.x;
        (low ? piece.v0 : piece.v1) = uv.y;
    }
    for (std::size_t i = 0; i < 4; ++i) {
        const bool left = std::abs(at[i].x - piece.x0) < kSame, low = std::abs(at[i].y - piece.y0) < kSame;
        if (double(mesh.uvs()[i].x) != (left ? piece.u0 : piece.u1) ||
            double(mesh.uvs()[i].y) != (low ? piece.v0 : piece.v1))
            return false;
    }
    const glm::vec3 centre = glm::vec3(model * glm::vec4(mesh.bounds().center(), 1.f));
    distance = glm::length(centre - glm::vec3(glm::inverse(view)[3]));
    return true;
}

}  // namespace

// One eye's layout and the render textures of its faces' views.
struct CpuUnwrap::Source {
    UnwrapLayout layout;
    std::vector<std::array<RenderTexture*, 4>> textures;  // per face of the layout
    bool coverage = false;
};

CpuUnwrap::CpuUnwrap() = default;
CpuUnwrap::~CpuUnwrap() = default;

bool CpuUnwrap::wanted(Engine& engine) {
    const std::string choice = engine.prefs().getString(kUnwrapPreference, "auto");
    if (choice == "gpu") return false;
    if (choice == "cpu") return true;
    return engine.renderBackend().rasterisesOnCpu();
}

std::optional<CpuUnwrap::Source> CpuUnwrap::sourceOf(VRCapture& capture, SceneObject& quad, int width,
                                                     int height) const {
    Camera* camera = capture.panoramaCam ? capture.panoramaCam->getComponent<Camera>() : nullptr;
    if (!camera || !camera->orthographic) return std::nullopt;
    const GlobalShaderValues* globals = capture.engine().renderBackend().shaderGlobals();
    std::vector<DrawnPiece> drawn;
    collectPieces(quad, drawn);
    Source s;
    s.layout.width = width, s.layout.height = height;
    std::vector<Material*> materials;
    std::vector<std::pair<float, UnwrapPiece>> pieces;
    for (const DrawnPiece& d : drawn) {
        if (!camera->rendersLayer(d.renderer->object().layer())) continue;
        auto m = std::find(materials.begin(), materials.end(), d.material);
        if (m == materials.end()) {
            if (materials.size() == 7) return std::nullopt;
            m = materials.insert(m, d.material);
        }
        std::pair<float, UnwrapPiece> p;
        p.second.face = int(m - materials.begin());
        if (!drawnRectangle(*camera, *d.renderer, width, height, p.second, p.first)) return std::nullopt;
        pieces.push_back(p);
    }
    if (materials.empty()) return std::nullopt;
    // Drawn back to front, as the blended queue draws them.
    std::stable_sort(pieces.begin(), pieces.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& [distance, piece] : pieces) s.layout.pieces.push_back(piece);

    static constexpr const char* kViews[4] = {"_Main", "_MainR", "_MainX", "_MainRX"};
    std::optional<bool> coverage;
    std::optional<RenderTextureDesc> desc;
    for (std::size_t f = 0; f < materials.size(); ++f) {
        const Material& m = *materials[f];
        if (!m.shader() || m.shader()->name() != kFaceShader || m.renderQueue() != renderqueue::Transparent ||
            m.blendMode() != BlendMode::AlphaBlend)
            return std::nullopt;
        UnwrapFace& face = s.layout.faces.emplace_back();
        face.right = vectorOf(m, globals, "_FaceRight", {1, 0, 0});
        face.up = vectorOf(m, globals, "_FaceUp", {0, 1, 0});
        face.forward = vectorOf(m, globals, "_FaceForward", {0, 0, 1});
        face.blend = floatOf(m, globals, "_Blend", 0.0f) >= 0.5f;
        face.xSign = floatOf(m, globals, "_XSign", 1.0f);
        const bool c = floatOf(m, globals, "_Coverage", 0.0f) > 0.5f;
        if (coverage && *coverage != c) return std::nullopt;
        coverage = c;
        auto& views = s.textures.emplace_back();
        for (int v = 0; v < (face.blend ? 4 : 1); ++v) {
            RenderTexture* t = renderTextureOf(m, globals, kViews[v]);
            if (!t || !t->isCreated() || t->width() != t->height() || t->filterMode() != FilterMode::Bilinear ||
                t->wrapMode() != WrapMode::Clamp)
                return std::nullopt;
            if (!desc) desc = t->desc();
            if (t->width() != desc->width || t->format() != desc->format) return std::nullopt;
            views[std::size_t(v)] = t;
        }
    }
    s.layout.faceSize = desc->width;
    s.coverage = *coverage;
    if (!unwrapSupports(s.layout)) return std::nullopt;
    return s;
}

const UnwrapTable& CpuUnwrap::tableOf(const UnwrapLayout& layout) {
    for (const auto& t : tables_)
        if (t->layout() == layout) return *t;
    // The tables of layouts that no eye has any more go: at most the two eyes' are kept.
    if (tables_.size() >= 2) tables_.erase(tables_.begin());
    tables_.push_back(std::make_unique<UnwrapTable>(layout));
    ++tablesBuilt_;
    return *tables_.back();
}

const Image& CpuUnwrap::copyOf(Engine& engine, RenderTexture& texture, const PixelRect& rect) {
    auto& copy = copies_[&texture];
    const PixelFormat format = texture.pixelFormat();
    if (!copy || copy->width() != texture.width() || copy->height() != texture.height() || copy->format() != format)
        copy = std::make_unique<Texture2D>(texture.width(), texture.height(), format,
                                           format == PixelFormat::RGBA16F ? ColorSpace::Linear : ColorSpace::Srgb);
    if (rect.width > 0 && rect.height > 0) engine.renderBackend().readPixels(&texture, rect, *copy, rect.x, rect.y);
    return copy->image();
}

UnwrapViews CpuUnwrap::viewsOf(Engine& engine, const Source& source,
                               const std::map<const RenderTexture*, PixelRect>* rects) {
    UnwrapViews views;
    views.face.resize(source.textures.size());
    for (std::size_t f = 0; f < source.textures.size(); ++f)
        for (std::size_t v = 0; v < 4; ++v) {
            RenderTexture* t = source.textures[f][v];
            if (!t) continue;
            // Each texture is read once per readback, whichever eyes and views share it.
            if (std::find(read_.begin(), read_.end(), t) == read_.end()) {
                PixelRect rect{0, 0, t->width(), t->height()};
                if (rects) {
                    auto it = rects->find(t);
                    rect = it == rects->end() ? PixelRect{0, 0, 0, 0} : it->second;
                }
                copyOf(engine, *t, rect);
                read_.push_back(t);
            }
            views.face[f][v] = &copies_.at(t)->image();
        }
    return views;
}

bool CpuUnwrap::sourcesOf(VRCapture& capture, std::span<const Eye> eyes, int width, int height,
                          std::vector<Source>& sources, Vec4& background) {
    Camera* panCam = capture.panoramaCam ? capture.panoramaCam->getComponent<Camera>() : nullptr;
    if (!panCam || panCam->clearFlags != CameraClear::SolidColor) return false;
    const Color bg = panCam->backgroundColor;
    background = Vec4(bg.r, bg.g, bg.b, bg.a);
    for (const Eye& eye : eyes) {
        auto s = sourceOf(capture, *eye.quad, width, height);
        if (!s) return false;
        sources.push_back(std::move(*s));
    }
    read_.clear();
    return true;
}

bool CpuUnwrap::unwrap(VRCapture& capture, std::span<const Eye> eyes, int width, int height) {
    std::vector<Source> sources;
    Vec4 background;
    if (!sourcesOf(capture, eyes, width, height, sources, background)) return false;
    // The faces were drawn before the cameras that came after them. On Mesa's software
    // rasteriser a read of a face without this wait now and then returned the face as the
    // frame before drew it (a sequence's files then differed from run to run).
    capture.engine().renderBackend().finishDrawing();
    for (std::size_t i = 0; i < eyes.size(); ++i) {
        const UnwrapTable& table = tableOf(sources[i].layout);
        const UnwrapViews views = viewsOf(capture.engine(), sources[i], nullptr);
        table.unwrap(views, {&capture.screenShot->image(), eyes[i].x, eyes[i].y, sources[i].coverage, background});
        ++eyes_;
    }
    return true;
}

bool CpuUnwrap::unwrapColumns(VRCapture& capture, std::span<const Eye> eyes, int width, int height,
                              std::span<const ColumnSpan> spans,
                              const std::map<const RenderTexture*, PixelRect>& faceRect) {
    std::vector<Source> sources;
    Vec4 background;
    if (!sourcesOf(capture, eyes, width, height, sources, background)) return false;
    for (std::size_t i = 0; i < eyes.size(); ++i) {
        const UnwrapViews views = viewsOf(capture.engine(), sources[i], &faceRect);
        halocast::unwrapColumns(sources[i].layout, true, spans, views,
                                {&capture.screenShot->image(), eyes[i].x, eyes[i].y, sources[i].coverage, background});
        ++eyes_;
    }
    return true;
}

std::size_t CpuUnwrap::bytes() const {
    std::size_t n = 0;
    for (const auto& t : tables_) n += t->bytes();
    for (const auto& [texture, copy] : copies_) n += copy->image().pixels.size();
    return n;
}

}  // namespace halocast
