#include "platform/gpu/ScenePass.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include <glm/gtc/type_ptr.hpp>

#include "platform/gpu/GlCommon.h"
#include "platform/gpu/LightingMaps.h"
#include "platform/gpu/RenderPass.h"
#include "platform/gpu/ShaderBindings.h"
#include "platform/gpu/ShadowPass.h"

namespace halocast {

namespace {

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

// Clears the bound target's colour (to the background) and depth, or depth only, or
// nothing, as `view.clear` says; Skybox clears like SolidColor, the sky is drawn after.
void clearAsViewSays(GlState& state, const RenderView& view) {
    switch (view.clear) {
        case ClearMode::Skybox:
        case ClearMode::SolidColor:
            state.setDepthWrite(true);
            glClearColor(view.background.r, view.background.g, view.background.b, view.background.a);
            glClearDepth(1.0);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            break;
        case ClearMode::DepthOnly:
            state.setDepthWrite(true);
            glClearDepth(1.0);
            glClear(GL_DEPTH_BUFFER_BIT);
            break;
        case ClearMode::Nothing: break;
    }
}

// The pixels of the view's scissor inside the viewport `vp`: every pixel it touches.
PixelViewport scissorOf(const RenderView& view, const PixelViewport& vp) {
    auto span = [](float from, float size, int pixels) {
        const int a = std::clamp(int(std::floor(from * float(pixels))), 0, pixels);
        const int b = std::clamp(int(std::ceil((from + size) * float(pixels))), 0, pixels);
        return std::pair{a, b - a};
    };
    const auto [sx, sw] = span(view.scissor.x, view.scissor.width, vp.w);
    const auto [sy, sh] = span(view.scissor.y, view.scissor.height, vp.h);
    return {vp.x + sx, vp.y + sy, sw, sh};
}

}  // namespace

ScenePass::ScenePass(PassContext& pass, const ShadowPass& shadows)
    : pass_(pass),
      shadows_(shadows),
      environment_(std::make_unique<EnvironmentMaps>(pass.context, pass.shaders)),
      multisample_(std::make_unique<MultisampleBuffer>()) {
    glGenVertexArrays(1, &emptyVao_);
}

ScenePass::~ScenePass() {
    if (gl::ownsNames(pass_.context.id()) && emptyVao_) glDeleteVertexArrays(1, &emptyVao_);
}

int ScenePass::environmentUpdates() const { return environment_->updates(); }

void ScenePass::render(const RenderView& view, std::span<const DrawItem> items, std::span<const LightItem> lights,
                       const SkyItem* sky) {
    stats_ = {};
    pass_.begin();
    RenderTexture& target = pass_.targetOf(view.target);
    const PixelViewport vp = pixelsOf(view.viewport, target.width(), target.height());
    if (vp.w <= 0 || vp.h <= 0) return;
    const PixelViewport sc = scissorOf(view, vp);
    if (sc.w <= 0 || sc.h <= 0) return;
    // Before the target is bound: the maps are drawn through framebuffers of their own.
    if (sky) {
        environment_->update(*sky, pass_.bindings.white(), emptyVao_, pass_.state);
        environmentReady_ = true;
    }
    const bool multisampled = view.samples > 1 && view.target && target.depthBits() > 0 &&
                              (view.clear == ClearMode::Skybox || view.clear == ClearMode::SolidColor);
    const GLuint targetFramebuffer = target.framebuffer();
    const GLuint drawFramebuffer = multisampled
                                       ? multisample_->framebuffer(target.width(), target.height(),
                                                                   target.format() == RenderTextureFormat::ARGBHalf,
                                                                   view.samples)
                                       : targetFramebuffer;
    bindViewTarget(pass_.state, drawFramebuffer, vp, sc);
    const ViewState vs = viewStateOf(view, vp.w, vp.h, lights, sky);
    clearAsViewSays(pass_.state, view);
    if (view.clear == ClearMode::Skybox && sky) drawSky(vs, *sky);

    std::vector<Visible> opaque, blended;
    collectVisible(view, items, vs, opaque, blended);
    drawVisible(drawOrder(opaque, blended), vs);
    pass_.end();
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
ScenePass::ViewState ScenePass::viewStateOf(const RenderView& view, int width, int height,
                                            std::span<const LightItem> lights, const SkyItem* sky) const {
    ViewState vs;
    vs.view = view.view;
    vs.projection = projectionOf(view, pass_.context);
    vs.viewProjection = vs.projection * vs.view;
    vs.cameraPosition = glm::vec3(glm::inverse(vs.view)[3]);
    vs.screenSize = {float(width), float(height), 1.f / float(width), 1.f / float(height)};
    vs.stereoEye = view.stereoEye;
    if (view.toneMapping != ToneMapping::None || view.exposure != 0.f) {
        vs.display = kDisplay | (view.toneMapping == ToneMapping::Neutral  ? kToneNeutral
                                 : view.toneMapping == ToneMapping::Filmic ? kToneFilmic
                                                                           : 0u);
        vs.exposure = std::exp2(view.exposure);
    }
    if (sky) {
        vs.zenith = sky->zenith, vs.horizon = sky->horizon, vs.ground = sky->ground;
        vs.ambient = sky->ambientIntensity;
    }
    gatherLights(lights, vs);
    vs.shadowFilter = view.shadowFilter && vs.shadowLight >= 0;
    return vs;
}

// Fills vs's light arrays with the first kMaxLights of `lights`, directional ones first,
// then by decreasing intensity (ties keep their order). A light's falloff becomes the two
// numbers of hc_LightFade (lighting.glsl), a spot light's cone the scale and offset that
// map the cosine of the angle to its axis onto 0..1 between the outer and the inner angle.
void ScenePass::gatherLights(std::span<const LightItem> lights, ViewState& vs) const {
    std::vector<const LightItem*> order;
    for (const auto& l : lights) order.push_back(&l);
    std::stable_sort(order.begin(), order.end(), [](const LightItem* a, const LightItem* b) {
        if (a->type != b->type) return a->type == LightType::Directional;
        return a->intensity > b->intensity;
    });
    const ShadowInfo& shadow = shadows_.info();
    for (const LightItem* l : order) {
        if (vs.lightCount == kMaxLights) break;
        const int i = vs.lightCount++;
        if (l->type == LightType::Directional) {
            const float len = glm::length(l->direction);
            vs.lightPosition[i] = glm::vec4(len > 0 ? -l->direction / len : glm::vec3(0, 1, 0), 0.f);
            // The shadow map belongs to the first directional light travelling its way.
            if (shadow.active && vs.shadowLight < 0 && len > 0 &&
                glm::dot(l->direction / len, shadow.direction) > 0.99999f)
                vs.shadowLight = i;
        } else {
            vs.lightPosition[i] = glm::vec4(l->position, 1.f);
        }
        // Directional: no fading; smooth: window^2 / (d^2 + 1), its range above 0; inverse
        // square: window / d^2, range 0 (or less) for none.
        const bool directional = l->type == LightType::Directional;
        const bool inverseSquare = !directional && l->falloff == LightFalloff::InverseSquare;
        const float range = directional || inverseSquare ? std::max(l->range, 0.f) : std::max(l->range, 1e-4f);
        vs.lightFade[i] = directional     ? glm::vec2(0.f, 0.f)
                          : inverseSquare ? glm::vec2(range > 0 ? 1.f / (range * range) : 0.f, 0.f)
                                          : glm::vec2(1.f / (range * range), 1.f);
        vs.lightSpot[i] = glm::vec4(0.f, 0.f, 0.f, 1.f);
        if (l->type == LightType::Spot) {
            const float len = glm::length(l->direction);
            const float toRadians = 3.14159265358979f / 180.f;
            const float outer = std::cos(std::clamp(l->outerConeAngle, 0.f, 90.f) * toRadians);
            const float inner = std::cos(std::clamp(l->innerConeAngle, 0.f, 90.f) * toRadians);
            const float scale = 1.f / std::max(0.001f, inner - outer);
            const glm::vec3 axis = len > 0 ? l->direction / len : glm::vec3(0, 0, 1);
            vs.lightSpot[i] = glm::vec4(axis * scale, -outer * scale);
        }
        vs.localLights = vs.localLights || !directional;
        vs.lightColor[i] = glm::vec4(l->color * l->intensity, l->range);
    }
}

// The sky behind everything: no depth test or writes, no culling or blending.
void ScenePass::drawSky(const ViewState& vs, const SkyItem& sky) {
    ShaderState& state = stateFor(pass_.shaders.get("sky"), vs);
    glUseProgram(state.shader->program());
    if (state.exposure >= 0) glUniform1f(state.exposure, vs.exposure);
    const glm::mat4 rotationOnly = glm::mat4(glm::mat3(vs.view));
    setMatrix(state.clipToWorldDirection, glm::inverse(vs.projection * rotationOnly));
    if (state.skyZenith >= 0) glUniform3fv(state.skyZenith, 1, glm::value_ptr(sky.zenith));
    if (state.skyHorizon >= 0) glUniform3fv(state.skyHorizon, 1, glm::value_ptr(sky.horizon));
    if (state.skyGround >= 0) glUniform3fv(state.skyGround, 1, glm::value_ptr(sky.ground));
    if (state.skyHasTexture >= 0) glUniform1i(state.skyHasTexture, sky.texture ? 1 : 0);
    if (state.skyTexture) pass_.bindings.bindTexture(state.skyTexture->textureUnit, sky.texture);
    state.viewSerial = 0;
    GlState& gl = pass_.state;
    gl.setDepth(false, false);
    gl.setCull(FaceCull::Off);
    gl.setBlend(false);
    glBindVertexArray(emptyVao_);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindVertexArray(0);
    gl.setDepthWrite(true);
    ++stats_.drawCalls;
}

// Appends the drawable items that pass the culling mask and the frustum to `blended`
// (alpha-blended materials) or `opaque`, in item order; counts the rejected ones in
// stats_.culled. Items without mesh, material or shader are skipped and not counted.
void ScenePass::collectVisible(const RenderView& view, std::span<const DrawItem> items, const ViewState& vs,
                               std::vector<Visible>& opaque, std::vector<Visible>& blended) {
    opaque.reserve(items.size());
    const bool zo = pass_.context.hasClipControl();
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
        ShaderState& state = stateFor(item.material->shader(), vs);
        Visible v{&item, state.shader.get(), &state, objectToClip, glm::length(centre - vs.cameraPosition)};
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
std::vector<ScenePass::Visible> ScenePass::drawOrder(std::vector<Visible>& opaque, std::vector<Visible>& blended) {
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
void ScenePass::drawVisible(std::span<const Visible> order, const ViewState& vs) {
    GLuint program = 0;
    // Texture units are context state: a material is bound again whenever the program
    // changed since, even if that program had it bound before.
    const Material* boundMaterial = nullptr;
    for (const Visible& v : order) {
        Material& material = *v.item->material;
        ShaderState& state = *v.state;
        if (program != v.shader->program()) {
            program = v.shader->program();
            glUseProgram(program);
            boundMaterial = nullptr;
            bindLightingTextures(state);
        }
        if (state.viewSerial != pass_.viewSerial) setViewUniforms(state, vs);
        if (boundMaterial != &material) {
            pass_.bindings.bindMaterial(state, material, nullptr);
            boundMaterial = &material;
        }
        const glm::mat3 linear(v.item->model);
        setObjectUniforms(state, v, linear);
        applyMaterialState(material, linear);
        drawSubMesh(*v.item);
        ++stats_.drawCalls;
    }
}

// The state of the program `shader` is drawn with in the view `vs`. For a shader of the
// library: where it takes lights and the view has no point or spot light, its variant
// with HC_DIRECTIONAL_LIGHTS_ONLY; where it looks up the sun's shadow and the view filters
// it, with HC_SHADOW_FILTER; where it applies the display transform (display.glsl)
// and the view has one, its variant with HC_DISPLAY_TRANSFORM and the curve's macro. The
// shader itself otherwise, or where a variant does not compile.
ShaderState& ScenePass::stateFor(const std::shared_ptr<Shader>& shader, const ViewState& vs) {
    ShaderState& own = pass_.bindings.stateOf(shader);
    if (!shader->defines().empty()) return own;
    unsigned bits = 0;
    if (!vs.localLights && own.lightPosition >= 0) bits |= kDirectionalOnly;
    if (vs.shadowFilter && own.shadowTexel >= 0) bits |= kShadowFilter;
    if (vs.display) {
        const auto known = appliesDisplay_.find(shader.get());
        if (known == appliesDisplay_.end()) {
            // Found out by compiling: a variant that applies it declares hc_Exposure.
            const std::shared_ptr<Shader> probe = variant(shader, bits | vs.display);
            appliesDisplay_[shader.get()] = probe && probe->findUniform("hc_Exposure");
        }
        if (appliesDisplay_[shader.get()]) bits |= vs.display;
    }
    if (!bits) return own;
    const std::shared_ptr<Shader> v = variant(shader, bits);
    return v ? pass_.bindings.stateOf(v) : own;
}

// The variant of `shader` with `bits`, compiled on first use; null for a shader the
// library did not make (its source is not known) or a variant that does not compile.
std::shared_ptr<Shader> ScenePass::variant(const std::shared_ptr<Shader>& shader, unsigned bits) {
    const VariantKey key{shader.get(), bits};
    if (auto it = variants_.find(key); it != variants_.end()) return it->second;
    std::shared_ptr<Shader> compiled;
    ShaderLibrary& library = pass_.shaders;
    if (library.isLoaded(shader->name()) && library.get(shader->name()) == shader) {
        std::vector<std::string> defines;
        if (bits & kDirectionalOnly) defines.push_back("HC_DIRECTIONAL_LIGHTS_ONLY");
        if (bits & kDisplay) defines.push_back("HC_DISPLAY_TRANSFORM");
        if (bits & kToneNeutral) defines.push_back("HC_TONE_NEUTRAL");
        if (bits & kToneFilmic) defines.push_back("HC_TONE_FILMIC");
        if (bits & kShadowFilter) defines.push_back("HC_SHADOW_FILTER");
        try {
            compiled = Shader::compile(shader->name(), library.loader(), defines);
        } catch (const GpuError&) {
            compiled = nullptr;
        }
    }
    variants_.emplace(key, compiled);
    return compiled;
}

// Sets cull face, winding, blending and depth for `material` on an object whose
// object -> world transform has the linear part `linear`.
void ScenePass::applyMaterialState(const Material& material, const glm::mat3& linear) {
    GlState& gl = pass_.state;
    // A mirroring transform turns clockwise triangles counter-clockwise on screen.
    gl.setFrontClockwise(glm::determinant(linear) >= 0);
    gl.setCull(material.cullMode() == CullMode::Off    ? FaceCull::Off
               : material.cullMode() == CullMode::Back ? FaceCull::Back
                                                       : FaceCull::Front);
    gl.setBlend(material.blendMode() == BlendMode::AlphaBlend);
    gl.setDepth(material.depthTest() == DepthTest::LessEqual, material.depthWrite());
}

// Uploads vs to the built-ins `state`'s program declares (it must be in use) and marks
// the state as set for the current view.
void ScenePass::setViewUniforms(ShaderState& state, const ViewState& vs) {
    state.viewSerial = pass_.viewSerial;
    setMatrix(state.worldToView, vs.view);
    setMatrix(state.viewToClip, vs.projection);
    setMatrix(state.worldToClip, vs.viewProjection);
    if (state.cameraPosition >= 0) glUniform3fv(state.cameraPosition, 1, glm::value_ptr(vs.cameraPosition));
    if (state.screenSize >= 0) glUniform4fv(state.screenSize, 1, glm::value_ptr(vs.screenSize));
    if (state.lightCount >= 0) glUniform1i(state.lightCount, vs.lightCount);
    if (state.lightPosition >= 0 && vs.lightCount > 0)
        glUniform4fv(state.lightPosition, vs.lightCount, glm::value_ptr(vs.lightPosition[0]));
    if (state.lightColor >= 0 && vs.lightCount > 0)
        glUniform4fv(state.lightColor, vs.lightCount, glm::value_ptr(vs.lightColor[0]));
    if (state.lightFade >= 0 && vs.lightCount > 0)
        glUniform2fv(state.lightFade, vs.lightCount, glm::value_ptr(vs.lightFade[0]));
    if (state.lightSpot >= 0 && vs.lightCount > 0)
        glUniform4fv(state.lightSpot, vs.lightCount, glm::value_ptr(vs.lightSpot[0]));
    if (state.skyZenith >= 0) glUniform3fv(state.skyZenith, 1, glm::value_ptr(vs.zenith));
    if (state.skyHorizon >= 0) glUniform3fv(state.skyHorizon, 1, glm::value_ptr(vs.horizon));
    if (state.skyGround >= 0) glUniform3fv(state.skyGround, 1, glm::value_ptr(vs.ground));
    if (state.ambientIntensity >= 0) glUniform1f(state.ambientIntensity, vs.ambient);
    if (state.stereoEye >= 0) glUniform1i(state.stereoEye, vs.stereoEye);
    if (state.exposure >= 0) glUniform1f(state.exposure, vs.exposure);
    if (state.envLevels >= 0) glUniform1f(state.envLevels, float(kSpecularLevels - 1));
    if (state.shadowLight >= 0) glUniform1i(state.shadowLight, vs.shadowLight);
    if (vs.shadowLight >= 0) {
        setMatrix(state.worldToShadow, shadows_.info().worldToShadow);
        if (state.shadowTexel >= 0)
            glUniform2f(state.shadowTexel, 1.f / float(std::max(1, shadows_.size())), shadows_.info().texelWorldSize);
    }
}

// Binds the image-based light's maps and the shadow map to the units `state`'s program
// gives them (a missing map: the white texture; the shadow map only once drawn).
void ScenePass::bindLightingTextures(const ShaderState& state) {
    auto bind = [](int unit, GLuint texture) {
        if (unit < 0) return;
        glActiveTexture(GLenum(GL_TEXTURE0 + unit));
        glBindTexture(GL_TEXTURE_2D, texture);
    };
    const GLuint white = pass_.bindings.white().bindableTexture();
    bind(state.envSpecularUnit, environmentReady_ ? environment_->specular() : white);
    bind(state.envDiffuseUnit, environmentReady_ ? environment_->diffuse() : white);
    bind(state.envBrdfUnit, environmentReady_ ? environment_->brdf() : white);
    if (state.shadowMapUnit >= 0 && shadows_.texture()) bind(state.shadowMapUnit, shadows_.texture());
    glActiveTexture(GL_TEXTURE0);
}

// Uploads v's object -> world, object -> clip and normal matrices (from `linear`, the
// linear part of object -> world) to the program in use.
void ScenePass::setObjectUniforms(const ShaderState& state, const Visible& v, const glm::mat3& linear) {
    setMatrix(state.objectToWorld, v.item->model);
    setMatrix(state.objectToClip, v.objectToClip);
    if (state.normalMatrix >= 0) {
        const glm::mat3 normal = glm::transpose(glm::inverse(linear));
        glUniformMatrix3fv(state.normalMatrix, 1, GL_FALSE, glm::value_ptr(normal));
    }
}

}  // namespace halocast
