#pragma once
// A block of CPU pixels: the currency between textures, read-back and the image encoders.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace halocast {

enum class PixelFormat {
    RGB8,     // 3 bytes per pixel, sRGB-encoded
    RGBA8,    // 4 bytes per pixel, sRGB-encoded colour, linear alpha
    RGBA16F,  // 4 IEEE half floats per pixel (8 bytes), linear
};

constexpr int bytesPerPixel(PixelFormat f) {
    switch (f) {
        case PixelFormat::RGB8: return 3;
        case PixelFormat::RGBA8: return 4;
        case PixelFormat::RGBA16F: return 8;
    }
    return 0;
}

// Rows are stored bottom row first, as textures are: pixel (0, 0) is the lower-left
// corner and row y starts at byte y * stride(). Encoders write image files top row
// first, so they walk the rows from the last to the first. Tightly packed.
struct Image {
    int width = 0;
    int height = 0;
    PixelFormat format = PixelFormat::RGBA8;
    std::vector<std::uint8_t> pixels;

    Image() = default;
    Image(int w, int h, PixelFormat f)
        : width(w), height(h), format(f), pixels(std::size_t(w) * std::size_t(h) * std::size_t(bytesPerPixel(f))) {}

    std::size_t stride() const { return std::size_t(width) * std::size_t(bytesPerPixel(format)); }
    std::uint8_t* row(int y) { return pixels.data() + std::size_t(y) * stride(); }
    const std::uint8_t* row(int y) const { return pixels.data() + std::size_t(y) * stride(); }
    bool empty() const { return width <= 0 || height <= 0; }
};

}  // namespace halocast
