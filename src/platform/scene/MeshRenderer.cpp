/*
 * Turns the resource names set on a component into shared run-time objects when it wakes, and
 * describes its fields to the type registry. Waking fills only what is still unset, so a mesh,
 * material list or image that is already present wins over the named one. These run-time objects
 * are not registered as fields; copyRuntimeFrom carries them from one component to another
 * instead.
 */
#include "platform/scene/MeshRenderer.h"

#include "platform/assets/ResourceStore.h"
#include "platform/gpu/Mesh.h"
#include "platform/loop/Engine.h"

#include <stdexcept>

namespace halocast {

void MeshRenderer::onWake() {
    if (!mesh && !primitive.empty()) {
        // Names match exactly, so "Quad" throws just like an unknown name.
        if (primitive == "quad") mesh = Mesh::makeQuad();
        else if (primitive == "cube") mesh = Mesh::makeCube();
        else if (primitive == "sphere") mesh = Mesh::makeSphere();
        else if (primitive == "plane") mesh = Mesh::makePlane();
        else throw std::invalid_argument("unknown primitive '" + primitive + "' (quad, cube, sphere, plane)");
        if (uvRect != Vec4(0, 0, 1, 1)) {
            auto uvs = mesh->uvs();
            // Linear remap of 0..1 into the rectangle: with uvRect (0.5, 0, 1, 1), u = 0.5 becomes
            // 0.5 + 0.5 * 0.5 = 0.75 and v stays as it was.
            for (auto& uv : uvs) uv = {uvRect.x + uv.x * (uvRect.z - uvRect.x), uvRect.y + uv.y * (uvRect.w - uvRect.y)};
            mesh->setUvs(std::move(uvs));
        }
    }
    if (materials.empty() && !material.empty()) materials.push_back(engine().resources().loadMaterial(material));
}

// The cast is unchecked, so the original must be a MeshRenderer. Only pointers are copied: both
// renderers then draw the same mesh and material objects.
void MeshRenderer::copyRuntimeFrom(const Component& original) {
    const auto& o = static_cast<const MeshRenderer&>(original);
    mesh = o.mesh;
    materials = o.materials;
}

void MeshRenderer::registerType(TypeBuilder<MeshRenderer>& t) {
    t.summary("draws a mesh with shared materials")
        .field("primitive", &MeshRenderer::primitive, "built-in mesh: quad, cube, sphere or plane")
        .field("material", &MeshRenderer::material, "material resource path")
        .field("uvRect", &MeshRenderer::uvRect, "built-in meshes: texture coordinates remapped into (u0, v0, u1, v1)");
}

const EnumNames& Light::kindNames() {
    // The numbers must stay equal to the LightKind values, since the enum and this table are
    // written separately.
    static const EnumNames n{"LightType", {{"Directional", 0}, {"Point", 1}}};
    return n;
}

void Light::registerType(TypeBuilder<Light>& t) {
    t.summary("a directional light along the object's +Z, or a point light")
        .field("type", &Light::type, kindNames())
        .field("color", &Light::color, "linear RGB")
        .field("intensity", &Light::intensity)
        .field("range", &Light::range, "point lights: no light beyond this distance");
}

void Sky::onWake() {
    if (!image && !texture.empty()) image = engine().resources().loadTexture(texture);
}

void Sky::copyRuntimeFrom(const Component& original) { image = static_cast<const Sky&>(original).image; }

void Sky::registerType(TypeBuilder<Sky>& t) {
    t.summary("sky gradient or image, and ambient light")
        .field("zenith", &Sky::zenith)
        .field("horizon", &Sky::horizon)
        .field("ground", &Sky::ground)
        .field("ambientIntensity", &Sky::ambientIntensity)
        .field("texture", &Sky::texture, "equirectangular image (resource path) drawn instead of the gradient");
}

}  // namespace halocast
