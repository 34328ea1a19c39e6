#pragma once
// VideoTexture: where a video frame reaches the GPU. The decoder's Y, U and V planes are
// uploaded as they are (one 8-bit single-channel texture each, rows as the decoder laid
// them out) and converted to RGB on the GPU by sampling them through the "video_yuv"
// shader, in the clip's colour matrix and range, into `output()`: an 8-bit sRGB render
// texture of the clip's size that any material can sample as an ordinary texture.
// Until the first frame arrives the output is black.
//
// Thread: the GL context's thread. Failure: GpuError from the upload or the pass.

#include "platform/gpu/RenderTexture.h"
#include "platform/video/VideoDecoder.h"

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

// Fills a render texture with opaque black (needs its context current).
void clearToBlack(RenderTexture& texture);

// The matrix taking (Y, U, V, 1) as sampled (byte / 255) to R'G'B'.
glm::mat4 yuvToRgb(YuvMatrix matrix, bool fullRange);

class VideoTexture {
public:
    // `conversion`: a material of the "video_yuv" shader (from the resource store).
    VideoTexture(const VideoInfo& info, std::shared_ptr<Material> conversion);

    const std::shared_ptr<RenderTexture>& output() const { return output_; }
    // Fills the output and the planes with black (needs the context current).
    void clear();
    // Uploads the frame's planes and converts them into the output.
    void present(const DecodedFrame& frame, Renderer& renderer);
    // The planes and the matrix, for materials that convert while they sample
    // (properties _VideoY, _VideoU, _VideoV, _VideoYuvToRgb; see video_sphere.glsl).
    void bindPlanes(Material& material) const;
    // Only the upload (measured by bench/video_bench.cpp).
    void upload(const DecodedFrame& frame);

private:
    VideoInfo info_;
    std::shared_ptr<Material> conversion_;
    std::shared_ptr<PlaneTexture> y_, u_, v_;
    std::shared_ptr<RenderTexture> output_;
};

}  // namespace halocast
