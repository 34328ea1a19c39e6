/*
 * Decides whether the sun's shadow map can be kept or has to be drawn again. The update picks the
 * sun, gathers the casters near an anchor point and feeds the map's inputs into a running hash,
 * then draws when that hash differs from the one stored at the last drawing. The anchor follows
 * the main camera where there is one, so cameras rendered in turn can arrive at the same hash.
 * Without a sun or a caster the renderer's shadows are cleared and the stored hash no longer
 * counts.
 */
#include "platform/draw/SunShadows.h"

#include "platform/gpu/Mesh.h"
#include "platform/gpu/Renderer.h"
#include "platform/scene/Camera.h"
#include "platform/scene/Scene.h"
#include "platform/scene/SceneObject.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace halocast {

namespace {

// Each byte is xored in and the product wraps modulo 2^64, so the result depends on the order of
// the calls as well as on the values.
struct Hash {
    std::uint64_t h = 1469598103934665603ull;
    void bytes(const void* p, std::size_t n) {
        const auto* b = static_cast<const unsigned char*>(p);
        for (std::size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
    }
    // Takes the raw bytes, so T must have no padding. A pointer counts by its address, which is
    // why a mesh's revision is added beside it.
    template <typename T>
    void add(const T& v) {
        bytes(&v, sizeof v);
    }
};

const Camera* mainCameraOf(Scene& scene) {
    for (Camera* c : scene.componentsOfType<Camera>())
        if (c->isActiveAndEnabled() && c->object().tag() == "MainCamera") return c;
    return nullptr;
}

}  // namespace

void SunShadows::update(Renderer& renderer, Scene& scene, const Camera& rendering, std::span<const DrawItem> items,
                        std::span<const LightItem> lights, const ShadowSettings& settings) {
    // The strongest directional light; the first of equals.
    const LightItem* sun = nullptr;
    for (const LightItem& l : lights)
        if (l.type == LightType::Directional && l.intensity > 0 && glm::length(l.direction) > 0 &&
            (!sun || l.intensity > sun->intensity))
            sun = &l;
    if (!settings.enabled || !sun) {
        renderer.clearShadows();
        valid_ = false;
        return;
    }
    const Camera* main = mainCameraOf(scene);
    const Camera& anchorCamera = main ? *main : rendering;
    const std::uint32_t mask = std::uint32_t(anchorCamera.cullingMask);
    // The lower bound keeps the grid step above zero for the division below.
    const float distance = std::max(settings.distance, 0.01f);
    const float step = distance / 8.0f;
    // With distance 40 the step is 5: a camera at x = 12 rounds to 10, and one at 12.6 to 15.
    const glm::vec3 anchor = glm::round(anchorCamera.transform().position() / step) * step;

    Hash hash;
    hash.add(glm::normalize(sun->direction));
    hash.add(anchor);
    hash.add(distance);
    hash.add(settings.size);
    std::vector<DrawItem> casters;
    Bounds region;
    bool any = false;
    for (const DrawItem& item : items) {
        if (!item.mesh || !item.material || !Renderer::castsShadow(*item.material)) continue;
        // The range test comes first because shifting a 32-bit value by 32 or more, or by a
        // negative count, is undefined.
        if (item.layer < 0 || item.layer > 31 || !(mask & (1u << unsigned(item.layer)))) continue;
        // World bounds of the item, clipped to the box around the anchor.
        const Bounds& b = item.mesh->bounds();
        glm::vec3 mn(1e30f), mx(-1e30f);
        for (int i = 0; i < 8; ++i) {
            const glm::vec3 p(i & 1 ? b.max.x : b.min.x, i & 2 ? b.max.y : b.min.y, i & 4 ? b.max.z : b.min.z);
            const glm::vec3 w = glm::vec3(item.model * glm::vec4(p, 1.f));
            mn = glm::min(mn, w), mx = glm::max(mx, w);
        }
        mn = glm::max(mn, anchor - distance), mx = glm::min(mx, anchor + distance);
        // An item outside the box ends up inverted: with the anchor at 0 and distance 40, x from
        // 50 to 60 is clipped to 50 and 40.
        if (mn.x > mx.x || mn.y > mx.y || mn.z > mx.z) continue;
        region.min = any ? glm::min(region.min, mn) : mn;
        region.max = any ? glm::max(region.max, mx) : mx;
        any = true;
        casters.push_back(item);
        hash.add(item.mesh);
        hash.add(item.mesh->revision());
        hash.add(item.material);
        hash.add(item.model);
        hash.add(item.subMesh);
    }
    if (!any) {
        renderer.clearShadows();
        valid_ = false;
        return;
    }
    // An equal hash is not enough, since the renderer's shadows may have been cleared in between.
    if (valid_ && hash.h == signature_ && renderer.shadowInfo().active) return;
    renderer.renderShadowMap(casters, *sun, region, settings.size);
    signature_ = hash.h;
    valid_ = true;
    ++renders_;
}

}  // namespace halocast
