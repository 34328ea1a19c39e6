#pragma once
// Image files in memory: JPG, PNG and EXR encoders, their decoders, and the
// decoder for scene-asset textures.
//
// Orientation: an Image holds its bottom row first (pixel (0, 0) is lower-left);
// every file is written top row first, as image files are, and every decoder
// returns an Image bottom row first again. A round trip keeps the picture upright.
//
// Colour: 8-bit pixels and JPG/PNG files are sRGB-encoded; RGBA16F pixels and EXR
// files are linear. Where an encoder's file format differs from its input, it
// converts: linear halves to 8 bits by sRGB encoding (clamped to [0, 1], NaN as 0,
// alpha linear), and 8-bit pixels to halves by sRGB decoding (alpha linear; 1 when
// the input has none).
//
// Failure: nothing throws and nothing is written anywhere but the returned value.
// A failed call returns ok() == false with an empty result and a one-line error
// that says what is wrong ("PNG decode: ..."). It does not name the file (only
// decodeImageAuto names the label it is given): the caller puts the name in
// front. An inconsistent Image (non-positive size, pixel buffer of the wrong
// length) is a failure, not a crash.
//
// Threads: every function is reentrant and keeps no state between calls; call
// them from any thread, also at the same time.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/image/Image.h"

namespace halocast {

struct EncodedImage {
    std::vector<std::uint8_t> bytes;  // the whole file; empty on failure
    std::string error;                // empty on success
    bool ok() const { return error.empty(); }
};

struct DecodedImage {
    Image image;        // bottom row first; empty on failure
    std::string error;  // empty on success
    bool ok() const { return error.empty(); }
};

// Decoders refuse images larger than this before allocating anything, so that a
// corrupt or hostile header cannot ask for gigabytes.
inline constexpr int kMaxDecodedSide = 65536;
inline constexpr std::int64_t kMaxDecodedPixels = std::int64_t(1) << 28;  // 16384 x 16384

// Baseline JPG through TurboJPEG with the accurate DCT. quality is clamped to
// 1..100; from 90 up the chroma is kept at full resolution (4:4:4), below it is
// subsampled 4:2:0. RGB8 and RGBA8 are encoded as they are (alpha dropped);
// RGBA16F is sRGB-encoded to 8 bits first. Widths and heights above 65500 fail.
EncodedImage encodeJpg(const Image& image, int quality);

// 8-bit PNG with an sRGB chunk, compressed for speed (zlib's run-length strategy,
// each row's filter chosen by the minimum-sum heuristic). The rows are filtered and
// compressed in strips of about 192 KiB at once on the machine's cores (TBB tasks); the
// file holds one IDAT chunk per strip, all of one zlib stream.
// RGB8 gives an RGB file and RGBA8 an RGBA file, byte for byte; RGBA16F gives an
// RGBA file of its sRGB-encoded values.
EncodedImage encodePng(const Image& image);

// Single-part scan-line OpenEXR, uncompressed, half-float channels R, G, B, A,
// data and display window (0, 0) .. (width − 1, height − 1), increasing y.
// RGBA16F halves are written bit for bit (NaN, infinity and negatives included);
// RGB8 and RGBA8 are sRGB-decoded to linear halves.
EncodedImage encodeExr(const Image& image);

// The lossless compressions an EXR may be written with: none, zlib over blocks of 16
// scan lines (ZIP_COMPRESSION), or the wavelet coder over blocks of 32 (PIZ_COMPRESSION).
// Every EXR reader decodes all three; the samples come back bit for bit.
enum class ExrCompression { None, Zip, Piz };
// "none", "zip", "piz" (as written, lower case); nullopt for any other text.
std::optional<ExrCompression> exrCompressionNamed(std::string_view name);
// As encodeExr(image), with the given compression.
EncodedImage encodeExr(const Image& image, ExrCompression compression);

// PNG of any colour type and bit depth through libspng. A file with an alpha
// channel or a transparency chunk gives RGBA8, any other RGB8. 8-bit files come
// back exactly as stored (no gamma applied, grey expanded, palettes resolved);
// 16-bit samples are reduced to their high byte. A bad CRC is an error.
DecodedImage decodePng(std::span<const std::uint8_t> bytes);

// Baseline or progressive JPG through TurboJPEG, to RGB8 (grey is expanded; CMYK
// is refused). Any warning from the library, such as truncated data, is an error.
DecodedImage decodeJpg(std::span<const std::uint8_t> bytes);

// OpenEXR (scan-line or tiled, any compression; the first part of a multi-part
// file) to RGBA16F. Channels R, G, B and A of any pixel type are read as halves,
// bit for bit when they are halves; a missing A reads as 1 and a missing colour
// channel as 0; a file with none of R, G, B fails. The data window becomes the
// image, whatever its origin.
DecodedImage decodeExr(std::span<const std::uint8_t> bytes);
// Reads the whole file, then decodes it as above; an unreadable file is an error
// naming the system's reason.
DecodedImage decodeExr(const std::filesystem::path& path);

// Scene assets (textures, model images) come from outside and are decoded to 4 bytes a
// pixel: an image of more pixels than this is refused before it is decoded. 16384 x
// 16384 would take 1 GiB decoded (and twice that on the way) from a file of under 1 MB.
inline constexpr std::int64_t kMaxTexturePixels = std::int64_t(1) << 26;  // 8192 x 8192

// Scene-asset textures: PNG, JPG or WebP data (recognised by its signature, not by a
// name), always to RGBA8 (alpha 255 where the file has none). PNG goes through
// stb_image, JPG through TurboJPEG, WebP (lossy or lossless) through libwebp. Lenient, as texture loaders are: a truncated
// or slightly damaged JPG still decodes as far as its data goes. An image of more
// than `maxPixels` pixels (or beyond kMaxDecodedSide) fails with "... exceeds the
// limit ...", read from its header before anything is allocated.
// name labels the data in the error message ("model.gltf image 2"); it may be empty.
DecodedImage decodeImageAuto(std::span<const std::uint8_t> bytes, std::string_view name,
                             std::int64_t maxPixels = kMaxTexturePixels);

// What decodeImageAuto would make of `bytes`, from the header alone: the format by
// signature (None for anything but PNG, JPG and WebP) and, when the header can be read,
// the size in pixels (0 x 0 when it cannot).
struct TextureHeader {
    enum class Format { None, Png, Jpg, Webp } format = Format::None;
    std::int64_t width = 0, height = 0;
};
TextureHeader readTextureHeader(std::span<const std::uint8_t> bytes);

}  // namespace halocast
