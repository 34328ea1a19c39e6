/*
 * Fills in a renderer's mesh and material from their stored names when it wakes, and carries over
 * run-time data when it is instantiated.
 */
#include "platform/scene/MeshRenderer.h"

#include "platform/loop/Engine.h"

namespace halocast {

void MeshRenderer::onWake() {
    // A mesh or material list that is already set wins over the stored name.
    if (!mesh && !primitive.empty()) mesh = engine().resources().makePrimitive(primitive, uvRect);
    if (materials.empty() && !material.empty()) materials.push_back(engine().resources().loadMaterial(material));
}

// `original` must be a MeshRenderer, as the cast is unchecked. deformedMesh, joints and
// jointsResolved are left out, so each copy resolves its own joints and keeps its own moved mesh.
void MeshRenderer::copyRuntimeFrom(const Component& original) {
    const auto& o = static_cast<const MeshRenderer&>(original);
    mesh = o.mesh;
    materials = o.materials;
    deformation = o.deformation;
    jointPaths = o.jointPaths;
    jointRootLevels = o.jointRootLevels;
    morphWeights = o.morphWeights;
}

void MeshRenderer::registerType(TypeBuilder<MeshRenderer>& t) {
    t.summary("draws a mesh with shared materials")
        .field("primitive", &MeshRenderer::primitive, "built-in mesh: quad, cube, sphere or plane")
        .field("material", &MeshRenderer::material, "material resource path")
        .field("uvRect", &MeshRenderer::uvRect, "built-in meshes: texture coordinates remapped into (u0, v0, u1, v1)");
}

}  // namespace halocast
