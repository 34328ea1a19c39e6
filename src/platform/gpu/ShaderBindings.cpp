/*
 * Connects shaders to the values they draw with. stateOf() looks up a shader's built-in uniforms
 * once and sorts out the remaining ones as properties; bindMaterial() then walks those properties,
 * picks a source for each value and hands it to setValue(), which converts it to the uniform's
 * type. Textures end in bindTexture(), with a white one standing in where there is none. The
 * values go to the program currently in use, so the caller must bind it first.
 */
#include "platform/gpu/ShaderBindings.h"

#include <cmath>

#include <glm/gtc/type_ptr.hpp>
#include <glm/mat3x3.hpp>

#include "platform/gpu/GlCommon.h"
#include "platform/gpu/GlobalShaderValues.h"
#include "platform/gpu/Material.h"
#include "platform/gpu/Shader.h"
#include "platform/gpu/Texture2D.h"

namespace halocast {

// A single white texel reads as (1, 1, 1, 1) at every coordinate, so a shader that multiplies its
// colour by a missing texture is left unchanged.
ShaderBindings::ShaderBindings(GlobalShaderValues& globals) : globals_(globals) {
    Image white(1, 1, PixelFormat::RGBA8);
    white.pixels = {255, 255, 255, 255};
    white_ = std::make_shared<Texture2D>(std::move(white), ColorSpace::Linear);
    white_->setFilterMode(FilterMode::Point);
}

ShaderBindings::~ShaderBindings() = default;

// The map is keyed by address. That works because the state holds a shared_ptr to its shader, so
// the address can't be reused by another shader while the entry exists. Entries are not erased
// here, and the returned reference stays valid when the map grows.
ShaderState& ShaderBindings::stateOf(const std::shared_ptr<Shader>& shaderPtr) {
    Shader& shader = *shaderPtr;
    auto it = states_.find(&shader);
    if (it != states_.end()) return *it->second;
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
    state->lightFade = loc("hc_LightFade");
    state->lightSpot = loc("hc_LightSpot");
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
    // Yields the texture unit given at link time, or -1 when the sampler is not active. It works
    // for shadow samplers too, whose type is Other but which have a unit.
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
    state->exposure = loc("hc_Exposure");
    // The pointers lead into the shader's own uniform list and are kept alive by state->shader.
    // Only a name beginning with "hc_" is left out; the same letters further in do not count.
    for (const auto& u : shader.uniforms())
        if (u.name.rfind("hc_", 0) != 0) state->properties.push_back(&u);
    state->shader = shaderPtr;
    auto& ref = *state;
    states_.emplace(&shader, std::move(state));
    return ref;
}

// The active unit is global GL state. Setting it back to 0 keeps later code that binds without
// choosing a unit from overwriting the texture placed here.
void ShaderBindings::bindTexture(int unit, Texture* texture) {
    const GLuint name = (texture ? *texture : *white_).bindableTexture();
    glActiveTexture(GLenum(GL_TEXTURE0 + unit));
    glBindTexture(GL_TEXTURE_2D, name);
    glActiveTexture(GL_TEXTURE0);
}

// Writes one uniform, falling back to its initial value when `value` is null or of a kind that
// doesn't fit. The write is needed even then: a program keeps its uniform values between draws, so
// the previous material's value would otherwise remain. For an array only the first element is
// written.
void ShaderBindings::setValue(const ShaderUniform& u, const ShaderValue* value) {
    const float* init = u.initial;
    auto scalar = [&](float fallback) {
        if (!value) return fallback;
        if (auto f = std::get_if<float>(value)) return *f;
        if (auto i = std::get_if<int>(value)) return float(*i);
        if (auto v = std::get_if<glm::vec4>(value)) return v->x;
        return fallback;
    };
    // A scalar replaces only x and the rest stays initial: 0.5 for a uniform that starts as (1, 1,
    // 1, 1) gives (0.5, 1, 1, 1).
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
        // Ints pass through float on the way, so they are exact up to 16777216. A float is rounded
        // to the nearest integer, halves away from zero: 2.5 gives 3.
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
            // glm and the values read back from GL are both column-major, so neither needs
            // transposing.
            glUniformMatrix4fv(u.location, 1, GL_FALSE, m ? glm::value_ptr(*m) : init);
            break;
        }
        case UniformType::Mat3: {
            const glm::mat4* m = value ? std::get_if<glm::mat4>(value) : nullptr;
            // Values have no 3x3 kind; the upper left part of a 4x4 matrix is used.
            const glm::mat3 m3 = m ? glm::mat3(*m) : glm::mat3(glm::make_mat3(init));
            glUniformMatrix3fv(u.location, 1, GL_FALSE, glm::value_ptr(m3));
            break;
        }
        case UniformType::Sampler2D: {
            Texture* t = nullptr;
            // No value, a value that isn't a texture and an empty texture pointer all leave `t`
            // null, which binds white.
            if (value)
                if (auto p = std::get_if<std::shared_ptr<Texture>>(value)) t = p->get();
            bindTexture(u.textureUnit, t);
            break;
        }
        case UniformType::Other: break;
    }
}

void ShaderBindings::bindMaterial(ShaderState& state, Material& material, const ShaderValue* mainTexOverride) {
    for (const ShaderUniform* u : state.properties) {
        const ShaderValue* v = nullptr;
        if (mainTexOverride && u->name == "_MainTex") v = mainTexOverride;
        // The first source that has the name wins, even when its value is of the wrong kind:
        // setValue() then uses the initial value and the global one is not tried.
        if (!v) v = material.find(u->name);
        if (!v) v = globals_.find(u->name);
        setValue(*u, v);
    }
}

}  // namespace halocast
