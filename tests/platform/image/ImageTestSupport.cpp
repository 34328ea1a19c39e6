/*
 * Builds repeatable test pictures, compares images byte by byte, and passes encoded data through
 * stb and scratch files. The picture builders depend only on their arguments, so a failing case
 * can be reproduced exactly. Decoded FileRows stay in file order, and callers do the flipping when
 * they compare them with an Image. scratchPath has to come before writeFile, because it creates
 * the folder and clears the old file.
 */
#include "ImageTestSupport.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

namespace halocast::test {

namespace {
// A linear congruential step modulo 2^32, where unsigned wraparound is intended. The low 8 bits
// are dropped because they repeat with short periods; the lowest one merely alternates.
std::uint32_t nextRandom(std::uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}
}  // namespace

Image patternImage(int width, int height, PixelFormat format, std::uint32_t seed) {
    Image image(width, height, format);
    std::uint32_t state = seed;
    const int channels = format == PixelFormat::RGB8 ? 3 : 4;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c) {
                // The slopes differ by channel: channel 0 uses x + 3y, channel 1 uses 2x + 2y,
                // channel 2 uses 3x + y and channel 3 uses 4x + 3y. Swapped channels or axes
                // therefore change the picture.
                const double gradient = double(x * (c + 1) + y * (3 - c % 3)) / double(width + height);
                const double noise = double(nextRandom(state) % 1000) / 1000.0;
                // Subtracting the floor leaves a fraction below 1 and the noise stops at 0.999, so
                // v stays below 1 and 255 * v rounds to at most 255.
                const double v = 0.7 * (gradient - std::floor(gradient)) + 0.3 * noise;
                if (format == PixelFormat::RGBA16F)
                    setHalf(image, x, y, c, floatToHalf(float(1.5 * v)));
                else
                    image.row(y)[x * channels + c] = std::uint8_t(std::lround(255.0 * v));
            }
    return image;
}

Image smoothImage(int width, int height, PixelFormat format) {
    Image image(width, height, format);
    // Bytes per pixel serves as the channel count, which holds only while a channel takes one
    // byte.
    const int channels = bytesPerPixel(format);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = image.row(y) + x * channels;
            // Integer division keeps red within 40 to 199, so the narrowing cast cannot wrap: at
            // width 96, x = 95 gives 40 + 15200 / 96 = 198.
            p[0] = std::uint8_t(40 + 160 * x / width);
            p[1] = std::uint8_t(30 + 180 * y / height);
            p[2] = std::uint8_t(200 - 100 * (x + y) / (width + height));
            if (channels == 4) p[3] = 255;
        }
    return image;
}

Half halfAt(const Image& image, int x, int y, int channel) {
    Half h;
    // A pixel takes 8 bytes and a channel 2, so x = 2, channel 3 starts at byte 22 of the row.
    // memcpy avoids alignment and aliasing trouble in the byte buffer. Format and coordinates are
    // not checked here.
    std::memcpy(&h, image.row(y) + x * 8 + channel * 2, 2);
    return h;
}

void setHalf(Image& image, int x, int y, int channel, Half value) {
    std::memcpy(image.row(y) + x * 8 + channel * 2, &value, 2);
}

::testing::AssertionResult samePixels(const Image& expected, const Image& actual) {
    // Size and format come first because the byte index is turned into coordinates using this
    // width and pixel size.
    if (expected.width != actual.width || expected.height != actual.height || expected.format != actual.format)
        return ::testing::AssertionFailure()
               << "expected " << expected.width << "x" << expected.height << " format " << int(expected.format)
               << ", got " << actual.width << "x" << actual.height << " format " << int(actual.format);
    if (expected.pixels.size() != actual.pixels.size()) return ::testing::AssertionFailure() << "buffer sizes differ";
    const int bpp = bytesPerPixel(expected.format);
    for (std::size_t i = 0; i < expected.pixels.size(); ++i)
        if (expected.pixels[i] != actual.pixels[i]) {
            // In an RGBA8 image 4 pixels wide, byte 22 belongs to pixel 5, reported as (1, 1) byte
            // 2. The second coordinate counts rows in memory order.
            const std::size_t pixel = i / std::size_t(bpp);
            return ::testing::AssertionFailure()
                   << "first difference at pixel (" << pixel % std::size_t(expected.width) << ", "
                   << pixel / std::size_t(expected.width) << ") byte " << i % std::size_t(bpp) << ": expected "
                   << int(expected.pixels[i]) << ", got " << int(actual.pixels[i]);
        }
    return ::testing::AssertionSuccess();
}

FileRows decodeWithStb(std::span<const std::uint8_t> bytes, int channels) {
    FileRows rows;
    int fileChannels = 0;
    stbi_uc* data = stbi_load_from_memory(bytes.data(), int(bytes.size()), &rows.width, &rows.height, &fileChannels,
                                          channels);
    // A function that returns a value cannot use ASSERT, so a failed decode records a failure and
    // returns zero sizes. Callers stop on their own check of rows.height.
    if (!data) {
        ADD_FAILURE() << "stb_image cannot decode: " << stbi_failure_reason();
        return {};
    }
    rows.channels = channels;
    // The pixels are copied before stb's buffer is freed, so the result owns its memory.
    rows.pixels.assign(data, data + std::size_t(rows.width) * rows.height * channels);
    stbi_image_free(data);
    return rows;
}

std::vector<std::uint8_t> stbWritePng(int width, int height, int channels, const std::vector<std::uint8_t>& rows) {
    std::vector<std::uint8_t> out;
    // The writer takes a plain function pointer, so the lambda captures nothing and reaches the
    // output vector through context. Rows must be packed, as the stride passed is width *
    // channels.
    stbi_write_png_to_func(
        [](void* context, void* data, int size) {
            auto* bytes = static_cast<std::vector<std::uint8_t>*>(context);
            bytes->insert(bytes->end(), static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
        },
        &out, width, height, channels, rows.data(), width * channels);
    return out;
}

std::filesystem::path scratchPath(const std::string& name) {
    const auto dir = std::filesystem::path(HALOCAST_BINARY_DIR) / "test-output" / "platform-image";
    std::filesystem::create_directories(dir);
    const auto path = dir / name;
    // Removing a leftover keeps a file from an earlier run from passing as fresh output. Tests
    // that share a name would share the file.
    std::filesystem::remove(path);
    return path;
}

void writeFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // ASSERT_TRUE leaves only this function, so the calling test carries on with the failure
    // recorded.
    ASSERT_TRUE(out.good()) << "cannot write " << path;
}

std::vector<std::uint8_t> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Stream buffer iterators copy raw bytes without skipping whitespace. A file that cannot be
    // opened gives an empty vector, which then fails the caller's comparison.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace halocast::test
