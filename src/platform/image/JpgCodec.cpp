// JPG through the TurboJPEG 2.x API. Both directions hand TurboJPEG the Image's
// own rows with TJFLAG_BOTTOMUP, so no rows are copied to turn the picture over.
// The decoder also serves the texture decoder (decodeImageAuto) in its lenient form.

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

// The unique_ptr built on this destroys the TurboJPEG instance on every way out, including when a
// vector allocation throws.
struct HandleDeleter {
    void operator()(void* handle) const { tjDestroy(handle); }
};
using Handle = std::unique_ptr<std::remove_pointer_t<tjhandle>, HandleDeleter>;

// TurboJPEG allocates the compressed buffer itself, so it has to go back through tjFree rather
// than delete.
struct TjBufferDeleter {
    void operator()(unsigned char* buffer) const { tjFree(buffer); }
};

// Copies the message into a string, so it outlives the handle that produced it. A null handle asks
// for the error of a failed tjInit call, when there is no instance to query.
std::string tjError(tjhandle handle) { return tjGetErrorStr2(handle); }

EncodedImage encodeFailure(std::string reason) { return {{}, "JPG encode: " + std::move(reason)}; }
DecodedImage decodeFailure(std::string reason) { return {{}, "JPG decode: " + std::move(reason)}; }

// Expects an image that passed imageProblem and a quality already in 1..100. Allocation failures
// leave as exceptions, which encodeJpg turns into an error result.
EncodedImage encodeJpgChecked(const Image& image, int quality) {
    Image converted;
    const Image* source = &image;
    // TurboJPEG gets 8-bit samples only, so halves shrink from 8 to 3 bytes a pixel here. The
    // converted image lives at function scope because source points to it until compression ends.
    if (image.format == PixelFormat::RGBA16F) {
        converted = Image(image.width, image.height, PixelFormat::RGB8);
        linearHalfToSrgb8(image.pixels.data(), converted.pixels.data(), 3,
                          std::size_t(image.width) * std::size_t(image.height));
        source = &converted;
    }
    // TJPF_RGBX steps over the fourth byte, which drops alpha without a copy.
    const int pixelFormat = source->format == PixelFormat::RGB8 ? TJPF_RGB : TJPF_RGBX;
    const int subsampling = quality >= 90 ? TJSAMP_444 : TJSAMP_420;

    Handle handle(tjInitCompress());
    if (!handle) return encodeFailure("cannot start TurboJPEG: " + tjError(nullptr));
    // A null pointer with size 0 tells TurboJPEG to allocate the output and grow it as needed.
    unsigned char* output = nullptr;
    unsigned long size = 0;
    const int status = tjCompress2(handle.get(), source->pixels.data(), source->width, int(source->stride()),
                                   source->height, pixelFormat, &output, &size, subsampling, quality,
                                   TJFLAG_BOTTOMUP | TJFLAG_ACCURATEDCT);
    // Ownership is taken before the status check, so the buffer is freed on failure and also if
    // the copy below throws.
    std::unique_ptr<unsigned char, TjBufferDeleter> owned(output);
    if (status != 0) return encodeFailure(tjError(handle.get()));
    return {std::vector<std::uint8_t>(output, output + size), {}};
}

}  // namespace

namespace codec {

// Parses the header only and decodes no pixels. On false, width and height are left untouched.
bool jpgSize(std::span<const std::uint8_t> bytes, std::int64_t& width, std::int64_t& height) {
    if (bytes.empty()) return false;
    Handle handle(tjInitDecompress());
    if (!handle) return false;
    int w = 0, h = 0, subsampling = 0, colorspace = 0;
    if (tjDecompressHeader3(handle.get(), bytes.data(), bytes.size(), &w, &h, &subsampling, &colorspace) != 0)
        return false;
    width = w;
    height = h;
    return true;
}

// Returns an empty string on success, otherwise the reason without a prefix. The format must be
// RGB8 or RGBA8, since anything but RGBA8 is decoded as 3-byte RGB.
std::string decodeJpgInto(std::span<const std::uint8_t> bytes, PixelFormat format, bool lenient, Image& out) {
    if (bytes.empty()) return "no data";
    Handle handle(tjInitDecompress());
    if (!handle) return "cannot start TurboJPEG: " + tjError(nullptr);
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    if (tjDecompressHeader3(handle.get(), bytes.data(), bytes.size(), &width, &height, &subsampling, &colorspace) != 0)
        return "not a readable JPG header: " + tjError(handle.get());
    // TurboJPEG reports data that ends before the frame header as an image of size 0.
    if (width <= 0 || height <= 0) return "no frame header (the data is truncated or not a JPG file)";
    // Has to precede the Image below, whose constructor allocates width x height x bytes per pixel
    // from these header values.
    if (auto problem = decodedSizeProblem(width, height); !problem.empty()) return problem;
    if (colorspace == TJCS_CMYK || colorspace == TJCS_YCCK) return "CMYK images are not supported";

    Image image(width, height, format);
    const int pixelFormat = format == PixelFormat::RGBA8 ? TJPF_RGBA : TJPF_RGB;  // RGBA: alpha 255
    // TJFLAG_LIMITSCANS makes a progressive file with an excessive number of scans fail instead of
    // taking unbounded time.
    const int flags = TJFLAG_BOTTOMUP | TJFLAG_ACCURATEDCT | TJFLAG_LIMITSCANS | (lenient ? 0 : TJFLAG_STOPONWARNING);
    // A nonzero status covers warnings as well as fatal errors. Lenient mode accepts the warnings
    // and keeps the rows decoded so far; fatal errors fail in both modes.
    if (tjDecompress2(handle.get(), bytes.data(), bytes.size(), image.pixels.data(), width, int(image.stride()), height,
                      pixelFormat, flags) != 0 &&
        !(lenient && tjGetErrorCode(handle.get()) == TJERR_WARNING))
        return tjError(handle.get());
    // Reached only on success, so a failed decode never changes the caller's image.
    out = std::move(image);
    return {};
}

}  // namespace codec

EncodedImage encodeJpg(const Image& image, int quality) {
    if (auto problem = codec::imageProblem(image); !problem.empty()) return encodeFailure(problem);
    try {
        // Out-of-range qualities are pulled in rather than refused: 0 encodes as 1 and 250 as 100.
        return encodeJpgChecked(image, std::clamp(quality, 1, 100));
    } catch (const std::exception& e) {
        return encodeFailure(e.what());
    }
}

DecodedImage decodeJpg(std::span<const std::uint8_t> bytes) {
    try {
        DecodedImage result;
        if (auto problem = codec::decodeJpgInto(bytes, PixelFormat::RGB8, false, result.image); !problem.empty())
            return decodeFailure(problem);
        return result;
    } catch (const std::exception& e) {
        return decodeFailure(e.what());
    }
}

}  // namespace halocast
