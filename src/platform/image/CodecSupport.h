#pragma once
// Checks and row helpers shared by the codecs of this folder (not a public interface).

#include <cstdint>
#include <span>
#include <string>

#include "platform/image/Image.h"

namespace halocast::codec {

const char* formatName(PixelFormat format);

// Empty when image is consistent (positive size, known format, pixel buffer of
// exactly width · height · bytesPerPixel bytes); otherwise the reason.
std::string imageProblem(const Image& image);

// Empty when a decoder may allocate a width x height image (see kMaxDecodedSide,
// kMaxDecodedPixels); otherwise the reason.
std::string decodedSizeProblem(std::int64_t width, std::int64_t height);

// Reverses the order of the rows in place (top-first <-> bottom-first).
void flipRows(Image& image);

// The size a JPG header declares; false when the header cannot be read.
bool jpgSize(std::span<const std::uint8_t> bytes, std::int64_t& width, std::int64_t& height);

// Decodes JPG data into out (RGB8 or RGBA8 with alpha 255, bottom row first).
// Strict: any warning from the library (truncated or damaged data) is a failure.
// Lenient: a warning still gives the image as far as it could be decoded. Returns
// the reason of a failure, empty on success (out is left alone on failure).
std::string decodeJpgInto(std::span<const std::uint8_t> bytes, PixelFormat format, bool lenient, Image& out);

}  // namespace halocast::codec
