#pragma once
// YuvVideoTexture: the GL backend's VideoTexture (loop/VideoTexture.h). A picture's Y, U
// and V planes are uploaded as they are (one 8-bit single-channel texture each, rows as
// the decoder laid them out) and converted to RGB on the GPU by sampling them through the
// "video_yuv" shader, in the clip's colour matrix and range, into the output: an 8-bit
// sRGB render texture of the clip's size that any material can sample as an ordinary
// texture. Output and planes are black from construction until the first picture.
//
// Thread: the GL context's thread. Failure: GpuError from the upload or the pass.

#include "platform/gpu/RenderTexture.h"
#include "platform/loop/VideoTexture.h"

#include <glm/mat4x4.hpp>

#include <memory>

namespace halocast {

class Material;
class Renderer;

// One 8-bit channel, sampled as red (linear, not sRGB).
class PlaneTexture final : public Texture {
public:
    PlaneTexture(int width, int height) : width_(width), height_(height) {}
    ~PlaneTexture() override;
    int width() const override { return width_; }
    int height() const override { return height_; }
    bool isSrgb() const override { return false; }
    // Uploads `height` rows of `width` bytes, `stride` bytes apart, the first at v = 0.
    void upload(const std::uint8_t* rows, int stride);

protected:
    std::uint32_t prepareTexture() override;

private:
    int width_, height_;
    std::uint64_t contextId_ = 0;
    std::uint32_t texture_ = 0;
};

// The matrix taking (Y, U, V, 1) as sampled (byte / 255) to R'G'B'.
glm::mat4 yuvToRgb(YuvMatrix matrix, bool fullRange);

class YuvVideoTexture final : public VideoTexture {
public:
    // `conversion`: a material of the "video_yuv" shader; `renderer` draws the conversion
    // and must outlive the texture. Needs the context current.
    YuvVideoTexture(const VideoFormat& format, std::shared_ptr<RenderTexture> output,
                    std::shared_ptr<Material> conversion, Renderer& renderer);

    void present(const VideoPicture& picture, bool toRgb) override;
    void bindPlanes(Material& material) const override;

private:
    void clear();
    void upload(const VideoPicture& picture);

    VideoFormat format_;
    std::shared_ptr<RenderTexture> output_;
    std::shared_ptr<Material> conversion_;
    Renderer& renderer_;
    std::shared_ptr<PlaneTexture> y_, u_, v_;
};

}  // namespace halocast
