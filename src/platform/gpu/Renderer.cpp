#include "platform/gpu/Renderer.h"

#include <algorithm>
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <glm/mat3x3.hpp>

#include "platform/gpu/BitmapFont.h"
#include "platform/gpu/Display.h"
#include "platform/gpu/GlCommon.h"
#include "platform/gpu/LightingMaps.h"

namespace halocast {

namespace {
constexpr int kMaxLights = 8;
}

// Uniform locations of the built-ins, and what was last set on the program.
struct Renderer::ShaderState {
    std::shared_ptr<Shader> shader;
    int objectToWorld = -1, worldToView = -1, viewToClip = -1, worldToClip = -1, objectToClip = -1;
    int normalMatrix = -1, cameraPosition = -1, screenSize = -1;
    int lightCount = -1, lightPosition = -1, lightColor = -1;
    int skyZenith = -1, skyHorizon = -1, skyGround = -1, ambientIntensity = -1, stereoEye = -1;
    int clipToWorldDirection = -1, skyHasTexture = -1, uvRect = -1, fill = -1;
    const ShaderUniform* skyTexture = nullptr;
    int envSpecularUnit = -1, envDiffuseUnit = -1, envBrdfUnit = -1, shadowMapUnit = -1;
    int envLevels = -1, shadowLight = -1, worldToShadow = -1, shadowTexel = -1;
    std::vector<const ShaderUniform*> properties;  // every uniform not starting with hc_
    std::uint64_t viewSerial = 0;
};

struct Renderer::ViewState {
    glm::mat4 view{1.f}, projection{1.f}, viewProjection{1.f};
    glm::vec3 cameraPosition{0.f};
    glm::vec4 screenSize{1.f};
    int lightCount = 0;
    glm::vec4 lightPosition[kMaxLights];
    glm::vec4 lightColor[kMaxLights];
    glm::vec3 zenith{0.f}, horizon{0.f}, ground{0.f};
    float ambient = 0.f;
    int stereoEye = 0;
    int shadowLight = -1;  // index into the light arrays, -1 none
};

Renderer::Renderer(GpuContext& context, ShaderLibrary& shaders) : context_(context), shaders_(shaders) {
    if (GpuContext::current() != &context_) context_.makeCurrent();
    Image white(1, 1, PixelFormat::RGBA8);
    white.pixels = {255, 255, 255, 255};
    white_ = std::make_shared<Texture2D>(std::move(white), ColorSpace::Linear);
    white_->setFilterMode(FilterMode::Point);

    Image atlas(BitmapFont::atlasWidth, BitmapFont::atlasHeight, PixelFormat::RGBA8);
    for (int y = 0; y < atlas.height; ++y)
        for (int x = 0; x < atlas.width; ++x) {
            std::uint8_t* p = atlas.row(y) + std::size_t(x) * 4;
            p[0] = p[1] = p[2] = 255;
            p[3] = BitmapFont::atlasTexel(x, y) ? 255 : 0;
        }
    font_ = std::make_shared<Texture2D>(std::move(atlas), ColorSpace::Linear);
    font_->setFilterMode(FilterMode::Point);

    unitQuad_ = Mesh::makeQuad();
    clipQuad_ = Mesh::makeQuad();
    std::vector<glm::vec3> clip = clipQuad_->positions();
    for (auto& p : clip) p *= 2.f;
    clipQuad_->setPositions(std::move(clip));
    textMesh_ = std::make_shared<Mesh>("Text");
    glGenVertexArrays(1, &emptyVao_);
    environment_ = std::make_unique<EnvironmentMaps>(context_, shaders_);
    shadowMap_ = std::make_unique<ShadowMap>();
    multisample_ = std::make_unique<MultisampleBuffer>();
}

Renderer::~Renderer() {
    if (gl::ownsNames(context_.id()) && emptyVao_) glDeleteVertexArrays(1, &emptyVao_);
}

int Renderer::environmentUpdates() const { return environment_->updates(); }

RenderTexture& Renderer::resolveTarget(RenderTexture* target) {
    return target ? *target : context_.display().target();
}

Renderer::ShaderState& Renderer::stateOf(const std::shared_ptr<Shader>& shaderPtr) {
    Shader& shader = *shaderPtr;
    auto it = shaderStates_.find(&shader);
    if (it != shaderStates_.end()) return *it->second;
    auto state = std::make_unique<ShaderState>();
    auto loc = [&](const char* name) { return shader.location(name); };
    state->objectToWorld = loc("hc_ObjectToWorld");
    state->worldToView = loc("hc_WorldToView");
    state->viewToClip = loc("hc_ViewToClip");
    state->worldToClip = loc("hc_WorldToClip");
    state->objectToClip = loc("hc_ObjectToClip");
    state->normalMatrix = loc("hc_NormalMatrix");
    state->cameraPosition = loc("hc_CameraPosition");
    state->screenSize = loc("hc_ScreenSize");
    state->lightCount = loc("hc_LightCount");
    state->lightPosition = loc("hc_LightPosition");
    state->lightColor = loc("hc_LightColor");
    state->skyZenith = loc("hc_SkyZenith");
    state->skyHorizon = loc("hc_SkyHorizon");
    state->skyGround = loc("hc_SkyGround");
    state->ambientIntensity = loc("hc_AmbientIntensity");
    state->stereoEye = loc("hc_StereoEye");
    state->clipToWorldDirection = loc("hc_ClipToWorldDirection");
    state->skyHasTexture = loc("hc_SkyHasTexture");
    state->uvRect = loc("hc_UvRect");
    state->fill = loc("hc_Fill");
    state->skyTexture = shader.findUniform("hc_SkyTexture");
    auto unit = [&](const char* name) {
        const ShaderUniform* u = shader.findUniform(name);
        return u ? u->textureUnit : -1;
    };
    state->envSpecularUnit = unit("hc_EnvSpecular");
    state->envDiffuseUnit = unit("hc_EnvDiffuse");
    state->envBrdfUnit = unit("hc_EnvBrdf");
    state->shadowMapUnit = unit("hc_ShadowMap");
    state->envLevels = loc("hc_EnvLevels");
    state->shadowLight = loc("hc_ShadowLight");
    state->worldToShadow = loc("hc_WorldToShadow");
    state->shadowTexel = loc("hc_ShadowTexel");
    for (const auto& u : shader.uniforms())
        if (u.name.rfind("hc_", 0) != 0) state->properties.push_back(&u);
    // Keeps the shader (and so the uniform pointers) alive as long as its state.
    state->shader = shaderPtr;
    auto& ref = *state;
    shaderStates_.emplace(&shader, std::move(state));
    return ref;
}

void Renderer::setValue(const ShaderUniform& u, const ShaderValue* value) {
    const float* init = u.initial;
    auto scalar = [&](float fallback) {
        if (!value) return fallback;
        if (auto f = std::get_if<float>(value)) return *f;
        if (auto i = std::get_if<int>(value)) return float(*i);
        if (auto v = std::get_if<glm::vec4>(value)) return v->x;
        return fallback;
    };
    auto vector = [&]() {
        glm::vec4 r(init[0], init[1], init[2], init[3]);
        if (!value) return r;
        if (auto v = std::get_if<glm::vec4>(value)) return *v;
        if (auto f = std::get_if<float>(value)) return glm::vec4(*f, r.y, r.z, r.w);
        if (auto i = std::get_if<int>(value)) return glm::vec4(float(*i), r.y, r.z, r.w);
        return r;
    };
    switch (u.type) {
        case UniformType::Float: glUniform1f(u.location, scalar(init[0])); break;
        case UniformType::Int: glUniform1i(u.location, int(std::lround(scalar(init[0])))); break;
        case UniformType::Vec2: {
            const glm::vec4 v = vector();
            glUniform2f(u.location, v.x, v.y);
            break;
        }
        case UniformType::Vec3: {
            const glm::vec4 v = vector();
            glUniform3f(u.location, v.x, v.y, v.z);
            break;
        }
        case UniformType::Vec4: {
            const glm::vec4 v = vector();
            glUniform4f(u.location, v.x, v.y, v.z, v.w);
            break;
        }
        case UniformType::Mat4: {
            const glm::mat4* m = value ? std::get_if<glm::mat4>(value) : nullptr;
            glUniformMatrix4fv(u.location, 1, GL_FALSE, m ? glm::value_ptr(*m) : init);
            break;
        }
        case UniformType::Mat3: {
            const glm::mat4* m = value ? std::get_if<glm::mat4>(value) : nullptr;
            const glm::mat3 m3 = m ? glm::mat3(*m) : glm::mat3(glm::make_mat3(init));
            glUniformMatrix3fv(u.location, 1, GL_FALSE, glm::value_ptr(m3));
            break;
        }
        case UniformType::Sampler2D: {
            Texture* t = nullptr;
            if (value)
                if (auto p = std::get_if<std::shared_ptr<Texture>>(value)) t = p->get();
            if (!t) t = white_.get();
            const GLuint name = t->bindableTexture();
            glActiveTexture(GLenum(GL_TEXTURE0 + u.textureUnit));
            glBindTexture(GL_TEXTURE_2D, name);
            glActiveTexture(GL_TEXTURE0);
            break;
        }
        case UniformType::Other: break;
    }
}

void Renderer::bindMaterial(ShaderState& state, Material& material, const ShaderValue* mainTexOverride) {
    for (const ShaderUniform* u : state.properties) {
        const ShaderValue* v = nullptr;
        if (mainTexOverride && u->name == "_MainTex") v = mainTexOverride;
        if (!v) v = material.find(u->name);
        if (!v) v = globals_.find(u->name);
        setValue(*u, v);
    }
}

glm::mat4 Renderer::projectionMatrix(const RenderView& view) const {
    const RenderTexture& target = view.target ? *view.target : const_cast<GpuContext&>(context_).display().target();
    const float w = std::max(1.f, view.viewport.width * float(target.width()));
    const float h = std::max(1.f, view.viewport.height * float(target.height()));
    const Projection& p = view.projection;
    const float aspect = p.aspect > 0 ? p.aspect : w / h;
    const bool zo = context_.hasClipControl();
    if (p.orthographic) {
        const float s = p.orthographicSize;
        return zo ? glm::orthoLH_ZO(-s * aspect, s * aspect, -s, s, p.nearPlane, p.farPlane)
                  : glm::orthoLH_NO(-s * aspect, s * aspect, -s, s, p.nearPlane, p.farPlane);
    }
    const float fov = glm::radians(p.fieldOfView);
    return zo ? glm::perspectiveLH_ZO(fov, aspect, p.nearPlane, p.farPlane)
              : glm::perspectiveLH_NO(fov, aspect, p.nearPlane, p.farPlane);
}

namespace {

// Fixed-function state, set only when it changes.
struct StateCache {
    int cull = -1;  // 0 off, 1 back, 2 front
    int frontCw = -1;
    int blend = -1;
    int depthTest = -1;  // 0 always (test off), 1 less-equal
    int depthWrite = -1;

