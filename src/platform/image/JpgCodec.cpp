// JPG through the TurboJPEG 2.x API. Both directions hand TurboJPEG the Image's
// own rows with TJFLAG_BOTTOMUP, so no rows are copied to turn the picture over.

#include <algorithm>
#include <exception>
#include <memory>
#include <type_traits>

#include <fmt/format.h>
#include <turbojpeg.h>

#include "platform/image/CodecSupport.h"
#include "platform/image/ColorSpace.h"
#include "platform/image/ImageCodec.h"

namespace halocast {

namespace {

struct HandleDeleter {
    void operator()(void* handle) const { tjDestroy(handle); }
};
using Handle = std::unique_ptr<std::remove_pointer_t<tjhandle>, HandleDeleter>;

struct TjBufferDeleter {
    void operator()(unsigned char* buffer) const { tjFree(buffer); }
};

std::string tjError(tjhandle handle) { return tjGetErrorStr2(handle); }

EncodedImage encodeFailure(std::string reason) { return {{}, "JPG encode: " + std::move(reason)}; }
DecodedImage decodeFailure(std::string reason) { return {{}, "JPG decode: " + std::move(reason)}; }

EncodedImage encodeJpgChecked(const Image& image, int quality) {
    Image converted;
    const Image* source = &image;
    if (image.format == PixelFormat::RGBA16F) {
        converted = Image(image.width, image.height, PixelFormat::RGB8);
        linearHalfToSrgb8(image.pixels.data(), converted.pixels.data(), 3,
                          std::size_t(image.width) * std::size_t(image.height));
        source = &converted;
    }
    const int pixelFormat = source->format == PixelFormat::RGB8 ? TJPF_RGB : TJPF_RGBX;
    const int subsampling = quality >= 90 ? TJSAMP_444 : TJSAMP_420;

    Handle handle(tjInitCompress());
    if (!handle) return encodeFailure("cannot start TurboJPEG: " + tjError(nullptr));
    unsigned char* output = nullptr;
    unsigned long size = 0;
    const int status =
        tjCompress2(handle.get(), source->pixels.data(), source->width, int(source->stride()), source->height,
                    pixelFormat, &output, &size, subsampling, quality, TJFLAG_BOTTOMUP | TJFLAG_ACCURATEDCT);
    std::unique_ptr<unsigned char, TjBufferDeleter> owned(output);
    if (status != 0) return encodeFailure(tjError(handle.get()));
    return {std::vector<std::uint8_t>(output, output + size), {}};
}

DecodedImage decodeJpgChecked(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return decodeFailure("no data");
    Handle handle(tjInitDecompress());
    if (!handle) return decodeFailure("cannot start TurboJPEG: " + tjError(nullptr));
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    if (tjDecompressHeader3(handle.get(), bytes.data(), bytes.size(), &width, &height, &subsampling, &colorspace) != 0)
        return decodeFailure("not a readable JPG header: " + tjError(handle.get()));
    // TurboJPEG reports data that ends before the frame header as an image of size 0.
    if (width <= 0 || height <= 0) return decodeFailure("no frame header (the data is truncated or not a JPG file)");
    if (auto problem = codec::decodedSizeProblem(width, height); !problem.empty()) return decodeFailure(problem);
    if (colorspace == TJCS_CMYK || colorspace == TJCS_YCCK) return decodeFailure("CMYK images are not supported");

    DecodedImage result{Image(width, height, PixelFormat::RGB8), {}};
    const int flags = TJFLAG_BOTTOMUP | TJFLAG_ACCURATEDCT | TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS;
    if (tjDecompress2(handle.get(), bytes.data(), bytes.size(), result.image.pixels.data(), width,
                      int(result.image.stride()), height, TJPF_RGB, flags) != 0)
        return decodeFailure(tjError(handle.get()));
    return result;
}

}  // namespace

EncodedImage encodeJpg(const Image& image, int quality) {
    if (auto problem = codec::imageProblem(image); !problem.empty()) return encodeFailure(problem);
    try {
        return encodeJpgChecked(image, std::clamp(quality, 1, 100));
    } catch (const std::exception& e) {
        return encodeFailure(e.what());
    }
}

DecodedImage decodeJpg(std::span<const std::uint8_t> bytes) {
    try {
        return decodeJpgChecked(bytes);
    } catch (const std::exception& e) {
        return decodeFailure(e.what());
    }
}

}  // namespace halocast
