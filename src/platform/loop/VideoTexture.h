#pragma once
// What the engine says of video pictures on their way to the screen: the layout of a
// clip's planar 8-bit YUV pictures, one picture's planes, and VideoTexture, the texture a
// render backend makes for a clip (RenderBackend::createVideoTexture). The video floor
// decodes the pictures; the backend turns them into GPU textures.

#include <cstdint>

namespace halocast {

class Material;

// How the YUV samples of a clip map to R'G'B'.
enum class YuvMatrix { Bt601, Bt709, Bt2020 };

// A clip's pictures: width x height luma samples, chroma planes of width >> chromaShiftX
// by height >> chromaShiftY (rounded up), in `matrix` with limited (16-235) or full range.
struct VideoFormat {
    int width = 0, height = 0;
    YuvMatrix matrix = YuvMatrix::Bt601;
    bool fullRange = false;
    int chromaShiftX = 1, chromaShiftY = 1;
};

// One picture's planes (0 = Y, 1 = U, 2 = V) as the decoder laid them out: the first
// byte of the top row and the bytes from one row to the next. The bytes belong to the
// caller and are read only during the call the picture is handed to.
struct VideoPicture {
    const std::uint8_t* rows[3] = {};
    int strides[3] = {};
};

// The GPU side of one clip: its planes, and their conversion to RGB into the output
// render texture it was made with (black until the first conversion; the planes hold
// black as well). Main thread, with the backend's context.
class VideoTexture {
public:
    virtual ~VideoTexture() = default;
    // Uploads the picture's planes; with `toRgb` also converts them into the output.
    virtual void present(const VideoPicture& picture, bool toRgb) = 0;
    // Hands `material` the planes and the colour matrix, for a shader that converts
    // where it samples them: _VideoY, _VideoU, _VideoV, _VideoYuvToRgb, and _VideoPlanes 1.
    virtual void bindPlanes(Material& material) const = 0;
};

}  // namespace halocast