    void setCull(int c) {
        if (c == cull) return;
        cull = c;
        if (c == 0) {
            glDisable(GL_CULL_FACE);
        } else {
            glEnable(GL_CULL_FACE);
            glCullFace(c == 1 ? GL_BACK : GL_FRONT);
        }
    }
    void setFrontClockwise(bool cw) {
        if (int(cw) == frontCw) return;
        frontCw = cw;
        glFrontFace(cw ? GL_CW : GL_CCW);
    }
    void setBlend(bool on) {
        if (int(on) == blend) return;
        blend = on;
        if (on) {
            glEnable(GL_BLEND);
            glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        } else {
            glDisable(GL_BLEND);
        }
    }
    void setDepth(bool test, bool write) {
        if (int(test) != depthTest) {
            depthTest = test;
            if (test) {
                glEnable(GL_DEPTH_TEST);
                glDepthFunc(GL_LEQUAL);
            } else {
                glDisable(GL_DEPTH_TEST);
            }
        }
        if (int(write) != depthWrite) {
            depthWrite = write;
            glDepthMask(write ? GL_TRUE : GL_FALSE);
        }
    }
};

bool outsideFrustum(const glm::mat4& objectToClip, const Bounds& b, bool zeroToOne) {
    glm::vec4 c[8];
    for (int i = 0; i < 8; ++i) {
        const glm::vec3 p(i & 1 ? b.max.x : b.min.x, i & 2 ? b.max.y : b.min.y, i & 4 ? b.max.z : b.min.z);
        c[i] = objectToClip * glm::vec4(p, 1.f);
    }
    auto allOutside = [&](auto test) {
        for (const auto& v : c)
            if (!test(v)) return false;
        return true;
    };
    return allOutside([](const glm::vec4& v) { return v.x < -v.w; }) ||
           allOutside([](const glm::vec4& v) { return v.x > v.w; }) ||
           allOutside([](const glm::vec4& v) { return v.y < -v.w; }) ||
           allOutside([](const glm::vec4& v) { return v.y > v.w; }) ||
           allOutside([&](const glm::vec4& v) { return v.z < (zeroToOne ? 0.f : -v.w); }) ||
           allOutside([](const glm::vec4& v) { return v.z > v.w; });
}

struct PixelViewport {
    int x, y, w, h;
};

PixelViewport pixelsOf(const Rect& r, int width, int height) {
    const int x0 = std::clamp(int(std::lround(r.x * float(width))), 0, width);
    const int y0 = std::clamp(int(std::lround(r.y * float(height))), 0, height);
    const int x1 = std::clamp(int(std::lround((r.x + r.width) * float(width))), 0, width);
    const int y1 = std::clamp(int(std::lround((r.y + r.height) * float(height))), 0, height);
    return {x0, y0, x1 - x0, y1 - y0};
}

void setPerView(int location, const glm::mat4& m) {
    if (location >= 0) glUniformMatrix4fv(location, 1, GL_FALSE, glm::value_ptr(m));
}

// Binds `framebuffer` with the viewport on `vp` and the scissor on `sc`, sRGB encoding
// on and blending off.
void bindViewTarget(GLuint framebuffer, const PixelViewport& vp, const PixelViewport& sc) {
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glViewport(vp.x, vp.y, vp.w, vp.h);
    glEnable(GL_SCISSOR_TEST);
    glScissor(sc.x, sc.y, sc.w, sc.h);
    glEnable(GL_FRAMEBUFFER_SRGB);
    glDisable(GL_BLEND);
}

// Clears the bound target's colour (to the background) and depth, or depth only, or
// nothing, as `view.clear` says; Skybox clears like SolidColor, the sky is drawn after.
void clearAsViewSays(const RenderView& view) {
    switch (view.clear) {
        case ClearMode::Skybox:
        case ClearMode::SolidColor:
            glDepthMask(GL_TRUE);
            glClearColor(view.background.r, view.background.g, view.background.b, view.background.a);
            glClearDepth(1.0);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            break;
        case ClearMode::DepthOnly:
            glDepthMask(GL_TRUE);
            glClearDepth(1.0);
            glClear(GL_DEPTH_BUFFER_BIT);
            break;
        case ClearMode::Nothing: break;
    }
}

// Sets cull face, winding, blending and depth for `material` on an object whose
// object -> world transform has the linear part `linear`.
void applyMaterialState(StateCache& cache, const Material& material, const glm::mat3& linear) {
    // A mirroring transform turns clockwise triangles counter-clockwise on screen.
    cache.setFrontClockwise(glm::determinant(linear) >= 0);
    cache.setCull(material.cullMode() == CullMode::Off ? 0 : material.cullMode() == CullMode::Back ? 1 : 2);
    cache.setBlend(material.blendMode() == BlendMode::AlphaBlend);
    cache.setDepth(material.depthTest() == DepthTest::LessEqual, material.depthWrite());
}

// Issues the draw call for `item`'s sub-mesh (indexed or not) with the current program.
void drawSubMesh(const DrawItem& item) {
    glBindVertexArray(item.mesh->vertexArray());
    const SubMesh range = item.mesh->subMesh(item.subMesh);
    // Lines and points are one pixel wide, GL's defaults.
    const GLenum mode = range.topology == Topology::Lines    ? GL_LINES
                        : range.topology == Topology::Points ? GL_POINTS
                                                             : GL_TRIANGLES;
    if (item.mesh->isIndexed())
        glDrawElements(mode, GLsizei(range.count), GL_UNSIGNED_INT,
                       reinterpret_cast<const void*>(std::uintptr_t(range.first) * sizeof(std::uint32_t)));
    else
        glDrawArrays(mode, GLint(range.first), GLsizei(range.count));
}

// Leaves GL in the renderer's resting state: no VAO, scissor, blending, culling or
// depth test; depth writes on; clockwise front faces.
void restoreDefaultState() {
    glBindVertexArray(0);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glFrontFace(GL_CW);
}

}  // namespace

// A draw item that survived culling, with what sorting and drawing need of it.
struct Renderer::Visible {
    const DrawItem* item;
    Shader* shader;
    glm::mat4 objectToClip;
    float distance;  // world units from the camera to the centre of the item's bounds
};

void Renderer::renderView(const RenderView& view, std::span<const DrawItem> items, std::span<const LightItem> lights,
                          const SkyItem* sky) {
    stats_ = {};
    ++viewSerial_;
    RenderTexture& target = resolveTarget(view.target);
    const PixelViewport vp = pixelsOf(view.viewport, target.width(), target.height());
    if (vp.w <= 0 || vp.h <= 0) return;
    // The scissor takes every pixel it touches.
    auto span = [](float from, float size, int pixels) {
        const int a = std::clamp(int(std::floor(from * float(pixels))), 0, pixels);
        const int b = std::clamp(int(std::ceil((from + size) * float(pixels))), 0, pixels);
        return std::pair{a, b - a};
    };
    const auto [sx, sw] = span(view.scissor.x, view.scissor.width, vp.w);
    const auto [sy, sh] = span(view.scissor.y, view.scissor.height, vp.h);
    if (sw <= 0 || sh <= 0) return;
    const PixelViewport sc{vp.x + sx, vp.y + sy, sw, sh};
    // Before the target is bound: the maps are drawn through framebuffers of their own.
    if (sky) {
        environment_->update(*sky, *white_, emptyVao_);
        environmentReady_ = true;
    }
    const bool multisampled = view.samples > 1 && view.target && target.depthBits() > 0 &&
                              (view.clear == ClearMode::Skybox || view.clear == ClearMode::SolidColor);
    const GLuint targetFramebuffer = target.framebuffer();
    const GLuint drawFramebuffer =
        multisampled ? multisample_->framebuffer(target.width(), target.height(),
                                                 target.format() == RenderTextureFormat::ARGBHalf, view.samples)
                     : targetFramebuffer;
    bindViewTarget(drawFramebuffer, vp, sc);
    const ViewState vs = viewStateOf(view, vp.w, vp.h, lights, sky);
    clearAsViewSays(view);
    if (view.clear == ClearMode::Skybox && sky) drawSky(vs, *sky);

    std::vector<Visible> opaque, blended;
    collectVisible(view, items, vs, opaque, blended);
    drawVisible(drawOrder(opaque, blended), vs);
    restoreDefaultState();
    if (multisampled) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, drawFramebuffer);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, targetFramebuffer);
        // Only the scissor's pixels were drawn: the rest of the target keeps what it holds.
        glBlitFramebuffer(sc.x, sc.y, sc.x + sc.w, sc.y + sc.h, sc.x, sc.y, sc.x + sc.w, sc.y + sc.h,
                          GL_COLOR_BUFFER_BIT, GL_NEAREST);
        glBindFramebuffer(GL_FRAMEBUFFER, targetFramebuffer);
    }
    gl::check("Renderer::renderView");
}

