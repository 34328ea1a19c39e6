#pragma once
// MeshRenderer: draws a mesh with shared materials (one per sub-mesh; the last one is
// reused when there are more sub-meshes than materials).
//
// In a scene file a renderer names a built-in mesh (`primitive`: "quad", "cube",
// "sphere", "plane") and a material resource path (`material`), or gets both from an
// imported model. Instantiated copies share the mesh and the materials.

#include "platform/scene/Component.h"
#include "platform/scene/TypeRegistry.h"

#include <memory>
#include <string>
#include <vector>

namespace halocast {

class Mesh;
class Material;
class Texture2D;

class MeshRenderer : public Component {
public:
    std::string primitive;  // built-in mesh, "" = set in code or by a model
    std::string material;   // material resource path, "" = set in code or by a model
    // Texture coordinates of a built-in mesh are remapped into this rectangle
    // (u0, v0, u1, v1); the default keeps them.
    Vec4 uvRect{0, 0, 1, 1};
    std::shared_ptr<Mesh> mesh;
    std::vector<std::shared_ptr<Material>> materials;

    void onWake() override;
    void copyRuntimeFrom(const Component& original) override;
    static void registerType(TypeBuilder<MeshRenderer>& t);
};

enum class LightKind { Directional = 0, Point = 1 };

// Light: a directional light shines along its object's +Z; a point light from its
// object's position up to `range`.
class Light : public Component {
public:
    LightKind type = LightKind::Directional;
    Color color{1, 1, 1, 1};  // linear
    float intensity = 1.0f;
    float range = 10.0f;

    static void registerType(TypeBuilder<Light>& t);
    static const EnumNames& kindNames();
};

// Sky: the background of cameras that clear to the sky, and the ambient light: a
// gradient from `zenith` over `horizon` to `ground` (linear colours), or an
// equirectangular image (`texture`, a resource path; +Z at its centre) drawn instead of
// the gradient, which still gives the ambient light. The first enabled Sky counts.
class Sky : public Component {
public:
    Color zenith{0.18f, 0.36f, 0.75f, 1};
    Color horizon{0.70f, 0.78f, 0.86f, 1};
    Color ground{0.20f, 0.18f, 0.16f, 1};
    float ambientIntensity = 1.0f;
    std::string texture;
    std::shared_ptr<Texture2D> image;  // run-time: loaded from `texture`

    void onWake() override;
    void copyRuntimeFrom(const Component& original) override;

    static void registerType(TypeBuilder<Sky>& t);
};

}  // namespace halocast
