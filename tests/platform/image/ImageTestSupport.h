#pragma once
// Shared helpers for the image codec tests: deterministic test pictures, pixel
// access, an independent decoder (stb_image, which returns the file's rows in file
// order) and scratch files under the build tree.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/image/Half.h"
#include "platform/image/Image.h"

namespace halocast::test {

// Noise plus gradients, different in every channel and row; for RGBA16F, linear
// values in [0, 1.5].
Image patternImage(int width, int height, PixelFormat format, std::uint32_t seed = 1);
// A smooth diagonal colour gradient (8-bit formats only).
Image smoothImage(int width, int height, PixelFormat format);

Half halfAt(const Image& image, int x, int y, int channel);
void setHalf(Image& image, int x, int y, int channel, Half value);

// Same size, format and bytes; on failure names the first differing pixel.
::testing::AssertionResult samePixels(const Image& expected, const Image& actual);

// Decodes with stb_image into the file's own row order (top row first).
struct FileRows {
    int width = 0, height = 0, channels = 0;
    std::vector<std::uint8_t> pixels;
    const std::uint8_t* row(int fileRow) const { return pixels.data() + std::size_t(fileRow) * width * channels; }
};
FileRows decodeWithStb(std::span<const std::uint8_t> bytes, int channels);

// Encodes top-down 8-bit rows with stb_image_write (an encoder independent of ours).
std::vector<std::uint8_t> stbWritePng(int width, int height, int channels,
                                      const std::vector<std::uint8_t>& topDownRows);

// A fresh path under the build tree's test output folder.
std::filesystem::path scratchPath(const std::string& name);
void writeFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
std::vector<std::uint8_t> readFile(const std::filesystem::path& path);

}  // namespace halocast::test