// The per-view uniform values for a `width` x `height` pixel viewport: matrices, camera,
// screen size, stereo eye, the sky's ambient colours (zero without a sky) and lights.
Renderer::ViewState Renderer::viewStateOf(const RenderView& view, int width, int height,
                                          std::span<const LightItem> lights, const SkyItem* sky) const {
    ViewState vs;
    vs.view = view.view;
    vs.projection = projectionMatrix(view);
    vs.viewProjection = vs.projection * vs.view;
    vs.cameraPosition = glm::vec3(glm::inverse(vs.view)[3]);
    vs.screenSize = {float(width), float(height), 1.f / float(width), 1.f / float(height)};
    vs.stereoEye = view.stereoEye;
    if (sky) {
        vs.zenith = sky->zenith, vs.horizon = sky->horizon, vs.ground = sky->ground;
        vs.ambient = sky->ambientIntensity;
    }
    gatherLights(lights, vs);
    return vs;
}

// Fills vs's light arrays with the first kMaxLights of `lights`, directional ones first,
// then by decreasing intensity (ties keep their order).
void Renderer::gatherLights(std::span<const LightItem> lights, ViewState& vs) const {
    std::vector<const LightItem*> order;
    for (const auto& l : lights) order.push_back(&l);
    std::stable_sort(order.begin(), order.end(), [](const LightItem* a, const LightItem* b) {
        if (a->type != b->type) return a->type == LightType::Directional;
        return a->intensity > b->intensity;
    });
    for (const LightItem* l : order) {
        if (vs.lightCount == kMaxLights) break;
        const int i = vs.lightCount++;
        if (l->type == LightType::Directional) {
            const float len = glm::length(l->direction);
            vs.lightPosition[i] = glm::vec4(len > 0 ? -l->direction / len : glm::vec3(0, 1, 0), 0.f);
            // The shadow map belongs to the first directional light travelling its way.
            if (shadowInfo_.active && vs.shadowLight < 0 && len > 0 &&
                glm::dot(l->direction / len, shadowInfo_.direction) > 0.99999f)
                vs.shadowLight = i;
        } else {
            vs.lightPosition[i] = glm::vec4(l->position, 1.f);
        }
        vs.lightColor[i] = glm::vec4(l->color * l->intensity, l->range);
    }
}

