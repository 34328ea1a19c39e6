#include "platform/draw/SceneExtraction.h"

#include "platform/scene/Camera.h"
#include "platform/scene/Light.h"
#include "platform/scene/MeshRenderer.h"
#include "platform/scene/Scene.h"
#include "platform/scene/Sky.h"

#include "platform/gpu/Mesh.h"
#include "platform/gpu/Texture2D.h"

#include <algorithm>

#include <glm/gtc/matrix_transform.hpp>

namespace halocast {

namespace {

ClearMode clearOf(CameraClear c) {
    switch (c) {
        case CameraClear::SolidColor: return ClearMode::SolidColor;
        case CameraClear::Depth: return ClearMode::DepthOnly;
        case CameraClear::Nothing: return ClearMode::Nothing;
        default: return ClearMode::Skybox;
    }
}

glm::vec3 rgb(const Color& c) { return {c.r, c.g, c.b}; }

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
    view.cullingMask = std::uint32_t(camera.cullingMask);
    view.stereoEye = camera.stereoTargetEye == StereoTargetEye::Right ? 1 : 0;
    return view;
}

std::vector<DrawItem> collectDrawItems(Scene& scene) {
    std::vector<DrawItem> items;
    for (MeshRenderer* r : scene.componentsOfType<MeshRenderer>()) {
        if (!r->isActiveAndEnabled() || !r->mesh || r->materials.empty()) continue;
        const glm::mat4 model = r->transform().localToWorld();
        const int layer = r->object().layer();
        const int subs = int(r->mesh->subMeshCount());
        for (int i = 0; i < subs; ++i) {
            Material* m = r->materials[std::size_t(std::min<int>(i, int(r->materials.size()) - 1))].get();
            items.push_back({r->mesh.get(), m, model, layer, subs > 1 ? i : -1});
        }
    }
    return items;
}

std::vector<LightItem> collectLights(Scene& scene) {
    std::vector<LightItem> lights;
    for (Light* l : scene.componentsOfType<Light>()) {
        if (!l->isActiveAndEnabled()) continue;
        LightItem li;
        li.type = l->type == LightKind::Point ? LightType::Point : LightType::Directional;
        li.color = rgb(l->color);
        li.intensity = l->intensity;
        li.position = l->transform().position();
        li.direction = l->transform().forward();
        li.range = l->range;
        lights.push_back(li);
    }
    return lights;
}

SkyItem collectSky(Scene& scene) {
    SkyItem sky;
    for (Sky* s : scene.componentsOfType<Sky>()) {
        if (!s->isActiveAndEnabled()) continue;
        sky.zenith = rgb(s->zenith);
        sky.horizon = rgb(s->horizon);
        sky.ground = rgb(s->ground);
        sky.ambientIntensity = s->ambientIntensity;
        sky.texture = s->image.get();
        break;
    }
    return sky;
}

}  // namespace halocast
