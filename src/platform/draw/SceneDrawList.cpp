/*
 * Keeps the lists extracted from the scene together with a copy of the component fields they came
 * from. current() compares those copies with the live components and collects afresh only when
 * something differs. It returns a reference to the one lists_ object, so the next collection
 * overwrites what an earlier caller still holds. Meshes, materials and images are compared by
 * address, and a renderer's own mesh by its revision too.
 */
#include "platform/draw/SceneDrawList.h"

#include "platform/draw/SceneExtraction.h"
#include "platform/gpu/Mesh.h"
#include "platform/loop/Engine.h"
#include "platform/scene/Light.h"
#include "platform/scene/MeshRenderer.h"
#include "platform/scene/Scene.h"
#include "platform/scene/SceneObject.h"
#include "platform/scene/Sky.h"

#include <algorithm>

namespace halocast {

namespace {

std::vector<const Material*> materialsOf(const MeshRenderer& r) {
    std::vector<const Material*> out;
    out.reserve(r.materials.size());
    // Empty slots stay in as null, so positions match the renderer's list when sameMaterials()
    // compares them.
    for (const auto& m : r.materials) out.push_back(m.get());
    return out;
}

bool sameMaterials(const MeshRenderer& r, const std::vector<const Material*>& seen) {
    // Given both ends, std::equal also compares the lengths, so an added or removed material
    // counts as a change, and so do two swapped ones.
    return std::equal(r.materials.begin(), r.materials.end(), seen.begin(), seen.end(),
                      [](const auto& m, const Material* s) { return m.get() == s; });
}

}  // namespace

const SceneLists& SceneDrawList::current(Engine& engine) {
    if (!unchanged(engine)) collect(engine);
    return lists_;
}

bool SceneDrawList::unchanged(Engine& engine) const {
    // Only with the revision unchanged is every component seen at collection still alive.
    if (!valid_ || engine.sceneRevision() != revision_) return false;
    for (const RendererInputs& in : renderers_) {
        const MeshRenderer& r = *in.renderer;
        // A renderer without a mesh has no revision to read; if it had none at collection either,
        // the mesh counts as unchanged.
        if (r.enabled != in.enabled || r.mesh.get() != in.mesh || (r.mesh && r.mesh->revision() != in.meshRevision) ||
            !sameMaterials(r, in.materials) || r.deformation.get() != in.deformation ||
            r.morphWeights != in.morphWeights || r.deformedMesh.get() != in.deformedMesh ||
            r.jointsResolved != in.jointsResolved)
            return false;
    }
    for (const LightInputs& in : lights_) {
        const Light& l = *in.light;
        if (l.enabled != in.enabled || int(l.type) != in.kind || !(l.color == in.color) ||
            l.intensity != in.intensity || l.range != in.range || l.innerConeAngle != in.innerConeAngle ||
            l.outerConeAngle != in.outerConeAngle || int(l.falloff) != in.falloff)
            return false;
    }
    for (const SkyInputs& in : skies_) {
        const Sky& s = *in.sky;
        if (s.enabled != in.enabled || !(s.zenith == in.zenith) || !(s.horizon == in.horizon) ||
            !(s.ground == in.ground) || s.ambientIntensity != in.ambientIntensity || s.image.get() != in.image)
            return false;
    }
    return true;
}

void SceneDrawList::collect(Engine& engine) {
    Scene& scene = engine.scene();
    lists_ = {};
    renderers_.clear();
    lights_.clear();
    skies_.clear();
    for (MeshRenderer* r : scene.componentsOfType<MeshRenderer>()) {
        appendDrawItems(*r, lists_.items);
        // After the items: drawing a deformed renderer brings its moved mesh up to date.
        renderers_.push_back({r, r->enabled, r->mesh.get(), r->mesh ? r->mesh->revision() : 0, materialsOf(*r),
                              r->deformation.get(), r->morphWeights, r->deformedMesh.get(), r->jointsResolved});
    }
    for (Light* l : scene.componentsOfType<Light>()) {
        if (l->isActiveAndEnabled()) lists_.lights.push_back(lightOf(*l));
        // Recorded even when the light gave no item, so that switching `enabled` on later is
        // noticed.
        lights_.push_back({l, l->enabled, int(l->type), l->color, l->intensity, l->range, l->innerConeAngle,
                           l->outerConeAngle, int(l->falloff)});
    }
    bool skySet = false;
    for (Sky* s : scene.componentsOfType<Sky>()) {
        // The first active sky in the scene's order wins, and the rest are only recorded. With
        // none active, lists_.sky keeps its default from the reset above.
        if (!skySet && s->isActiveAndEnabled()) {
            lists_.sky = skyOf(*s);
            skySet = true;
        }
        skies_.push_back({s, s->enabled, s->zenith, s->horizon, s->ground, s->ambientIntensity, s->image.get()});
    }
    // Collecting moves no transform, so the revision read now is the one the lists are of.
    revision_ = engine.sceneRevision();
    valid_ = true;
    ++collections_;
}

}  // namespace halocast