// Appends the drawable items that pass the culling mask and the frustum to `blended`
// (alpha-blended materials) or `opaque`, in item order; counts the rejected ones in
// stats_.culled. Items without mesh, material or shader are skipped and not counted.
void Renderer::collectVisible(const RenderView& view, std::span<const DrawItem> items, const ViewState& vs,
                              std::vector<Visible>& opaque, std::vector<Visible>& blended) {
    opaque.reserve(items.size());
    const bool zo = context_.hasClipControl();
    for (const DrawItem& item : items) {
        if (!item.mesh || !item.material || !item.material->shader()) continue;
        if (item.layer < 0 || item.layer > 31 || !(view.cullingMask & (1u << unsigned(item.layer)))) {
            ++stats_.culled;
            continue;
        }
        const glm::mat4 objectToClip = vs.viewProjection * item.model;
        if (outsideFrustum(objectToClip, item.mesh->bounds(), zo)) {
            ++stats_.culled;
            continue;
        }
        const glm::vec3 centre = glm::vec3(item.model * glm::vec4(item.mesh->bounds().center(), 1.f));
        Visible v{&item, item.material->shader().get(), objectToClip, glm::length(centre - vs.cameraPosition)};
        (item.material->blendMode() == BlendMode::AlphaBlend ? blended : opaque).push_back(v);
    }
}

