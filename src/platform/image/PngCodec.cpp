// PNG through libspng. The encoder feeds rows one at a time, from the Image's last
// row to its first, so the file starts with the top row and no copy of the image
// is made (a linear-half row is converted into a one-row buffer on the way).

#include <cstdlib>
#include <exception>
#include <memory>

#include <fmt/format.h>
#include <spng.h>
#include <zlib.h>

#include "platform/image/CodecSupport.h"
#include "platform/image/ColorSpace.h"
#include "platform/image/ImageCodec.h"

namespace halocast {

namespace {

struct ContextDeleter {
    void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using Context = std::unique_ptr<spng_ctx, ContextDeleter>;

// libspng hands the finished file over as malloc memory that the caller owns, so it is released
// with free, not delete.
struct MallocDeleter {
    void operator()(void* p) const { std::free(p); }
};

EncodedImage encodeFailure(std::string reason) { return {{}, "PNG encode: " + std::move(reason)}; }
DecodedImage decodeFailure(std::string reason) { return {{}, "PNG decode: " + std::move(reason)}; }

std::string spngError(const char* step, int code) { return fmt::format("{} failed: {}", step, spng_strerror(code)); }

// Expects an image that has passed imageProblem. The order is fixed: options and header chunks,
// then the start of the image, then every row, then the finished buffer.
EncodedImage encodePngChecked(const Image& image) {
    Context ctx(spng_ctx_new(SPNG_CTX_ENCODER));
    if (!ctx) return encodeFailure("cannot create a libspng context");
    const bool alpha = image.format != PixelFormat::RGB8;
    const int channels = alpha ? 4 : 3;

    spng_ihdr ihdr{};
    ihdr.width = std::uint32_t(image.width);
    ihdr.height = std::uint32_t(image.height);
    ihdr.bit_depth = 8;
    ihdr.color_type = alpha ? SPNG_COLOR_TYPE_TRUECOLOR_ALPHA : SPNG_COLOR_TYPE_TRUECOLOR;
    // Each later step runs only while rc is still 0, so the first error is the one reported.
    int rc = spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
    // zlib's run-length strategy with libspng's adaptive row filters: on rendered
    // panoramas about four times faster than zlib's default strategy, for files
    // 5-10 % larger (see bench_image).
    if (rc == 0) rc = spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_STRATEGY, Z_RLE);
    if (rc == 0) rc = spng_set_option(ctx.get(), SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_ALL);
    if (rc == 0) rc = spng_set_ihdr(ctx.get(), &ihdr);
    if (rc == 0) rc = spng_set_srgb(ctx.get(), 0);  // perceptual rendering intent
    if (rc != 0) return encodeFailure(spngError("setting up the header", rc));
    // No pixels are passed here: progressive mode only starts the image, and the loop below
    // supplies the rows. SPNG_ENCODE_FINALIZE has libspng close the file after the last one.
    rc = spng_encode_image(ctx.get(), nullptr, 0, SPNG_FMT_PNG, SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE);
    if (rc != 0) return encodeFailure(spngError("starting the image", rc));

    // The row size in the file, not in the Image. For RGBA16F at width 100 it is 400 bytes, while
    // image.stride() is 800.
    const std::size_t rowBytes = std::size_t(image.width) * std::size_t(channels);
    // Non-empty only for RGBA16F, so the loop also uses it as the sign that rows need converting.
    std::vector<std::uint8_t> converted(image.format == PixelFormat::RGBA16F ? rowBytes : 0);
    for (int y = image.height - 1; y >= 0; --y) {
        const std::uint8_t* row = image.row(y);
        if (!converted.empty()) {
            linearHalfToSrgb8(row, converted.data(), 4, std::size_t(image.width));
            row = converted.data();
        }
        rc = spng_encode_row(ctx.get(), row, rowBytes);
        // libspng answers the last row with SPNG_EOI, which is success there. On an earlier row it
        // would mean the file ended too soon, so it counts as an error.
        if (rc != 0 && !(rc == SPNG_EOI && y == 0)) return encodeFailure(spngError("encoding a row", rc));
    }

