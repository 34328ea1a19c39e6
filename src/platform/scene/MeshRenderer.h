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

}  // namespace halocast