// Sorts both lists in place and merges them into the draw order: by render queue;
// within a queue opaque items first, grouped by shader then material, blended items
// back to front. Equal keys keep their item order.
//
// The groups follow the item order too (a shader's or material's place is where it first
// appears among the items), never their addresses: where two surfaces lie at the same
// depth the one drawn first wins, and an order that followed the heap would let
// unrelated allocations elsewhere in the program change pixels from run to run.
std::vector<Renderer::Visible> Renderer::drawOrder(std::vector<Visible>& opaque, std::vector<Visible>& blended) {
    std::unordered_map<const void*, std::size_t> firstSeen;
    for (const Visible& v : opaque) {
        firstSeen.try_emplace(v.shader, firstSeen.size());
        firstSeen.try_emplace(v.item->material, firstSeen.size());
    }
    std::stable_sort(opaque.begin(), opaque.end(), [&](const Visible& a, const Visible& b) {
        const int qa = a.item->material->renderQueue(), qb = b.item->material->renderQueue();
        if (qa != qb) return qa < qb;
        if (a.shader != b.shader) return firstSeen.at(a.shader) < firstSeen.at(b.shader);
        return firstSeen.at(a.item->material) < firstSeen.at(b.item->material);
    });
    std::stable_sort(blended.begin(), blended.end(), [](const Visible& a, const Visible& b) {
        const int qa = a.item->material->renderQueue(), qb = b.item->material->renderQueue();
        if (qa != qb) return qa < qb;
        return a.distance > b.distance;
    });
    // Opaque ones in a later queue than a blended one still draw in queue order.
    std::vector<Visible> all;
    all.reserve(opaque.size() + blended.size());
    std::merge(opaque.begin(), opaque.end(), blended.begin(), blended.end(), std::back_inserter(all),
               [](const Visible& a, const Visible& b) {
                   return a.item->material->renderQueue() < b.item->material->renderQueue();
               });
    return all;
}

// Draws `order` as given, counting the draws in stats_.drawCalls. Switches the program,
// the per-view uniforms (once per shader and view) and the material only on a change.
void Renderer::drawVisible(std::span<const Visible> order, const ViewState& vs) {
    StateCache cache;
    GLuint program = 0;
    // Texture units are context state: a material is bound again whenever the program
    // changed since, even if that program had it bound before.
    const Material* boundMaterial = nullptr;
    for (const Visible& v : order) {
        Material& material = *v.item->material;
        ShaderState& state = stateOf(material.shader());
        if (program != v.shader->program()) {
            program = v.shader->program();
            glUseProgram(program);
            boundMaterial = nullptr;
            bindLightingTextures(state);
        }
        if (state.viewSerial != viewSerial_) setViewUniforms(state, vs);
        if (boundMaterial != &material) {
            bindMaterial(state, material, nullptr);
            boundMaterial = &material;
        }
        const glm::mat3 linear(v.item->model);
        setObjectUniforms(state, v, linear);
        applyMaterialState(cache, material, linear);
        drawSubMesh(*v.item);
        ++stats_.drawCalls;
    }
}

// Uploads vs to the built-ins `state`'s program declares (it must be in use) and marks
// the state as set for the current view.
void Renderer::setViewUniforms(ShaderState& state, const ViewState& vs) {
    state.viewSerial = viewSerial_;
    setPerView(state.worldToView, vs.view);
    setPerView(state.viewToClip, vs.projection);
    setPerView(state.worldToClip, vs.viewProjection);
    if (state.cameraPosition >= 0) glUniform3fv(state.cameraPosition, 1, glm::value_ptr(vs.cameraPosition));
    if (state.screenSize >= 0) glUniform4fv(state.screenSize, 1, glm::value_ptr(vs.screenSize));
    if (state.lightCount >= 0) glUniform1i(state.lightCount, vs.lightCount);
    if (state.lightPosition >= 0 && vs.lightCount > 0)
        glUniform4fv(state.lightPosition, vs.lightCount, glm::value_ptr(vs.lightPosition[0]));
    if (state.lightColor >= 0 && vs.lightCount > 0)
        glUniform4fv(state.lightColor, vs.lightCount, glm::value_ptr(vs.lightColor[0]));
    if (state.skyZenith >= 0) glUniform3fv(state.skyZenith, 1, glm::value_ptr(vs.zenith));
    if (state.skyHorizon >= 0) glUniform3fv(state.skyHorizon, 1, glm::value_ptr(vs.horizon));
    if (state.skyGround >= 0) glUniform3fv(state.skyGround, 1, glm::value_ptr(vs.ground));
    if (state.ambientIntensity >= 0) glUniform1f(state.ambientIntensity, vs.ambient);
    if (state.stereoEye >= 0) glUniform1i(state.stereoEye, vs.stereoEye);
    if (state.envLevels >= 0) glUniform1f(state.envLevels, float(kSpecularLevels - 1));
    if (state.shadowLight >= 0) glUniform1i(state.shadowLight, vs.shadowLight);
    if (vs.shadowLight >= 0) {
        setPerView(state.worldToShadow, shadowInfo_.worldToShadow);
        if (state.shadowTexel >= 0)
            glUniform2f(state.shadowTexel, 1.f / float(std::max(1, shadowMap_->size())), shadowInfo_.texelWorldSize);
    }
}

// Binds the image-based light's maps and the shadow map to the units `state`'s program
// gives them (a missing map: the white texture; the shadow map only once drawn).
void Renderer::bindLightingTextures(const ShaderState& state) {
    auto bind = [](int unit, GLuint texture) {
        if (unit < 0) return;
        glActiveTexture(GLenum(GL_TEXTURE0 + unit));
        glBindTexture(GL_TEXTURE_2D, texture);
    };
    const GLuint white = white_->bindableTexture();
    bind(state.envSpecularUnit, environmentReady_ ? environment_->specular() : white);
    bind(state.envDiffuseUnit, environmentReady_ ? environment_->diffuse() : white);
    bind(state.envBrdfUnit, environmentReady_ ? environment_->brdf() : white);
    if (state.shadowMapUnit >= 0 && shadowMap_->texture()) bind(state.shadowMapUnit, shadowMap_->texture());
    glActiveTexture(GL_TEXTURE0);
}

