#pragma once
// MeshRenderer: draws a mesh with shared materials (one per sub-mesh; the last one is
// reused when there are more sub-meshes than materials).
//
// In a scene file a renderer names a built-in mesh (`primitive`: "quad", "cube",
// "sphere", "plane") and a material resource path (`material`), or gets both from an
// imported model. Instantiated copies share the mesh and the materials.
//
// Skins and morph targets (from a model): `deformation` says how the mesh moves, the
// joints are the objects at `jointPaths`, relative to the object `jointRootLevels`
// parents up from this one, and `morphWeights` (which the Animator animates) weigh the
// morph targets. The drawing keeps the moved copy in `deformedMesh`.

#include "platform/scene/Component.h"
#include "platform/scene/TypeRegistry.h"

#include "platform/scene/MeshDeformation.h"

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

    std::shared_ptr<const MeshDeformation> deformation;
    std::vector<std::string> jointPaths;
    int jointRootLevels = 0;
    std::vector<float> morphWeights;
    // Made by the drawing: the moved mesh, the pose and weights it was made for, and
    // the joints as resolved.
    std::shared_ptr<Mesh> deformedMesh;
    std::vector<glm::mat4> deformedPose;
    std::vector<float> deformedWeights;
    std::vector<Handle<SceneObject>> joints;
    bool jointsResolved = false;

    void onWake() override;
    void copyRuntimeFrom(const Component& original) override;
    static void registerType(TypeBuilder<MeshRenderer>& t);
};

}  // namespace halocast
