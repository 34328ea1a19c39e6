#pragma once
// Internal to src/platform/gpu: the Renderer's scene pass — a camera view of draw items
// with the sky, the image-based light and the sun's shadow (contract in Renderer.h:
// renderView).
//
// Thread: the context's thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

#include <glm/mat3x3.hpp>

#include "platform/gpu/Renderer.h"

namespace halocast {

class EnvironmentMaps;
class MultisampleBuffer;
class ShadowPass;
struct PassContext;
struct ShaderState;

class ScenePass {
public:
    // `shadows` gives the map the views shade their sun with; both must outlive the pass.
    ScenePass(PassContext& pass, const ShadowPass& shadows);
    ~ScenePass();
    ScenePass(const ScenePass&) = delete;
    ScenePass& operator=(const ScenePass&) = delete;

    void render(const RenderView& view, std::span<const DrawItem> items, std::span<const LightItem> lights,
                const SkyItem* sky);
    const RenderStats& lastStats() const { return stats_; }
    int environmentUpdates() const;

private:
    static constexpr int kMaxLights = 8;
    struct ViewState {
        glm::mat4 view{1.f}, projection{1.f}, viewProjection{1.f};
        glm::vec3 cameraPosition{0.f};
        glm::vec4 screenSize{1.f};
        int lightCount = 0;
        glm::vec4 lightPosition[kMaxLights];
        glm::vec4 lightColor[kMaxLights];
        bool localLights = false;  // any point or spot light among them
        unsigned display = 0;      // the variant bits of the display transform (kDisplay...)
        float exposure = 1.f;      // its factor
        glm::vec2 lightFade[kMaxLights];
        glm::vec4 lightSpot[kMaxLights];
        glm::vec3 zenith{0.f}, horizon{0.f}, ground{0.f};
        float ambient = 0.f;
        int stereoEye = 0;
        int shadowLight = -1;       // index into the light arrays, -1 none
        bool shadowFilter = false;  // the shadow looked up with HC_SHADOW_FILTER
    };
    // A draw item that survived culling, with what sorting and drawing need of it: the
    // shader it is drawn with (its material's, or the variant of it for the view's lights).
    struct Visible {
        const DrawItem* item;
        Shader* shader;
        ShaderState* state;
        glm::mat4 objectToClip;
        float distance;  // world units from the camera to the centre of the item's bounds
    };

    // render()'s steps, in the order it runs them.
    ViewState viewStateOf(const RenderView& view, int width, int height, std::span<const LightItem> lights,
                          const SkyItem* sky) const;
    void gatherLights(std::span<const LightItem> lights, ViewState& vs) const;
    void drawSky(const ViewState& vs, const SkyItem& sky);
    void collectVisible(const RenderView& view, std::span<const DrawItem> items, const ViewState& vs,
                        std::vector<Visible>& opaque, std::vector<Visible>& blended);
    static std::vector<Visible> drawOrder(std::vector<Visible>& opaque, std::vector<Visible>& blended);
    void drawVisible(std::span<const Visible> order, const ViewState& vs);
    void setViewUniforms(ShaderState& state, const ViewState& vs);
    void bindLightingTextures(const ShaderState& state);
    static void setObjectUniforms(const ShaderState& state, const Visible& v, const glm::mat3& linear);
    ShaderState& stateFor(const std::shared_ptr<Shader>& shader, const ViewState& vs);
    void applyMaterialState(const Material& material, const glm::mat3& linear);

    PassContext& pass_;
    const ShadowPass& shadows_;
    std::unique_ptr<EnvironmentMaps> environment_;
    std::unique_ptr<MultisampleBuffer> multisample_;
    std::uint32_t emptyVao_ = 0;
    // Variants of the library's shaders, by shader and the bits of what they leave out or
    // add (kDirectionalOnly, kDisplay...): null where there is none. And per shader,
    // whether it applies the display transform at all (once its first variant with one
    // was compiled).
    enum : unsigned { kDirectionalOnly = 1, kDisplay = 2, kToneNeutral = 4, kToneFilmic = 8, kShadowFilter = 16 };
    struct VariantKey {
        const Shader* shader;
        unsigned bits;
        bool operator==(const VariantKey& o) const { return shader == o.shader && bits == o.bits; }
    };
    struct VariantHash {
        std::size_t operator()(const VariantKey& k) const {
            return std::hash<const void*>()(k.shader) ^ (std::size_t(k.bits) * 0x9E3779B97F4A7C15ull);
        }
    };
    std::unordered_map<VariantKey, std::shared_ptr<Shader>, VariantHash> variants_;
    std::unordered_map<const Shader*, bool> appliesDisplay_;
    std::shared_ptr<Shader> variant(const std::shared_ptr<Shader>& shader, unsigned bits);
    bool environmentReady_ = false;
    RenderStats stats_;
};

}  // namespace halocast