bool Renderer::castsShadow(const Material& material) {
    return material.shader() && material.shader()->name() == "standard" &&
           material.blendMode() != BlendMode::AlphaBlend;
}

void Renderer::renderShadowMap(std::span<const DrawItem> items, const LightItem& sun, const Bounds& region, int size) {
    shadowInfo_ = {};
    ++viewSerial_;
    const float len = glm::length(sun.direction);
    const glm::vec3 extent = region.max - region.min;
    if (len <= 0 || size <= 0 || extent.x < 0 || extent.y < 0 || extent.z < 0) return;
    const glm::vec3 d = sun.direction / len;

    // Light space: looking along the light, centred on the region.
    const glm::vec3 centre = region.center();
    const glm::vec3 up = std::abs(d.y) < 0.99f ? glm::vec3(0, 1, 0) : glm::vec3(1, 0, 0);
    const glm::mat4 lightView = glm::lookAtLH(centre - d, centre, up);
    glm::vec3 lo(1e30f), hi(-1e30f);
    auto extend = [&](const Bounds& b, const glm::mat4& toLight, glm::vec3& mn, glm::vec3& mx) {
        for (int i = 0; i < 8; ++i) {
            const glm::vec3 p(i & 1 ? b.max.x : b.min.x, i & 2 ? b.max.y : b.min.y, i & 4 ? b.max.z : b.min.z);
            const glm::vec3 q = glm::vec3(toLight * glm::vec4(p, 1.f));
            mn = glm::min(mn, q), mx = glm::max(mx, q);
        }
    };
    extend(region, lightView, lo, hi);
    // Casters beyond the region towards the light still shade it: depth spans them all.
    std::vector<const DrawItem*> casters;
    float nearZ = lo.z, farZ = hi.z;
    for (const DrawItem& item : items) {
        if (!item.mesh || !item.material || !castsShadow(*item.material)) continue;
        glm::vec3 mn(1e30f), mx(-1e30f);
        extend(item.mesh->bounds(), lightView * item.model, mn, mx);
        if (mx.x < lo.x || mn.x > hi.x || mx.y < lo.y || mn.y > hi.y || mn.z > hi.z) continue;
        nearZ = std::min(nearZ, mn.z);
        casters.push_back(&item);
    }
    if (casters.empty()) return;
    const float pad = 0.01f * std::max({hi.x - lo.x, hi.y - lo.y, 1e-3f});
    const bool zo = context_.hasClipControl();
    const glm::mat4 projection =
        zo ? glm::orthoLH_ZO(lo.x - pad, hi.x + pad, lo.y - pad, hi.y + pad, nearZ - pad, farZ + pad)
           : glm::orthoLH_NO(lo.x - pad, hi.x + pad, lo.y - pad, hi.y + pad, nearZ - pad, farZ + pad);
    const glm::mat4 lightClip = projection * lightView;
    // Clip -> texture: xy from -1..1 to 0..1; depth as the depth buffer stores it.
    glm::mat4 toTexture = glm::translate(glm::mat4(1.f), glm::vec3(0.5f, 0.5f, zo ? 0.f : 0.5f)) *
                          glm::scale(glm::mat4(1.f), glm::vec3(0.5f, 0.5f, zo ? 1.f : 0.5f));

    shadowMap_->bind(size);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_TRUE);
    glClearDepth(1.0);
    glClear(GL_DEPTH_BUFFER_BIT);
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(1.5f, 2.f);
    ShaderState& state = stateOf(shaders_.get("shadow_depth"));
    glUseProgram(state.shader->program());
    const Material* bound = nullptr;
    for (const DrawItem* item : casters) {
        if (bound != item->material) {
            bindMaterial(state, *item->material, nullptr);
            bound = item->material;
        }
        setPerView(state.objectToClip, lightClip * item->model);
        drawSubMesh(*item);
    }
    state.viewSerial = 0;
    glDisable(GL_POLYGON_OFFSET_FILL);
    restoreDefaultState();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    gl::check("Renderer::renderShadowMap");

    shadowInfo_.active = true;
    shadowInfo_.direction = d;
    shadowInfo_.worldToShadow = toTexture * lightClip;
    shadowInfo_.texelWorldSize = std::max(hi.x - lo.x, hi.y - lo.y) / float(size);
    shadowInfo_.casters = int(casters.size());
}

// Uploads v's object -> world, object -> clip and normal matrices (from `linear`, the
// linear part of object -> world) to the program in use.
void Renderer::setObjectUniforms(const ShaderState& state, const Visible& v, const glm::mat3& linear) {
    setPerView(state.objectToWorld, v.item->model);
    setPerView(state.objectToClip, v.objectToClip);
    if (state.normalMatrix >= 0) {
        const glm::mat3 normal = glm::transpose(glm::inverse(linear));
        glUniformMatrix3fv(state.normalMatrix, 1, GL_FALSE, glm::value_ptr(normal));
    }
}

void Renderer::drawSky(const ViewState& vs, const SkyItem& sky) {
    ShaderState& state = stateOf(shaders_.get("sky"));
    glUseProgram(state.shader->program());
    const glm::mat4 rotationOnly = glm::mat4(glm::mat3(vs.view));
    setPerView(state.clipToWorldDirection, glm::inverse(vs.projection * rotationOnly));
    if (state.skyZenith >= 0) glUniform3fv(state.skyZenith, 1, glm::value_ptr(sky.zenith));
    if (state.skyHorizon >= 0) glUniform3fv(state.skyHorizon, 1, glm::value_ptr(sky.horizon));
    if (state.skyGround >= 0) glUniform3fv(state.skyGround, 1, glm::value_ptr(sky.ground));
    if (state.skyHasTexture >= 0) glUniform1i(state.skyHasTexture, sky.texture ? 1 : 0);
    if (state.skyTexture) {
        Texture* t = sky.texture ? sky.texture : white_.get();
        const GLuint name = t->bindableTexture();
        glActiveTexture(GLenum(GL_TEXTURE0 + state.skyTexture->textureUnit));
        glBindTexture(GL_TEXTURE_2D, name);
        glActiveTexture(GL_TEXTURE0);
    }
    state.viewSerial = 0;
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    glBindVertexArray(emptyVao_);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindVertexArray(0);
    glDepthMask(GL_TRUE);
    ++stats_.drawCalls;
}

