#pragma once
// Internal to src/platform/gpu: the GL textures behind the Renderer's image-based light
// and sun shadows. Public headers only forward-declare these.
//
// EnvironmentMaps: the sky (gradient or equirectangular image) drawn into an
// equirectangular half-float map with mip levels, and from it, on the GPU:
//  - "specular": the sky prefiltered for the GGX lobe, one mip level per roughness
//    (level k of kSpecularLevels holds roughness k / (kSpecularLevels - 1)), 512 x 256
//    at level 0;
//  - "diffuse": the cosine-weighted irradiance divided by pi (a white diffuse surface's
//    radiance), 32 x 16;
//  - "brdf": the split-sum table (scale, bias of f0) over (n.v, roughness), and in its
//    third channel the cosine-weighted hemispherical average of (1 - v.h)^5 at n.v,
//    64 x 64, made once.
// update() recomputes the sky-dependent maps only when the sky's colours or image
// (pointer, size) change; a changed image with the same object and size is not seen.
//
// ShadowMap: one depth texture (comparison sampling) and its framebuffer.
//
// Thread: the context's thread.

#include <cstdint>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

namespace halocast {

class GlState;
class GpuContext;
class Texture;
class Shader;
class ShaderLibrary;
struct SkyItem;

inline constexpr int kSpecularLevels = 7;

class EnvironmentMaps {
public:
    EnvironmentMaps(GpuContext& context, ShaderLibrary& shaders);
    ~EnvironmentMaps();
    EnvironmentMaps(const EnvironmentMaps&) = delete;
    EnvironmentMaps& operator=(const EnvironmentMaps&) = delete;

    // Makes the maps for `sky` unless they are already for it. `fallback` is bound in
    // place of a missing sky image. Changes the bound framebuffer, viewport and program,
    // and fixed-function state through `state`.
    void update(const SkyItem& sky, Texture& fallback, std::uint32_t emptyVao, GlState& state);

    std::uint32_t specular() const { return specular_; }
    std::uint32_t diffuse() const { return diffuse_; }
    std::uint32_t brdf() const { return brdf_; }
    // Times the sky-dependent maps were made (for tests of the caching).
    int updates() const { return updates_; }

private:
    bool madeFor(const SkyItem& sky) const;
    void make();
    void drawPass(std::uint32_t texture, int level, int width, int height);

    GpuContext& context_;
    ShaderLibrary& shaders_;
    std::uint64_t contextId_ = 0;
    std::uint32_t framebuffer_ = 0;
    std::uint32_t sky_ = 0, specular_ = 0, diffuse_ = 0, brdf_ = 0;
    bool haveKey_ = false;
    glm::vec3 zenith_{0.f}, horizon_{0.f}, ground_{0.f};
    const Texture* image_ = nullptr;
    int imageWidth_ = 0, imageHeight_ = 0;
    int updates_ = 0;
};

class ShadowMap {
public:
    ShadowMap() = default;
    ~ShadowMap();
    ShadowMap(const ShadowMap&) = delete;
    ShadowMap& operator=(const ShadowMap&) = delete;

    // Binds the framebuffer of a `size` x `size` depth map (made or remade as needed).
    void bind(int size);
    std::uint32_t texture() const { return texture_; }
    int size() const { return size_; }

private:
    void release();
    std::uint64_t contextId_ = 0;
    std::uint32_t framebuffer_ = 0, texture_ = 0;
    int size_ = 0;
};

// A multisampled colour and depth buffer for drawing a view before it is resolved into
// its target: remade when the size, format or sample count changes.
class MultisampleBuffer {
public:
    MultisampleBuffer() = default;
    ~MultisampleBuffer();
    MultisampleBuffer(const MultisampleBuffer&) = delete;
    MultisampleBuffer& operator=(const MultisampleBuffer&) = delete;

    // The framebuffer for a `width` x `height` target, half-float or 8-bit sRGB; the
    // sample count is capped at the driver's maximum (see samples()).
    std::uint32_t framebuffer(int width, int height, bool half, int samples);
    int samples() const { return samples_; }

private:
    void release();
    std::uint64_t contextId_ = 0;
    std::uint32_t framebuffer_ = 0, colour_ = 0, depth_ = 0;
    int width_ = 0, height_ = 0, samples_ = 0, asked_ = 0;
    bool half_ = false;
};

}  // namespace halocast
