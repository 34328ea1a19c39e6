/*
 * Lets codecs test an image or a claimed size before working on it, and turns row order around.
 * The two checks report through their returned string, where empty means no problem, so callers
 * can add their own prefix to the reason.
 */
#include "platform/image/CodecSupport.h"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "platform/image/ImageCodec.h"

namespace halocast::codec {

const char* formatName(PixelFormat format) {
    switch (format) {
        case PixelFormat::RGB8: return "RGB8";
        case PixelFormat::RGBA8: return "RGBA8";
        case PixelFormat::RGBA16F: return "RGBA16F";
    }
    return "unknown format";
}

std::string imageProblem(const Image& image) {
    if (image.width <= 0 || image.height <= 0)
        return fmt::format("the image is empty ({}x{})", image.width, image.height);
    const int bpp = bytesPerPixel(image.format);
    // Also keeps the stride above zero, which the division below relies on.
    if (bpp == 0) return fmt::format("unknown pixel format {}", int(image.format));
    const auto stride = std::uint64_t(image.width) * std::uint64_t(bpp);  // < 2^34
    const auto height = std::uint64_t(image.height);
    // Dividing avoids forming a product that could wrap: a stride near 2^34 times a height near
    // 2^31 exceeds 64 bits and might match a small buffer by accident.
    const bool fits = height <= std::numeric_limits<std::uint64_t>::max() / stride;
    if (!fits || image.pixels.size() != stride * height)
        return fmt::format("the pixel buffer holds {} bytes, not the {} of a {}x{} {} image", image.pixels.size(),
                           fits ? fmt::format("{}", stride * height) : std::string("impossible size"), image.width,
                           image.height, formatName(image.format));
    return {};
}

std::string decodedSizeProblem(std::int64_t width, std::int64_t height) {
    if (width <= 0 || height <= 0) return fmt::format("the image size {}x{} is invalid", width, height);
    // The sides are tested first, so the product is formed only from values within the side limit.
    if (width > kMaxDecodedSide || height > kMaxDecodedSide || width * height > kMaxDecodedPixels)
        return fmt::format("the image size {}x{} exceeds the limit ({} pixels a side, {} in all)", width, height,
                           kMaxDecodedSide, kMaxDecodedPixels);
    return {};
}

void flipRows(Image& image) {
    const std::size_t stride = image.stride();
    // Swaps inward from both ends. With 5 rows, 0 and 4 then 1 and 3 change places, and row 2
    // stays.
    for (int top = image.height - 1, bottom = 0; bottom < top; --top, ++bottom)
        std::swap_ranges(image.row(bottom), image.row(bottom) + stride, image.row(top));
}

}  // namespace halocast::codec
