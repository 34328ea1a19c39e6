#pragma once
// A texture with CPU pixels: read back from the GPU (readPixels) and uploaded to it
// (apply).
//
// Pixels live in an Image (RGB8, RGBA8 or RGBA16F), bottom row first, as GL has them.
// 8-bit textures are sRGB-encoded unless made Linear (data such as metallic/roughness
// maps): sampling decodes sRGB ones to linear. Half-float textures are always linear.
//
// Upload: apply() sends the CPU pixels to the GL texture (and makes mip levels when the
// filter mode is Trilinear). A texture that was never applied is uploaded the first
// time it is bound for drawing; after that, changes reach the GPU on apply() only.
//
// Thread: CPU-side calls (getPixel, setPixel, image()) need no context; readPixels,
// apply and binding need this texture's context current.

#include <cstdint>

#include <glm/vec4.hpp>

#include "platform/gpu/Rect.h"
#include "platform/gpu/Texture.h"
#include "platform/image/Image.h"

namespace halocast {

class RenderTexture;

enum class ColorSpace {
    Srgb,    // 8-bit values are sRGB-encoded colours (GL_SRGB8 / GL_SRGB8_ALPHA8)
    Linear,  // values are used as they are
};

// How readPixels moves the pixels: straight into the Image, or through a pixel buffer
// object that is mapped and copied. Direct is the faster on Mesa's llvmpipe (see
// bench/gpu_bench.cpp) and the default.
enum class ReadbackPath { Direct, PixelBuffer };

class Texture2D : public Texture {
public:
    // Precondition: width, height > 0 (throws std::invalid_argument).
    Texture2D(int width, int height, PixelFormat format = PixelFormat::RGBA8, ColorSpace space = ColorSpace::Srgb);
    explicit Texture2D(Image pixels, ColorSpace space = ColorSpace::Srgb);
    ~Texture2D() override;
    Texture2D(const Texture2D&) = delete;
    Texture2D& operator=(const Texture2D&) = delete;

    int width() const override { return image_.width; }
    int height() const override { return image_.height; }
    PixelFormat format() const { return image_.format; }
    ColorSpace colorSpace() const { return space_; }
    bool isSrgb() const override;

    Image& image() { return image_; }
    const Image& image() const { return image_; }
    // Replaces size, format and pixels; the next bind or apply() uploads them.
    void setImage(Image pixels);

    // Copies the rectangle `rect` of `source` (a render texture of the current context,
    // made on demand) into the CPU pixels with its lower-left corner at (dstX, dstY).
    // Values are copied as stored: an 8-bit sRGB target gives its sRGB bytes, a
    // half-float target its linear values (clamped to 0..1 when this texture is 8-bit).
    // Reading into RGB8 drops alpha.
    // Throws std::invalid_argument when `rect` is not inside `source` or the destination
    // does not fit inside this texture; GpuError on a GL failure.
    void readPixels(RenderTexture& source, PixelRect rect, int dstX, int dstY,
                    ReadbackPath path = ReadbackPath::Direct);

    // Uploads the CPU pixels. Throws GpuError when no context is current or the size
    // exceeds the context's maximum texture size.
    void apply();

    // Stored values, not decoded: 8-bit channels as byte / 255, half channels as floats.
    // RGB8 reads alpha as 1 and ignores it on write. Writes clamp 8-bit channels to 0..1.
    // Precondition: 0 <= x < width, 0 <= y < height (throws std::out_of_range).
    glm::vec4 getPixel(int x, int y) const;
    void setPixel(int x, int y, const glm::vec4& value);

protected:
    std::uint32_t prepareTexture() override;
    bool hasMipmaps() const override { return mipmapped_; }

private:
    void releaseGl();

    Image image_;
    ColorSpace space_;
    std::uint64_t contextId_ = 0;
    std::uint32_t texture_ = 0;
    std::uint32_t pixelBuffer_ = 0;
    std::size_t pixelBufferSize_ = 0;
    bool uploaded_ = false;
    bool mipmapped_ = false;
};

}  // namespace halocast
