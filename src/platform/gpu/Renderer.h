#pragma once
// Draws on one GpuContext: camera views of draw items, blits, and screen-space UI.
//
// renderView(): binds the view's target (the Display when it has none), sets the
// viewport, clears as the view says, draws the sky for ClearMode::Skybox, then the
// items the culling mask and the view frustum keep: opaque ones by render queue (and
// shader, to save state changes), then alpha-blended ones back to front. Lighting is
// forward: the first 8 lights (directional first, then by intensity) reach every
// object. Output is linear light; 8-bit sRGB targets encode it, half targets keep it.
// In a view whose lights are all directional, a shader of the library that takes lights
// is drawn as its variant compiled with HC_DIRECTIONAL_LIGHTS_ONLY (lighting.glsl), which
// leaves out the distance and cone terms. A view with a display transform
// (RenderView::toneMapping, exposure) draws the shaders that apply one (display.glsl:
// "standard", "standard_extended", "sky") as their variants with it, float
// hc_Exposure their factor; the others as they are. A view with RenderView::shadowFilter
// draws the shaders that look up the sun's shadow as their variants with HC_SHADOW_FILTER.
//
// Built-in uniforms a shader may declare (see Shader.h for the rest of the convention):
//   mat4 hc_ObjectToWorld, hc_WorldToView, hc_ViewToClip, hc_WorldToClip, hc_ObjectToClip;
//   mat3 hc_NormalMatrix (object -> world, for normals);
//   vec3 hc_CameraPosition (world); vec4 hc_ScreenSize (w, h, 1/w, 1/h of the viewport);
//   int hc_LightCount; vec4 hc_LightPosition[8] (w = 0: xyz is the unit direction
//   towards a directional light; w = 1: a point or spot light's position);
//   vec4 hc_LightColor[8] (rgb = colour * intensity, a = range); vec2 hc_LightFade[8]
//   and vec4 hc_LightSpot[8] (a light's falloff and a spot light's cone, see
//   lighting.glsl);
//   vec3 hc_SkyZenith, hc_SkyHorizon, hc_SkyGround; float hc_AmbientIntensity;
//   int hc_StereoEye; mat4 hc_ClipToWorldDirection (sky: clip position -> view ray);
//   sampler2D hc_EnvSpecular, hc_EnvDiffuse, hc_EnvBrdf; float hc_EnvLevels (the
//   image-based light, see lighting.glsl); int hc_ShadowLight, sampler2DShadow
//   hc_ShadowMap, mat4 hc_WorldToShadow, vec2 hc_ShadowTexel (sun shadows).
//
// Image-based light: with a sky, renderView first makes (when the sky changed since the
// last time) the sky's prefiltered specular chain, its irradiance and the split-sum
// table, and the lit shaders take their ambient light from them, scaled by the sky's
// ambientIntensity. Without a sky there is no ambient light.
//
// Sun shadows: renderShadowMap() draws one depth map of the shadow casters for a
// directional light over a world-space region; every later renderView shades that light
// (when it is among the view's lights) with it, whatever the view's camera, until
// clearShadows(). So all the views of a frame share one shadow map and agree where
// their images meet.
//
// Built-in shaders (from the ShaderLibrary, files in resources/shaders/): "standard"
// (metallic/roughness GGX, properties _Color, _MainTex, _UvTransform, _Metallic,
// _Glossiness, _MetallicRoughnessTex, _OcclusionTex, _OcclusionStrength,
// _EmissionColor, _EmissionTex, _Cutoff), "unlit" (_Color x _MainTex x vertex colour),
// "sky", "blit", "ui" and "text".
//
// Each kind of call is a pass of its own (ScenePass, ShadowPass, UiTextPass, BlitPass,
// internal to gpu/), and every pass sets GL's fixed-function state through the
// renderer's one state cache (GlState.h).
//
// Thread: the context's thread. Failure: GpuError for GL failures and shaders that do
// not compile; broken inputs (bad meshes) throw GpuError naming them.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <glm/mat4x4.hpp>

#include "platform/gpu/GlobalShaderValues.h"
#include "platform/gpu/Material.h"
#include "platform/gpu/Mesh.h"
#include "platform/gpu/RenderTexture.h"
#include "platform/gpu/RenderView.h"
#include "platform/gpu/Shader.h"
#include "platform/gpu/TextLayout.h"
#include "platform/gpu/Texture2D.h"