void Renderer::blit(Texture& source, RenderTexture* destination, Material* material) {
    ++viewSerial_;
    RenderTexture& target = resolveTarget(destination);
    std::shared_ptr<Shader> shader = material && material->shader() ? material->shader() : shaders_.get("blit");
    ShaderState& state = stateOf(shader);
    // The source must be ready before the target is bound: a lazily created render
    // texture binds its own framebuffer while it is made.
    source.bindableTexture();
    glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer());
    glViewport(0, 0, target.width(), target.height());
    glDisable(GL_SCISSOR_TEST);
    glEnable(GL_FRAMEBUFFER_SRGB);
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glDisable(GL_CULL_FACE);
    const bool blend = material && material->blendMode() == BlendMode::AlphaBlend;
    if (blend) {
        glEnable(GL_BLEND);
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    } else {
        glDisable(GL_BLEND);
    }
    glUseProgram(shader->program());
    const glm::mat4 identity(1.f);
    for (int loc : {state.objectToWorld, state.worldToView, state.viewToClip, state.worldToClip, state.objectToClip})
        setPerView(loc, identity);
    if (state.normalMatrix >= 0) glUniformMatrix3fv(state.normalMatrix, 1, GL_FALSE, glm::value_ptr(glm::mat3(1.f)));
    if (state.screenSize >= 0)
        glUniform4f(state.screenSize, float(target.width()), float(target.height()), 1.f / float(target.width()),
                    1.f / float(target.height()));
    if (state.lightCount >= 0) glUniform1i(state.lightCount, 0);
    state.viewSerial = 0;
    // A non-owning pointer to the source, for the _MainTex override.
    const ShaderValue override = std::shared_ptr<Texture>(std::shared_ptr<Texture>(), &source);
    Material plain(shader);
    bindMaterial(state, material ? *material : plain, &override);
    const GLuint vao = clipQuad_->vertexArray();
    glBindVertexArray(vao);
    glDrawElements(GL_TRIANGLES, GLsizei(clipQuad_->indices().size()), GL_UNSIGNED_INT, nullptr);
    glBindVertexArray(0);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    gl::check("Renderer::blit");
}

void Renderer::drawScreenMesh(Mesh& mesh, Texture* texture, const glm::vec4& color, const glm::vec4& uvRect,
                              const glm::vec4& fill, const Rect& rect, bool alphaBlend, RenderTexture* targetPtr,
                              const Rect* scissor) {
    ++viewSerial_;
    RenderTexture& target = resolveTarget(targetPtr);
    std::shared_ptr<Shader> shader = shaders_.get("ui");
    ShaderState& state = stateOf(shader);
    if (texture) texture->bindableTexture();
    glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer());
    const float w = float(target.width()), h = float(target.height());
    glViewport(0, 0, target.width(), target.height());
    if (scissor) {
        glEnable(GL_SCISSOR_TEST);
        const int x0 = std::max(0, int(std::floor(scissor->x))), y0 = std::max(0, int(std::floor(scissor->y)));
        const int x1 = int(std::ceil(scissor->x + scissor->width)), y1 = int(std::ceil(scissor->y + scissor->height));
        glScissor(x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0));
    } else {
        glDisable(GL_SCISSOR_TEST);
    }
    glEnable(GL_FRAMEBUFFER_SRGB);
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glDisable(GL_CULL_FACE);
    if (alphaBlend) {
        glEnable(GL_BLEND);
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    } else {
        glDisable(GL_BLEND);
    }
    glUseProgram(shader->program());
    const glm::mat4 screen = context_.hasClipControl() ? glm::orthoLH_ZO(0.f, w, 0.f, h, -1.f, 1.f)
                                                       : glm::orthoLH_NO(0.f, w, 0.f, h, -1.f, 1.f);
    glm::mat4 model(1.f);
    if (&mesh == unitQuad_.get()) {
        model = glm::translate(model, glm::vec3(rect.x + rect.width * 0.5f, rect.y + rect.height * 0.5f, 0.f));
        model = glm::scale(model, glm::vec3(rect.width, rect.height, 1.f));
    }
    drawUiMesh(state, mesh, texture, color, uvRect, fill, screen * model);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    glDisable(GL_SCISSOR_TEST);
    gl::check("Renderer screen-space drawing");
}

void Renderer::drawUiMesh(ShaderState& state, Mesh& mesh, Texture* texture, const glm::vec4& color,
                          const glm::vec4& uvRect, const glm::vec4& fill, const glm::mat4& objectToClip) {
    setPerView(state.objectToClip, objectToClip);
    if (state.uvRect >= 0) glUniform4fv(state.uvRect, 1, glm::value_ptr(uvRect));
    if (state.fill >= 0) glUniform4fv(state.fill, 1, glm::value_ptr(fill));
    Material material(state.shader);
    material.setColor("_Color", color);
    material.setTexture("_MainTex", nullptr);
    const ShaderValue tex = std::shared_ptr<Texture>(std::shared_ptr<Texture>(), texture);
    bindMaterial(state, material, texture ? &tex : nullptr);
    state.viewSerial = 0;
    const GLuint vao = mesh.vertexArray();
    glBindVertexArray(vao);
    glDrawElements(GL_TRIANGLES, GLsizei(mesh.indices().size()), GL_UNSIGNED_INT, nullptr);
    glBindVertexArray(0);
}

