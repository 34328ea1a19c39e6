#pragma once
// What the scene side hands the Renderer for one camera view: plain structs, no scene
// objects. The scene gathers them each frame (cameras, mesh renderers, lights, the sky)
// and calls Renderer::renderView.
//
// Conventions: world space is left-handed, +X right, +Y up, +Z forward; the view
// matrix maps world to camera space, where the camera looks along +Z with +Y up.
// Colours are linear RGB(A); light intensities multiply them.

#include <cstdint>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "platform/gpu/Rect.h"

namespace halocast {

class Mesh;
class Material;
class RenderTexture;
class Texture;

enum class ClearMode {
    Skybox,      // clear depth, draw the sky (the background colour when there is none)
    SolidColor,  // clear colour to the background and depth
    DepthOnly,   // clear depth only, keep the colour
    Nothing,     // clear neither
};

struct Projection {
    bool orthographic = false;
    float fieldOfView = 60.f;      // vertical, degrees (perspective)
    float orthographicSize = 5.f;  // half the vertical extent, world units (orthographic)
    float aspect = 0.f;            // width / height; 0 = from the viewport in the target
    float nearPlane = 0.3f;
    float farPlane = 1000.f;
};

// The tone curve of a view's display transform (resources/shaders/display.glsl).
enum class ToneMapping {
    None,     // the radiance as it is (clipped by an 8-bit target)
    Neutral,  // Khronos PBR Neutral
    Filmic,   // the common rational fit of the ACES filmic curve
};

struct RenderView {
    RenderTexture* target = nullptr;  // nullptr = the context's Display
    Rect viewport{0, 0, 1, 1};        // fractions of the target, origin lower-left
    // Fractions of the viewport: only these pixels are cleared and drawn (the projection
    // stays the viewport's).
    Rect scissor{0, 0, 1, 1};
    glm::mat4 view{1.f};  // world -> camera
    Projection projection;
    ClearMode clear = ClearMode::Skybox;
    glm::vec4 background{0, 0, 0, 1};         // linear RGBA
    std::uint32_t cullingMask = 0xffffffffu;  // bit n draws items on layer n
    int stereoEye = 0;                        // handed to shaders as hc_StereoEye (0 mono or left, 1 right)
    // The display transform of the lit surfaces and the sky, before the target's encoding:
    // the radiance times 2^exposure (stops), then the tone curve. None and 0, the default,
    // leave every pixel as it was.
    ToneMapping toneMapping = ToneMapping::None;
    float exposure = 0.f;
    // The sun's shadow looked up over 3 x 3 texels of its map (four filtered lookups, a
    // tent) rather than 2 x 2 (one): smoother edges, for more of the frame's time.
    bool shadowFilter = false;
    // Multisampling: with 2 or more, the view is drawn into a multisampled buffer of the
    // target's size and resolved into the target's viewport. Only for a target texture
    // with depth and a clear of Skybox or SolidColor (else drawn as with 1); the count
    // is capped at what the driver offers.
    int samples = 1;
};

// One mesh (or one sub-mesh) with one material. The pointers stay owned by the caller
// and must live through the renderView call; items with a null mesh, material or shader
// are skipped.
struct DrawItem {
    Mesh* mesh = nullptr;
    Material* material = nullptr;
    glm::mat4 model{1.f};  // object -> world
    int layer = 0;         // 0..31, tested against RenderView::cullingMask
    int subMesh = -1;      // -1 = the whole mesh
};

enum class LightType { Directional, Point, Spot };

// How a point or spot light fades with distance d, both windowed to reach 0 at its range:
// Smooth, (1 - (d / range)^4)^2 / (d^2 + 1), which stays finite at the light; InverseSquare,
// (1 - (d / range)^4) / d^2, physical light (glTF's lights), with range 0 meaning none.
enum class LightFalloff { Smooth, InverseSquare };

struct LightItem {
    LightType type = LightType::Directional;
    glm::vec3 color{1.f};  // linear
    float intensity = 1.f;
    glm::vec3 position{0.f};       // point and spot lights
    glm::vec3 direction{0, 0, 1};  // directional and spot: the way the light travels (its +Z)
    float range = 10.f;            // point and spot lights: no light beyond this distance
    LightFalloff falloff = LightFalloff::Smooth;
    // Spot lights: full light within innerConeAngle of the axis, none beyond
    // outerConeAngle, degrees; in between the square of a linear ramp in the cosine.
    float innerConeAngle = 0.f;
    float outerConeAngle = 45.f;
};

// The sky: a gradient by view direction (zenith above, horizon, ground below) or an
// equirectangular texture (u: longitude -180..180 with +Z at the centre, v: latitude
// -90..90). The gradient colours also light the scene as ambient light (hemisphere),
// scaled by ambientIntensity, whether or not the sky is drawn.
struct SkyItem {
    glm::vec3 zenith{0.18f, 0.36f, 0.75f};
    glm::vec3 horizon{0.70f, 0.78f, 0.86f};
    glm::vec3 ground{0.20f, 0.18f, 0.16f};
    Texture* texture = nullptr;  // drawn instead of the gradient when set
    float ambientIntensity = 1.f;
};

}  // namespace halocast
