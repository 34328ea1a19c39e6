/*
 * Draws a depth map of the scene as a directional light sees it, and records how world positions
 * map into that texture. render() builds a light space around the region, keeps the items that can
 * shade it, stretches the depth range towards the light to hold them, and draws them with the
 * depth shader. The result is left in map_ and info_, and info_.active is set only once the
 * casters have been drawn.
 */
#include "platform/gpu/ShadowPass.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "platform/gpu/GlCommon.h"
#include "platform/gpu/LightingMaps.h"
#include "platform/gpu/Material.h"
#include "platform/gpu/Mesh.h"
#include "platform/gpu/RenderPass.h"
#include "platform/gpu/Shader.h"
#include "platform/gpu/ShaderBindings.h"

namespace halocast {

namespace {

// Grows mn..mx by the corners of `b` taken through `toLight`.
void extend(const Bounds& b, const glm::mat4& toLight, glm::vec3& mn, glm::vec3& mx) {
    // The bits of i pick min or max on each axis, so i = 5 (binary 101) gives max.x, min.y, max.z.
    // All eight corners are needed because a rotation can make any of them the extreme.
    for (int i = 0; i < 8; ++i) {
        const glm::vec3 p(i & 1 ? b.max.x : b.min.x, i & 2 ? b.max.y : b.min.y, i & 4 ? b.max.z : b.min.z);
        const glm::vec3 q = glm::vec3(toLight * glm::vec4(p, 1.f));
        mn = glm::min(mn, q), mx = glm::max(mx, q);
    }
}

}  // namespace

ShadowPass::ShadowPass(PassContext& pass) : pass_(pass), map_(std::make_unique<ShadowMap>()) {}

// Defined here because the header only forward-declares ShadowMap, and unique_ptr needs the
// complete type to delete it.
ShadowPass::~ShadowPass() = default;

std::uint32_t ShadowPass::texture() const { return map_->texture(); }
int ShadowPass::size() const { return map_->size(); }

bool ShadowPass::castsShadow(const Material& material) {
    if (!material.shader()) return false;
    const std::string& name = material.shader()->name();
    return name == "standard" || name == "standard_extended";
}

void ShadowPass::render(std::span<const DrawItem> items, const LightItem& sun, const Bounds& region, int size) {
    // Cleared first, so an early return below leaves no matrix or caster count from an earlier
    // map.
    info_ = {};
    pass_.begin();
    const float len = glm::length(sun.direction);
    const glm::vec3 extent = region.max - region.min;
    // A zero direction cannot be normalised, and a negative extent means an inverted box. A flat
    // region, with extent 0, is accepted.
    if (len <= 0 || size <= 0 || extent.x < 0 || extent.y < 0 || extent.z < 0) return;
    const glm::vec3 d = sun.direction / len;

    // Light space: looking along the light, centred on the region.
    const glm::vec3 centre = region.center();
    // The up vector must not be parallel to the view direction. A light straight down has |d.y| =
    // 1 and takes the x axis instead.
    const glm::vec3 up = std::abs(d.y) < 0.99f ? glm::vec3(0, 1, 0) : glm::vec3(1, 0, 0);
    const glm::mat4 lightView = glm::lookAtLH(centre - d, centre, up);
    glm::vec3 lo(1e30f), hi(-1e30f);
    extend(region, lightView, lo, hi);
    // Casters beyond the region towards the light still shade it: depth spans them all.
    std::vector<const DrawItem*> casters;
    float nearZ = lo.z, farZ = hi.z;
    for (const DrawItem& item : items) {
        if (!item.mesh || !item.material || !castsShadow(*item.material)) continue;
        glm::vec3 mn(1e30f), mx(-1e30f);
        extend(item.mesh->bounds(), lightView * item.model, mn, mx);
        // Drops casters beside the region or wholly beyond its far side, but not those in front.
        // With the region at z 0..10, a caster at -30..-25 stays and pulls nearZ to -30, while one
        // at 12..15 goes.
        if (mx.x < lo.x || mn.x > hi.x || mx.y < lo.y || mn.y > hi.y || mn.z > hi.z) continue;
        nearZ = std::min(nearZ, mn.z);
        casters.push_back(&item);
    }
    if (casters.empty()) return;
    // One percent of the wider side, with a floor that keeps the projection's volume from
    // collapsing when the region is flat.
    const float pad = 0.01f * std::max({hi.x - lo.x, hi.y - lo.y, 1e-3f});
    // The projection's depth range and toTexture must agree: 0..1 is kept as it is, while -1..1 is
    // halved and shifted by 0.5.
    const bool zo = pass_.context.hasClipControl();
    const glm::mat4 projection = zo ? glm::orthoLH_ZO(lo.x - pad, hi.x + pad, lo.y - pad, hi.y + pad, nearZ - pad,
                                                      farZ + pad)
                                    : glm::orthoLH_NO(lo.x - pad, hi.x + pad, lo.y - pad, hi.y + pad, nearZ - pad,
                                                      farZ + pad);
    const glm::mat4 lightClip = projection * lightView;
    // Clip -> texture: xy from -1..1 to 0..1; depth as the depth buffer stores it.
    glm::mat4 toTexture = glm::translate(glm::mat4(1.f), glm::vec3(0.5f, 0.5f, zo ? 0.f : 0.5f)) *
                          glm::scale(glm::mat4(1.f), glm::vec3(0.5f, 0.5f, zo ? 1.f : 0.5f));

    map_->bind(size);
    GlState& gl = pass_.state;
    // Set before the clear, because glClear obeys both the scissor test and the depth write mask.
    gl.setScissorTest(false);
    gl.setBlend(false);
    gl.setCull(FaceCull::Off);
    gl.setDepth(true, true);
    glClearDepth(1.0);
    glClear(GL_DEPTH_BUFFER_BIT);
    // Pushes stored depths away from the light, more on steep slopes, so that lit surfaces do not
    // shade themselves.
    gl.setPolygonOffset(true, 1.5f, 2.f);
    ShaderState& state = pass_.bindings.stateOf(pass_.shaders.get("shadow_depth"));
    glUseProgram(state.shader->program());
    const int blendCutoff = state.shader->location("hc_BlendShadowCutoff");
    const Material* bound = nullptr;
    for (const DrawItem* item : casters) {
        // Casters keep the order of items, so neighbours sharing a material need only one bind.
        if (bound != item->material) {
            pass_.bindings.bindMaterial(state, *item->material, nullptr);
            bound = item->material;
            // A blended surface casts where it is at least half opaque.
            if (blendCutoff >= 0)
                glUniform1f(blendCutoff, item->material->blendMode() == BlendMode::AlphaBlend ? 0.5f : 0.f);
        }
        setMatrix(state.objectToClip, lightClip * item->model);
        drawSubMesh(*item);
    }
    state.viewSerial = 0;
    pass_.end();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    gl::check("Renderer::renderShadowMap");

    info_.active = true;
    info_.direction = d;
    info_.worldToShadow = toTexture * lightClip;
    // World units per texel along the wider side, without the pad: 20 units over 1000 texels give
    // 0.02.
    info_.texelWorldSize = std::max(hi.x - lo.x, hi.y - lo.y) / float(size);
    info_.casters = int(casters.size());
}

}  // namespace halocast