namespace halocast {

class GpuContext;

enum class FillMethod {
    Horizontal,  // origin 0: fills from the left, 1: from the right
    Radial360,   // origin 0: starts at the bottom, 1: right, 2: top, 3: left
};

// A screen-space image: a rectangle in target pixels (origin lower-left), a texture
// (nullptr = plain colour) tinted by a linear colour, partly filled.
struct ScreenQuad {
    Rect rect;
    Texture* texture = nullptr;
    glm::vec4 color{1.f};
    float fillAmount = 1.f;  // clamped to 0..1
    FillMethod fillMethod = FillMethod::Horizontal;
    int fillOrigin = 0;
    bool clockwise = true;  // Radial360
};

// A world-space UI element (drawn by drawWorldUi): an image filling `rect` of its
// object's local XY plane, or, when `text` is not empty, that text laid out in `rect`
// like drawText with lines `lineHeight` high and aligned by `align` (both in the
// object's local units; baselines are not rounded).
struct WorldUiItem {
    glm::mat4 model{1.f};  // object -> world
    Rect rect{-0.5f, -0.5f, 1.f, 1.f};
    int layer = 0;               // tested against the view's culling mask
    Texture* texture = nullptr;  // nullptr = plain colour
    glm::vec4 color{1.f};        // linear
    float fillAmount = 1.f;      // clamped to 0..1
    FillMethod fillMethod = FillMethod::Horizontal;
    int fillOrigin = 0;
    bool clockwise = true;
    std::string text;
    float lineHeight = 0.1f;
    TextAlign align = TextAlign::Left;
};

enum class ScaleMode {
    StretchToFill,  // the texture covers the rectangle, distorted if need be
    ScaleAndCrop,   // covers the rectangle keeping its aspect; the excess is cut off
    ScaleToFit,     // fits inside the rectangle keeping its aspect, centred
};

struct RenderStats {
    int drawCalls = 0;
    int culled = 0;  // by mask or frustum
};

// What renderShadowMap() drew, for the views that use it.
struct ShadowInfo {
    bool active = false;
    glm::vec3 direction{0, 0, 1};  // the light's travel direction, unit length
    glm::mat4 worldToShadow{1.f};  // world -> (texture x, y, depth) in 0..1
    float texelWorldSize = 0.f;
    int casters = 0;
};

class BlitPass;
class GlState;
class ScenePass;
class ShaderBindings;
class ShadowPass;
class UiTextPass;
struct PassContext;

class Renderer {
public:
    // The library supplies the built-in and material shaders; both must outlive the
    // renderer. Needs `context` current.
    Renderer(GpuContext& context, ShaderLibrary& shaders);
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    GlobalShaderValues& globals() { return globals_; }
    ShaderLibrary& shaders() { return shaders_; }
    GpuContext& context() { return context_; }

    void renderView(const RenderView& view, std::span<const DrawItem> items, std::span<const LightItem> lights,
                    const SkyItem* sky);

    // Full-target pass from `source` into `destination` (the Display when nullptr):
    // through `material`'s shader, which gets the source as "_MainTex" (overriding the
    // material's own), or a plain copy (sRGB decoded and re-encoded as needed). The
    // pass draws a quad covering clip space with every matrix the identity.
    void blit(Texture& source, RenderTexture* destination = nullptr, Material* material = nullptr);

    // World-space UI into the view's target and viewport, after renderView of the same
    // view: alpha-blended, depth-tested against what the view drew (not written), in the
    // order given (a later item draws over an earlier one, as on a canvas), seen from
    // either side.
    void drawWorldUi(const RenderView& view, std::span<const WorldUiItem> items);

    // Screen-space UI, drawn over `target` (the Display when nullptr), alpha-blended,
    // without depth.
    void drawScreenQuad(const ScreenQuad& quad, RenderTexture* target = nullptr);
    void drawTexture(const Rect& rect, Texture& texture, ScaleMode mode = ScaleMode::StretchToFill,
                     bool alphaBlend = true, RenderTexture* target = nullptr);
    // Text (UTF-8) in the UI font, laid out as layoutText() says (TextLayout.h): from the
    // rectangle's top-left corner down, wrapped between words at its right edge, each
    // line aligned by `align`, clipped to the rectangle. `size` is the line height in
    // pixels, which the font's ascender - descender + lineGap fill (DejaVu Sans: capitals
    // 0.626 x size high, an em of 0.859 x size); baselines lie on whole pixel rows. Edges
    // are anti-aliased (a one-pixel ramp of coverage across each outline).
    void drawText(const Rect& rect, std::string_view text, const glm::vec4& color, float size = 18.f,
                  RenderTexture* target = nullptr, TextAlign align = TextAlign::Left);
    // The TrueType file drawText and world-space texts use, read the first time text is
    // drawn: by default Font::systemUiFontPath(). When it cannot be read, the first call
    // that draws text throws FontError (a GpuError) naming it and the package to install
    // once it has drawn everything else it was given (drawWorldUi: its images), and text
    // is left out after that (until another file is set).
    void setUiFont(std::filesystem::path file);

    // Draws the shadow map of `sun` (a directional light: its direction counts) for the
    // items whose materials cast shadows (see castsShadow) inside `region`, a world-space
    // box, with `size` x `size` texels. An empty region or no casters leaves no shadows.
    void renderShadowMap(std::span<const DrawItem> items, const LightItem& sun, const Bounds& region, int size = 2048);
    void clearShadows();
    const ShadowInfo& shadowInfo() const;
    // Lit materials cast shadows: those of the "standard" and "standard_extended" shaders.
    // Alpha-tested ones leave holes where their alpha is below their cut-off, alpha-blended
    // ones where it is below 0.5 (a cut-off, not a dithered shadow).
    static bool castsShadow(const Material& material);
    // How often the image-based light's maps were made (for tests of the caching).
    int environmentUpdates() const;

    // The projection the renderer uses for a view (depth 0..1 in clip space where the
    // context has clip control, else -1..1), with the aspect resolved against the
    // view's target.
    glm::mat4 projectionMatrix(const RenderView& view) const;

    // Counters of the last renderView call.
    const RenderStats& lastStats() const;

private:
    // The passes (one file each) and what they share.
    GpuContext& context_;
    ShaderLibrary& shaders_;
    GlobalShaderValues globals_;
    std::unique_ptr<GlState> state_;
    std::unique_ptr<ShaderBindings> bindings_;
    std::unique_ptr<PassContext> pass_;
    std::unique_ptr<ShadowPass> shadowPass_;
    std::unique_ptr<ScenePass> scenePass_;
    std::unique_ptr<UiTextPass> uiTextPass_;
    std::unique_ptr<BlitPass> blitPass_;
};

}  // namespace halocast