void Renderer::drawWorldUi(const RenderView& view, std::span<const WorldUiItem> items) {
    std::vector<const WorldUiItem*> order;
    for (const WorldUiItem& item : items) {
        if (!((view.cullingMask >> (item.layer & 31)) & 1u)) continue;
        if (item.text.empty() && std::clamp(item.fillAmount, 0.f, 1.f) <= 0.f) continue;
        order.push_back(&item);
    }
    if (order.empty()) return;
    ++viewSerial_;
    RenderTexture& target = resolveTarget(view.target);
    const PixelViewport vp = pixelsOf(view.viewport, target.width(), target.height());
    if (vp.w <= 0 || vp.h <= 0) return;
    std::shared_ptr<Shader> shader = shaders_.get("ui");
    ShaderState& state = stateOf(shader);
    font_->bindableTexture();
    for (const WorldUiItem* item : order)
        if (item->texture) item->texture->bindableTexture();
    bindViewTarget(target.framebuffer(), vp, vp);
    const glm::mat4 viewProjection = projectionMatrix(view) * view.view;
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_FALSE);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glUseProgram(shader->program());
    for (const WorldUiItem* item : order) {
        const Rect& r = item->rect;
        if (!item->text.empty()) {
            if (layoutText(r, item->text, item->lineHeight))
                drawUiMesh(state, *textMesh_, font_.get(), item->color, {0, 0, 1, 1}, {1, 0, 0, 1},
                           viewProjection * item->model);
            continue;
        }
        glm::mat4 model = glm::translate(item->model, glm::vec3(r.x + r.width * 0.5f, r.y + r.height * 0.5f, 0.f));
        model = glm::scale(model, glm::vec3(r.width, r.height, 1.f));
        const glm::vec4 fill(std::clamp(item->fillAmount, 0.f, 1.f),
                             item->fillMethod == FillMethod::Radial360 ? 1.f : 0.f, float(item->fillOrigin),
                             item->clockwise ? 1.f : 0.f);
        drawUiMesh(state, *unitQuad_, item->texture, item->color, {0, 0, 1, 1}, fill, viewProjection * model);
    }
    restoreDefaultState();
    gl::check("Renderer::drawWorldUi");
}

void Renderer::drawScreenQuad(const ScreenQuad& q, RenderTexture* target) {
    const float amount = std::clamp(q.fillAmount, 0.f, 1.f);
    if (amount <= 0.f) return;
    const glm::vec4 fill(amount, q.fillMethod == FillMethod::Radial360 ? 1.f : 0.f, float(q.fillOrigin),
                         q.clockwise ? 1.f : 0.f);
    drawScreenMesh(*unitQuad_, q.texture, q.color, {0, 0, 1, 1}, fill, q.rect, true, target, nullptr);
}

void Renderer::drawTexture(const Rect& rect, Texture& texture, ScaleMode mode, bool alphaBlend,
                           RenderTexture* target) {
    Rect r = rect;
    glm::vec4 uv(0, 0, 1, 1);
    const float texAspect = float(texture.width()) / float(std::max(1, texture.height()));
    const float rectAspect = rect.height > 0 ? rect.width / rect.height : 1.f;
    if (mode == ScaleMode::ScaleToFit) {
        if (texAspect > rectAspect) {
            r.height = rect.width / texAspect;
            r.y = rect.y + (rect.height - r.height) * 0.5f;
        } else {
            r.width = rect.height * texAspect;
            r.x = rect.x + (rect.width - r.width) * 0.5f;
        }
    } else if (mode == ScaleMode::ScaleAndCrop) {
        if (texAspect > rectAspect) {
            uv.z = rectAspect / texAspect;
            uv.x = (1 - uv.z) * 0.5f;
        } else {
            uv.w = texAspect / rectAspect;
            uv.y = (1 - uv.w) * 0.5f;
        }
    }
    drawScreenMesh(*unitQuad_, &texture, glm::vec4(1.f), uv, {1, 0, 0, 1}, r, alphaBlend, target, nullptr);
}

void Renderer::drawText(const Rect& rect, std::string_view text, const glm::vec4& color, float size,
                        RenderTexture* target) {
    if (!layoutText(rect, text, size)) return;
    drawScreenMesh(*textMesh_, font_.get(), color, {0, 0, 1, 1}, {1, 0, 0, 1}, rect, true, target, &rect);
}

bool Renderer::layoutText(const Rect& rect, std::string_view text, float size) {
    if (text.empty() || size <= 0) return false;
    const float scale = size / float(BitmapFont::lineHeight);
    const float cellW = float(BitmapFont::cellWidth) * scale, cellH = float(BitmapFont::cellHeight) * scale;
    const float advance = float(BitmapFont::advance) * scale, line = float(BitmapFont::lineHeight) * scale;
    // Slack for the wrap and bottom tests, in the rect's own units.
    const float slack = std::min(0.01f, advance * 0.01f);
    std::vector<glm::vec3> positions;
    std::vector<glm::vec2> uvs;
    std::vector<std::uint32_t> indices;
    float x = rect.x, top = rect.y + rect.height;
    for (char ch : text) {
        if (ch == '\n') {
            x = rect.x;
            top -= line;
            continue;
        }
        if (x + advance > rect.x + rect.width + slack && x > rect.x) {
            x = rect.x;
            top -= line;
        }
        if (top <= rect.y) break;
        const BitmapFont::Cell cell = BitmapFont::cell(ch);
        if (ch != ' ') {
            const auto base = std::uint32_t(positions.size());
            // Corners (0,0) (0,1) (1,1) (1,0): clockwise seen from -Z, as the quad mesh.
            positions.insert(positions.end(), {{x, top - cellH, 0}, {x, top, 0}, {x + cellW, top, 0},
                                               {x + cellW, top - cellH, 0}});
            uvs.insert(uvs.end(), {{cell.u0, cell.v0}, {cell.u0, cell.v1}, {cell.u1, cell.v1}, {cell.u1, cell.v0}});
            indices.insert(indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
        }
        x += advance;
    }
    if (indices.empty()) return false;
    textMesh_->setPositions(std::move(positions));
    textMesh_->setUvs(std::move(uvs));
    textMesh_->setNormals({});
    textMesh_->setIndices(std::move(indices));
    return true;
}

}  // namespace halocast
