#pragma once
// What a render texture is: size, depth bits and colour format. The engine's floor speaks
// of render textures through this description (the texture pool, camera targets); the GL
// object itself is gpu/RenderTexture.

namespace halocast {

enum class RenderTextureFormat {
    ARGB32,    // 8-bit sRGB RGBA (GL_SRGB8_ALPHA8)
    ARGBHalf,  // half-float linear RGBA (GL_RGBA16F)
};

struct RenderTextureDesc {
    int width = 0;
    int height = 0;
    int depthBits = 0;  // 0 or 24
    RenderTextureFormat format = RenderTextureFormat::ARGB32;
    bool operator==(const RenderTextureDesc&) const = default;
};

}  // namespace halocast