    std::size_t size = 0;
    int error = 0;
    std::unique_ptr<void, MallocDeleter> buffer(spng_get_png_buffer(ctx.get(), &size, &error));
    // Falls back to SPNG_EINTERNAL so that a missing buffer without an error code is not described
    // with the text for success.
    if (!buffer) return encodeFailure(spngError("finishing the file", error ? error : SPNG_EINTERNAL));
    const auto* begin = static_cast<const std::uint8_t*>(buffer.get());
    return {std::vector<std::uint8_t>(begin, begin + size), {}};
}

// Reads the header, checks the size, and only then allocates and decodes. Exceptions, such as a
// failed allocation, are left to decodePng.
DecodedImage decodePngChecked(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return decodeFailure("no data");
    Context ctx(spng_ctx_new(0));
    if (!ctx) return decodeFailure("cannot create a libspng context");
    int rc = spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size());
    if (rc != 0) return decodeFailure(spngError("reading the data", rc));

    spng_ihdr ihdr{};
    rc = spng_get_ihdr(ctx.get(), &ihdr);
    if (rc == SPNG_ESIGNATURE) return decodeFailure("not a PNG file (bad signature)");
    if (rc != 0) return decodeFailure(spngError("reading the header", rc));
    // Comes before the Image is built, both to refuse a huge allocation and because the unsigned
    // header sizes are cast to int there.
    if (auto problem = codec::decodedSizeProblem(ihdr.width, ihdr.height); !problem.empty())
        return decodeFailure(problem);

    spng_trns trns{};
    // Only the presence of the chunk matters here; libspng applies its contents during decoding.
    const bool hasTrns = spng_get_trns(ctx.get(), &trns) == 0;
    // Bit 4 of the colour type marks an alpha channel: types 4 and 6 have it, while 0, 2 and 3
    // need a tRNS chunk to become RGBA8.
    const bool alpha = (ihdr.color_type & 4) != 0 || hasTrns;  // grey+alpha or RGBA, or a tRNS chunk
    const int spngFormat = alpha ? SPNG_FMT_RGBA8 : SPNG_FMT_RGB8;

    DecodedImage result{Image(int(ihdr.width), int(ihdr.height), alpha ? PixelFormat::RGBA8 : PixelFormat::RGB8), {}};
    std::size_t size = 0;
    rc = spng_decoded_image_size(ctx.get(), spngFormat, &size);
    if (rc != 0) return decodeFailure(spngError("sizing the image", rc));
    // libspng writes straight into the Image, so both must agree on the length: a 3x2 RGB8 image
    // is 18 bytes on either side.
    if (size != result.image.pixels.size())
        return decodeFailure(fmt::format("libspng wants {} bytes for a {}x{} image", size, ihdr.width, ihdr.height));
    // Without SPNG_DECODE_TRNS the tRNS chunk would be ignored and its transparent pixels would
    // come out opaque.
    rc = spng_decode_image(ctx.get(), result.image.pixels.data(), size, spngFormat, alpha ? SPNG_DECODE_TRNS : 0);
    if (rc != 0) return decodeFailure(spngError("decoding the image", rc));
    // libspng delivers the top row first, so the rows are turned over in place to match the Image.
    codec::flipRows(result.image);
    return result;
}

}  // namespace

EncodedImage encodePng(const Image& image) {
    // Checked before any row is read, because image.row() computes addresses from the dimensions
    // without looking at the buffer's length.
    if (auto problem = codec::imageProblem(image); !problem.empty()) return encodeFailure(problem);
    try {
        return encodePngChecked(image);
    } catch (const std::exception& e) {
        return encodeFailure(e.what());
    }
}

DecodedImage decodePng(std::span<const std::uint8_t> bytes) {
    try {
        return decodePngChecked(bytes);
    } catch (const std::exception& e) {
        return decodeFailure(e.what());
    }
}

}  // namespace halocast
