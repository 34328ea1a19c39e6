#pragma once
// The unwrap of a rig's faces into one eye's equirectangular panorama on the CPU, from the
// faces' read-back pixels: the picture that the panorama camera draws of an eye quad's
// pieces through the face materials' shader (shaders/panorama_face.glsl), to within one
// 8-bit step.
//
// The panorama camera's render works out again, in every fragment of every frame, what
// stays the same while the capture's configuration does: each pixel's direction, the face
// that holds it, where in that face it samples and how the Top and Down views mix there.
// UnwrapTable keeps that for every pixel of an eye, so that a frame only samples. On a
// rasteriser that runs on the CPU (Mesa's llvmpipe) this costs a fraction of the render,
// and the panorama needs no read-back; a GPU draws the unwrap faster than its faces could
// be read back, so the readback keeps the render there (render/CpuUnwrap.h chooses).
//
// The geometry is the drawn one: each piece is a rectangle of the image showing a range of
// texture coordinates, as its corners land through the transforms in float (the unwrap
// object's offset from the origin moves them by a few hundred-thousandths of the image,
// and a sharp edge in a face shows that). At a pixel, the pieces over it draw in their
// order and each keeps the pixel only where its face holds the direction, as the shader
// does; the last one that keeps it wins.
//
// Sampling as the GPU's: bilinear, clamped to the face's edges, in linear light (8-bit
// faces hold sRGB-encoded texels, decoded one by one and the result encoded again; alpha
// is linear), the Top and Down views mixed by the shader's longitude weights, and, for a
// panorama whose alpha is the faces' coverage, a pixel no covered texel reaches left as
// the panorama camera clears it. 8-bit faces are sampled in 16-bit linear fixed point with
// 15-bit weights, half-float ones in float.
//
// Thread: the calls split their rows over TBB's arena and return when every row is done;
// the images passed in must not change meanwhile.

#include "platform/image/Image.h"
#include "platform/scene/Transform.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace halocast {

// One face of an eye set, as its material describes it (see shaders/panorama_face.glsl).
struct UnwrapFace {
    Vec3 right{1, 0, 0}, up{0, 1, 0}, forward{0, 0, 1};  // _FaceRight, _FaceUp, _FaceForward
    bool blend = false;                                  // _Blend: four views mixed by longitude
    float xSign = 1.0f;                                  // _XSign of the mix
    bool operator==(const UnwrapFace&) const = default;
};

// One piece of an eye quad as the panorama camera draws it: the rectangle of the image
// its corners land on (pixels, x to the right and y up from the image's lower-left
// corner) and the texture coordinates at its left, right, lower and upper edges, drawn
// with the material of face `face`.
struct UnwrapPiece {
    int face = 0;
    double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    double u0 = 0, u1 = 0, v0 = 0, v1 = 0;
    bool operator==(const UnwrapPiece&) const = default;
};

// One eye's panorama as an eye quad draws it.
struct UnwrapLayout {
    int width = 0, height = 0;  // pixels of the eye's image
    int faceSize = 0;           // side of every face texture, texels
    std::vector<UnwrapFace> faces;
    // In drawing order: a later piece that keeps a pixel draws over an earlier one.
    std::vector<UnwrapPiece> pieces;
    bool operator==(const UnwrapLayout&) const = default;
};

// Whether the unwrap can draw `layout`: an image of at least one pixel, a face size of 2
// to 16384, at most 7 faces, blend signs of +-1, pieces of its faces with an extent.
bool unwrapSupports(const UnwrapLayout& layout);

// The pixels that one eye samples: per face its four views in the order of the material's
// _Main, _MainR, _MainX, _MainRX; a face that does not blend samples only the first. Every
// image is faceSize square and of one format: RGBA8 (sRGB colour) or RGBA16F (linear).
struct UnwrapViews {
    std::vector<std::array<const Image*, 4>> face;  // one entry per face of the layout
};

// Where the eye's image goes and what its pixels hold. `image` is RGB8 or RGBA8 for 8-bit
// views, RGBA16F for half-float ones; the eye's rectangle at (x, y) must lie inside it.
struct UnwrapOutput {
    Image* image = nullptr;
    int x = 0, y = 0;
    // True: the alpha is the faces' coverage, and a pixel that no covered texel reaches
    // keeps `background`. False: alpha 1.
    bool coverage = false;
    Vec4 background{0, 0, 0, 1};  // linear; also where no piece draws
};

// A run of an eye's columns.
struct ColumnSpan {
    int first = 0, count = 0;
};

class UnwrapTable {
public:
    // Works out every pixel of the eye. Precondition: unwrapSupports(layout).
    explicit UnwrapTable(const UnwrapLayout& layout);

    const UnwrapLayout& layout() const { return layout_; }
    // Bytes the table holds.
    std::size_t bytes() const;

    // Samples the whole eye from `views` into `out`.
    void unwrap(const UnwrapViews& views, const UnwrapOutput& out) const;

    // One pixel's sample: the face and the texel of the lower-left corner of its 2 x 2
    // footprint, with the weights of the right column and the upper row in 1/32768.
    struct Tap {
        std::uint32_t texel;  // face << 28 | y * faceSize + x; face 7 where no piece draws
        std::uint16_t fx, fy;
    };
    // How a blending face's views mix in one column: view a, view b and b's weight in
    // 1/32768.
    struct ViewMix {
        std::uint8_t a = 0, b = 0;
        std::uint16_t wb = 0;
    };

private:
    UnwrapLayout layout_;
    std::vector<Tap> taps_;  // width x height, bottom row first
    // Per face, per column: the mix of the face's first piece over the column.
    std::vector<std::vector<ViewMix>> mixes_;
};

// The columns `spans` of an eye, worked out on the fly: the scanline passes draw a layout
// of their own in every pass (their quads shifted, the wrap pieces on). With
// `nearestView` the blending faces take the view nearest in heading alone, as they do
// while the passes render. Precondition: unwrapSupports(layout), spans inside the eye.
void unwrapColumns(const UnwrapLayout& layout, bool nearestView, std::span<const ColumnSpan> spans,
                   const UnwrapViews& views, const UnwrapOutput& out);

}  // namespace halocast
