#pragma once
// What a material can sample: a Texture2D (CPU pixels uploaded) or a RenderTexture
// (drawn on the GPU). Materials hold textures as std::shared_ptr<Texture>.
//
// Sampling state (filter, wrap) is kept here and applied to the GL texture the next time
// the texture is bound for drawing. Thread: the GL context's thread.

#include <cstdint>

namespace halocast {

enum class FilterMode {
    Point,      // nearest texel
    Bilinear,   // linear within the top level
    Trilinear,  // linear between mip levels (mip levels are made on upload)
};

enum class WrapMode { Repeat, Clamp, Mirror };

class Texture {
public:
    virtual ~Texture() = default;

    virtual int width() const = 0;
    virtual int height() const = 0;
    // True when texels are stored sRGB-encoded and decoded to linear on sampling.
    virtual bool isSrgb() const = 0;

    // The GL texture name, made (and uploaded, for CPU textures that were never
    // uploaded) on demand, with the current filter and wrap modes applied. Needs this
    // texture's context current; throws GpuError when the GL object cannot be made.
    std::uint32_t bindableTexture();

    FilterMode filterMode() const { return filter_; }
    void setFilterMode(FilterMode f);
    WrapMode wrapMode() const { return wrap_; }
    void setWrapMode(WrapMode w);

protected:
    // The GL texture name, made on demand; the sampling state is applied by the caller.
    virtual std::uint32_t prepareTexture() = 0;
    // Whether the GL texture has mip levels (Trilinear falls back to Bilinear without).
    virtual bool hasMipmaps() const { return false; }
    // Forces the sampling state to be set again (after the GL texture was remade).
    void samplingChanged() { samplingDirty_ = true; }

private:
    FilterMode filter_ = FilterMode::Bilinear;
    WrapMode wrap_ = WrapMode::Clamp;
    bool samplingDirty_ = true;
};

}  // namespace halocast
