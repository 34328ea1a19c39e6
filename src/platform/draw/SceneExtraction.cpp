/*
 * Turns scene components into plain values and raw pointers for drawing. The collect functions
 * walk components in scene order and hand each one to its own converter; lights and skies are
 * filtered by the collectors, renderers by appendDrawItems itself. A mesh with a skin or morph
 * targets takes a detour through drawnMesh, which finds the joints, builds a pose and calls deform
 * when something changed. Joints, last pose, last weights and the moved mesh are kept on the
 * MeshRenderer, so collecting draw items also writes to the scene.
 */
#include "platform/draw/SceneExtraction.h"

#include "platform/scene/Camera.h"
#include "platform/scene/Light.h"
#include "platform/scene/MeshRenderer.h"
#include "platform/scene/Scene.h"
#include "platform/scene/SceneObject.h"
#include "platform/scene/Sky.h"

#include "platform/gpu/Mesh.h"
#include "platform/gpu/Texture2D.h"

#include <algorithm>

#include <glm/gtc/matrix_transform.hpp>

namespace halocast {

namespace {

// A value without a case of its own clears to the skybox.
ClearMode clearOf(CameraClear c) {
    switch (c) {
        case CameraClear::SolidColor: return ClearMode::SolidColor;
        case CameraClear::Depth: return ClearMode::DepthOnly;
        case CameraClear::Nothing: return ClearMode::Nothing;
        default: return ClearMode::Skybox;
    }
}

glm::vec3 rgb(const Color& c) { return {c.r, c.g, c.b}; }

// The joints of a skinned renderer, found once by their paths.
void resolveJoints(MeshRenderer& r) {
    // The flag is set even when some paths found nothing, so those joints stay empty until
    // jointsResolved is cleared.
    if (r.jointsResolved) return;
    SceneObject* root = &r.object();
    // Climbs jointRootLevels parents but stops at the topmost object. With 2 levels, a renderer on
    // Hero/Body/Skin searches from Hero.
    for (int i = 0; i < r.jointRootLevels && root->parent(); ++i) root = root->parent();
    r.joints.clear();
    for (const std::string& path : r.jointPaths) {
        SceneObject* o = path.empty() ? root : root->find(path);
        // A missing object still gets an entry, an empty handle, so that joints[j] keeps its place
        // beside inverseBind[j] in drawnMesh.
        r.joints.push_back(o ? o->handle() : Handle<SceneObject>());
    }
    r.jointsResolved = true;
}

// Moves `base`'s vertices into `out` as `d` says for the joint matrices `pose` (joint
// object -> renderer object, inverse bind included) and morph `weights`.
void deform(const Mesh& base, const MeshDeformation& d, const std::vector<glm::mat4>& pose,
            const std::vector<float>& weights, Mesh& out) {
    // Works on copies of the base arrays: each run starts from the rest shape, so movement does
    // not add up from one call to the next.
    std::vector<glm::vec3> p = base.positions(), n = base.normals();
    std::vector<glm::vec4> t = base.tangents();
    for (std::size_t k = 0; k < d.targets.size() && k < weights.size(); ++k) {
        const float w = weights[k];
        if (w == 0.f) continue;
        const MorphTarget& target = d.targets[k];
        // Positions and normals are checked apart, so a target may carry positions alone; an array
        // of another length than the mesh's is passed over.
        if (target.positions.size() == p.size())
            for (std::size_t v = 0; v < p.size(); ++v) p[v] += w * target.positions[v];
        if (target.normals.size() == n.size())
            for (std::size_t v = 0; v < n.size(); ++v) n[v] += w * target.normals[v];
    }
    // Skinning comes after morphing because the morph offsets belong to the unposed shape. It
    // needs one set of joints and one of weights per vertex.
    if (d.skinned() && d.joints.size() == p.size() && d.weights.size() == p.size()) {
        for (std::size_t v = 0; v < p.size(); ++v) {
            const glm::vec4 w = d.weights[v];
            const float sum = w.x + w.y + w.z + w.w;
            // Written as a negation so that a NaN sum is skipped too. Such a vertex keeps its
            // morphed position.
            if (!(sum > 0.f)) continue;
            glm::mat4 m(0.f);
            for (int i = 0; i < 4; ++i) {
                const std::uint32_t j = d.joints[v][i];
                // Dividing by the sum makes the shares add up to 1: weights 2, 1, 1, 0 count as
                // 0.5, 0.25, 0.25, 0. The index test keeps the read inside `pose`.
                if (w[i] != 0.f && j < pose.size()) m += pose[j] * (w[i] / sum);
            }
            p[v] = glm::vec3(m * glm::vec4(p[v], 1.f));
            const glm::mat3 linear(m);
            // The inverse transpose keeps normals perpendicular to the surface under uneven scale.
            // Tangents lie in the surface, so they take the linear part itself, and their w is
            // carried over unchanged.
            if (v < n.size()) n[v] = glm::transpose(glm::inverse(linear)) * n[v];
            if (v < t.size()) t[v] = glm::vec4(glm::normalize(linear * glm::vec3(t[v])), t[v].w);
        }
    }
    for (auto& v : n) {
        const float len = glm::length(v);
        // A length of zero or NaN fails the comparison and gives straight up instead of a division
        // that spreads NaN.
        v = len > 0 ? v / len : glm::vec3(0, 1, 0);
    }
    out.setPositions(std::move(p));
    out.setNormals(std::move(n));
    out.setTangents(std::move(t));
}

// The mesh to draw for `r`: its own, or the moved copy when it has a skin or morph
// targets (made again only when the pose or the weights changed).
Mesh* drawnMesh(MeshRenderer& r) {
    if (!r.deformation) return r.mesh.get();
    const MeshDeformation& d = *r.deformation;
    std::vector<glm::mat4> pose;
    if (d.skinned()) {
        resolveJoints(r);
        // Joint matrices are made relative to the renderer's object, because the draw item applies
        // that object's localToWorld again; without this step its transform would count twice.
        const glm::mat4 toObject = glm::inverse(r.transform().localToWorld());
        for (std::size_t j = 0; j < d.inverseBind.size(); ++j) {
            SceneObject* o = j < r.joints.size() ? r.joints[j].get() : nullptr;
            // A joint that was not found gets the identity, which leaves its share of a vertex at
            // the unposed position.
            pose.push_back(o ? toObject * o->transform().localToWorld() * d.inverseBind[j] : glm::mat4(1.f));
        }
    }
    std::vector<float> weights = r.morphWeights;
    // Brings the list to one weight per target before it is compared and stored: three targets
    // with weights {0.5} give {0.5, 0, 0}, and surplus weights are dropped.
    weights.resize(d.targets.size(), 0.f);
    // The comparison is exact, so even a rounding difference in one matrix leads to a new deform.
    if (r.deformedMesh && pose == r.deformedPose && weights == r.deformedWeights) return r.deformedMesh.get();
    // What deform does not write is copied once. Later changes go into the same Mesh object, so
    // its address stays the same between frames.
    if (!r.deformedMesh) {
        auto copy = std::make_shared<Mesh>(r.mesh->name());
        copy->setUvs(r.mesh->uvs());
        copy->setUvs1(r.mesh->uvs1());
        copy->setColors(r.mesh->colors());
        copy->setIndices(r.mesh->indices());
        copy->setSubMeshes(r.mesh->subMeshes());
        r.deformedMesh = std::move(copy);
    }
    deform(*r.mesh, d, pose, weights, *r.deformedMesh);
    // Recorded only once deform has returned, so the stored pose and weights describe what the
    // mesh really holds.
    r.deformedPose = std::move(pose);
    r.deformedWeights = std::move(weights);
    return r.deformedMesh.get();
}

}  // namespace

RenderView viewOf(const Camera& camera) {
    RenderView view;
    view.target = camera.targetTexture.get();
    view.viewport = Rect{camera.rect.x, camera.rect.y, camera.rect.z, camera.rect.w};
    view.scissor = Rect{camera.scissor.x, camera.scissor.y, camera.scissor.z, camera.scissor.w};
    const Transform& t = camera.transform();
    // World to camera: the inverse of the camera's rigid pose (scale plays no part).
    const glm::mat4 pose = glm::translate(glm::mat4(1), t.position()) * glm::mat4_cast(t.rotation());
    view.view = glm::inverse(pose);
    view.projection.orthographic = camera.orthographic;
    view.projection.fieldOfView = camera.fieldOfView;
    view.projection.orthographicSize = camera.orthographicSize;
    view.projection.nearPlane = camera.nearClipPlane;
    view.projection.farPlane = camera.farClipPlane;
    view.clear = clearOf(camera.clearFlags);
    view.background = {camera.backgroundColor.r, camera.backgroundColor.g, camera.backgroundColor.b,
                       camera.backgroundColor.a};
    // The conversion keeps the bits: a mask of -1 becomes 0xFFFFFFFF, every layer.
    view.cullingMask = std::uint32_t(camera.cullingMask);
    view.stereoEye = camera.stereoTargetEye == StereoTargetEye::Right ? 1 : 0;
    return view;
}

void appendDrawItems(MeshRenderer& r, std::vector<DrawItem>& items) {
    // The check for materials also keeps the index below from becoming -1.
    if (!r.isActiveAndEnabled() || !r.mesh || r.materials.empty()) return;
    const glm::mat4 model = r.transform().localToWorld();
    const int layer = r.object().layer();
    const int subs = int(r.mesh->subMeshCount());
    // The sub-meshes are counted on the renderer's own mesh; the moved copy took over the same
    // list, so the indices fit both.
    Mesh* mesh = drawnMesh(r);
    for (int i = 0; i < subs; ++i) {
        // Three sub-meshes with two materials use materials 0, 1, 1. An empty material slot is
        // passed on as a null pointer.
        Material* m = r.materials[std::size_t(std::min<int>(i, int(r.materials.size()) - 1))].get();
        // A mesh's one sub-mesh may draw lines or points: it is drawn by its own range.
        items.push_back({mesh, m, model, layer, r.mesh->subMeshes().empty() ? -1 : i});
    }
}

LightItem lightOf(const Light& l) {
    LightItem li;
    li.type = l.type == LightKind::Point  ? LightType::Point
              : l.type == LightKind::Spot ? LightType::Spot
                                          : LightType::Directional;
    li.color = rgb(l.color);
    li.intensity = l.intensity;
    li.position = l.transform().position();
    li.direction = l.transform().forward();
    li.range = l.range;
    li.falloff = l.falloff == LightFade::InverseSquare ? LightFalloff::InverseSquare : LightFalloff::Smooth;
    li.innerConeAngle = l.innerConeAngle;
    li.outerConeAngle = l.outerConeAngle;
    return li;
}

SkyItem skyOf(const Sky& s) {
    SkyItem sky;
    sky.zenith = rgb(s.zenith);
    sky.horizon = rgb(s.horizon);
    sky.ground = rgb(s.ground);
    sky.ambientIntensity = s.ambientIntensity;
    sky.texture = s.image.get();
    return sky;
}

std::vector<DrawItem> collectDrawItems(Scene& scene) {
    std::vector<DrawItem> items;
    for (MeshRenderer* r : scene.componentsOfType<MeshRenderer>()) appendDrawItems(*r, items);
    return items;
}

std::vector<LightItem> collectLights(Scene& scene) {
    std::vector<LightItem> lights;
    for (Light* l : scene.componentsOfType<Light>())
        if (l->isActiveAndEnabled()) lights.push_back(lightOf(*l));
    return lights;
}

SkyItem collectSky(Scene& scene) {
    for (Sky* s : scene.componentsOfType<Sky>())
        if (s->isActiveAndEnabled()) return skyOf(*s);
    return SkyItem();
}

}  // namespace halocast
