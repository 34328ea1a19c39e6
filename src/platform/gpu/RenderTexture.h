#pragma once
// A texture the GPU draws into: a GL framebuffer with a colour texture and, when asked,
// a 24-bit depth renderbuffer.
//
// Formats: ARGB32 is 8-bit RGBA stored sRGB-encoded (GL_SRGB8_ALPHA8: shader output in
// linear light is encoded on write, decoded on sampling); ARGBHalf is RGBA16F and holds
// linear values as they are.
//
// Lifetime: the object is plain data until create() (or first use) makes the GL objects
// in the current context; release() frees them and the object can be created again.
// Shared by std::shared_ptr (materials, the pool and cameras hold it). Destroying it
// frees the GL objects when its context is current.

#include <cstdint>

#include "platform/gpu/Texture.h"
#include "platform/image/Image.h"
#include "platform/loop/RenderTextureDesc.h"

namespace halocast {

class RenderTexture : public Texture {
public:
    // Preconditions (throw std::invalid_argument naming the constructor): width and
    // height > 0, depthBits 0 or 24.
    RenderTexture(int width, int height, int depthBits = 24, RenderTextureFormat format = RenderTextureFormat::ARGB32);
    explicit RenderTexture(const RenderTextureDesc& desc);
    ~RenderTexture() override;
    RenderTexture(const RenderTexture&) = delete;
    RenderTexture& operator=(const RenderTexture&) = delete;

    // Makes the GL objects in the current context (nothing when already created).
    // Throws GpuError when no context is current, the size exceeds the context's
    // maximum texture size, or the driver refuses the framebuffer.
    void create();
    // Frees the GL objects (when their context is current); the description stays.
    void release();
    // Has GL objects in the context current on this thread.
    bool isCreated() const;

    int width() const override { return desc_.width; }
    int height() const override { return desc_.height; }
    int depthBits() const { return desc_.depthBits; }
    RenderTextureFormat format() const { return desc_.format; }
    const RenderTextureDesc& desc() const { return desc_; }
    bool isSrgb() const override { return desc_.format == RenderTextureFormat::ARGB32; }
    // The CPU format matching the colour buffer: RGBA8 or RGBA16F.
    PixelFormat pixelFormat() const;

    // GL framebuffer name, created on demand.
    std::uint32_t framebuffer();

protected:
    std::uint32_t prepareTexture() override;

private:
    RenderTextureDesc desc_;
    std::uint64_t contextId_ = 0;
    std::uint32_t framebuffer_ = 0;
    std::uint32_t colour_ = 0;
    std::uint32_t depth_ = 0;
};

}  // namespace halocast
