#pragma once
// Internal to src/platform/gpu: the Renderer's shadow pass — the depth map of the shadow
// casters seen from a directional light, which the scene pass then samples (contract in
// Renderer.h: renderShadowMap, clearShadows, castsShadow).
//
// Thread: the context's thread.

#include <memory>
#include <span>

#include "platform/gpu/Renderer.h"

namespace halocast {

class ShadowMap;
struct PassContext;

class ShadowPass {
public:
    explicit ShadowPass(PassContext& pass);
    ~ShadowPass();
    ShadowPass(const ShadowPass&) = delete;
    ShadowPass& operator=(const ShadowPass&) = delete;

    void render(std::span<const DrawItem> items, const LightItem& sun, const Bounds& region, int size);
    void clear() { info_.active = false; }
    const ShadowInfo& info() const { return info_; }
    // The depth texture (0 before the first map) and its side in texels.
    std::uint32_t texture() const;
    int size() const;

    static bool castsShadow(const Material& material);

private:
    PassContext& pass_;
    std::unique_ptr<ShadowMap> map_;
    ShadowInfo info_;
};

}  // namespace halocast
