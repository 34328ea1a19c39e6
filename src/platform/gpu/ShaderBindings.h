#pragma once
// Internal to src/platform/gpu: what the Renderer's passes know of a shader — the
// locations of the built-in uniforms, looked up once per shader — and the binding of a
// material's values to its program.
//
// Thread: the context's thread.

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/gpu/ShaderValue.h"

namespace halocast {

class GlobalShaderValues;
class Material;
class Shader;
class Texture;
class Texture2D;
struct ShaderUniform;

// Uniform locations of the built-ins (-1: not declared), and the view whose per-view
// values the program last got.
struct ShaderState {
    std::shared_ptr<Shader> shader;
    int objectToWorld = -1, worldToView = -1, viewToClip = -1, worldToClip = -1, objectToClip = -1;
    int normalMatrix = -1, cameraPosition = -1, screenSize = -1;
    int lightCount = -1, lightPosition = -1, lightColor = -1, lightFade = -1, lightSpot = -1;
    int skyZenith = -1, skyHorizon = -1, skyGround = -1, ambientIntensity = -1, stereoEye = -1;
    int clipToWorldDirection = -1, skyHasTexture = -1, uvRect = -1, fill = -1;
    const ShaderUniform* skyTexture = nullptr;
    int envSpecularUnit = -1, envDiffuseUnit = -1, envBrdfUnit = -1, shadowMapUnit = -1;
    int envLevels = -1, shadowLight = -1, worldToShadow = -1, shadowTexel = -1, exposure = -1;
    std::vector<const ShaderUniform*> properties;  // every uniform not starting with hc_
    // The pass serial (PassContext::viewSerial) under which the per-view values were set;
    // 0 when another pass has set the program's built-ins since.
    std::uint64_t viewSerial = 0;
};

class ShaderBindings {
public:
    // `globals` must outlive the bindings. Needs the context current (makes the white
    // texture that stands in for missing ones).
    explicit ShaderBindings(GlobalShaderValues& globals);
    ~ShaderBindings();
    ShaderBindings(const ShaderBindings&) = delete;
    ShaderBindings& operator=(const ShaderBindings&) = delete;

    // The state of `shader`, made on first use; it keeps the shader (and so the uniform
    // pointers) alive.
    ShaderState& stateOf(const std::shared_ptr<Shader>& shader);
    // Sets every property uniform of `state`'s program, which must be in use: `_MainTex`
    // from `mainTexOverride` when given, else the material's value, else the global one,
    // else the uniform's initial value (textures: white).
    void bindMaterial(ShaderState& state, Material& material, const ShaderValue* mainTexOverride);
    // Binds `texture` (nullptr: white) to texture unit `unit` and leaves unit 0 active.
    void bindTexture(int unit, Texture* texture);
    Texture2D& white() { return *white_; }

private:
    void setValue(const ShaderUniform& uniform, const ShaderValue* value);

    GlobalShaderValues& globals_;
    std::shared_ptr<Texture2D> white_;
    std::unordered_map<const Shader*, std::unique_ptr<ShaderState>> states_;
};

}  // namespace halocast
