#pragma once
// Checks and row helpers shared by the codecs of this folder (not a public interface).

#include <cstdint>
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

}  // namespace halocast::codec
