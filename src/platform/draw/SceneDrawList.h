#pragma once
// SceneDrawList: the scene's draw items, lights and sky (SceneExtraction.h), collected
// once and shared by every view drawn while the scene stays as it was — the faces of a
// capture rig, the headset's eyes, the cameras of a frame — so that each view only culls
// and draws.
//
// current() collects again when anything the lists were made from may have changed:
//   - the engine's scene revision moved (Engine::sceneRevision: any transform, object,
//     activation, layer, component added or removed, scene loaded), or
//   - a field the lists read from a component differs from what it was at collection:
//     a renderer's `enabled`, mesh (and that mesh's revision), materials, deformation
//     and morph weights; a light's `enabled`, kind, colour, intensity, range, cone angles
//     and falloff; a sky's
//     `enabled`, colours, ambient intensity and image.
// Those fields are public and change without telling anyone, so they are compared each
// time; everything else the lists depend on changes only through calls that move the
// revision. The pointers in the lists stay owned by the scene, as with SceneExtraction.
//
// Main thread.

#include "platform/gpu/RenderView.h"
#include "platform/scene/Color.h"

#include <cstdint>
#include <vector>

namespace halocast {

class Engine;
class Light;
class Material;
class MeshRenderer;
struct MeshDeformation;
class Sky;
class Texture2D;

struct SceneLists {
    std::vector<DrawItem> items;
    std::vector<LightItem> lights;
    SkyItem sky;
};

class SceneDrawList {
public:
    // The lists for the engine's scene as it is now.
    const SceneLists& current(Engine& engine);
    // How often the lists were collected (for tests of the sharing).
    int collections() const { return collections_; }

private:
    // What a collection read from each component, to see whether it still holds.
    struct RendererInputs {
        MeshRenderer* renderer;
        bool enabled;
        const Mesh* mesh;
        std::uint64_t meshRevision;
        std::vector<const Material*> materials;
        const MeshDeformation* deformation;
        std::vector<float> morphWeights;
        const Mesh* deformedMesh;
        bool jointsResolved;
    };
    struct LightInputs {
        Light* light;
        bool enabled;
        int kind;
        Color color;
        float intensity, range, innerConeAngle, outerConeAngle;
        int falloff;
    };
    struct SkyInputs {
        Sky* sky;
        bool enabled;
        Color zenith, horizon, ground;
        float ambientIntensity;
        const Texture2D* image;
    };
    bool unchanged(Engine& engine) const;
    void collect(Engine& engine);

    bool valid_ = false;
    std::uint64_t revision_ = 0;
    SceneLists lists_;
    std::vector<RendererInputs> renderers_;
    std::vector<LightInputs> lights_;
    std::vector<SkyInputs> skies_;
    int collections_ = 0;
};

}  // namespace halocast
