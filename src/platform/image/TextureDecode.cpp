// Scene-asset textures. PNG goes through the packaged stb_image library (its
// implementation lives in libstb; this file only includes the declarations). JPG
// goes through TurboJPEG in its lenient form instead: the packaged stb_image is
// built with assertions on, and its JPG decoder aborts the process on some
// damaged files. WebP goes through libwebp.

#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <vector>

#include <fmt/format.h>
#include <stb/stb_image.h>
#include <webp/decode.h>

#include "platform/image/CodecSupport.h"
#include "platform/image/ImageCodec.h"

namespace halocast {

namespace {

struct StbDeleter {
    void operator()(stbi_uc* pixels) const { stbi_image_free(pixels); }
};

bool isPng(std::span<const std::uint8_t> b) {
    static constexpr std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return b.size() >= 8 && std::memcmp(b.data(), signature, 8) == 0;
}
bool isJpg(std::span<const std::uint8_t> b) { return b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF; }
// A RIFF container of the WEBP form.
bool isWebp(std::span<const std::uint8_t> b) {
    return b.size() >= 12 && std::memcmp(b.data(), "RIFF", 4) == 0 && std::memcmp(b.data() + 8, "WEBP", 4) == 0;
}

std::int64_t bigEndian32(std::span<const std::uint8_t> b, std::size_t at) {
    return std::int64_t(b[at]) << 24 | std::int64_t(b[at + 1]) << 16 | std::int64_t(b[at + 2]) << 8 |
           std::int64_t(b[at + 3]);
}

// The size a PNG's IHDR chunk declares, when the chunk is where PNG puts it.
bool pngSize(std::span<const std::uint8_t> b, std::int64_t& width, std::int64_t& height) {
    if (b.size() < 24 || std::memcmp(b.data() + 12, "IHDR", 4) != 0) return false;
    width = bigEndian32(b, 16);
    height = bigEndian32(b, 20);
    return true;
}

DecodedImage decodeChecked(std::span<const std::uint8_t> bytes, const std::string& prefix, std::int64_t maxPixels) {
    auto failure = [&](std::string reason) { return DecodedImage{{}, prefix + std::move(reason)}; };
    if (bytes.empty()) return failure("no data");
    const bool png = isPng(bytes), webp = isWebp(bytes);
    if (!png && !webp && !isJpg(bytes)) return failure("neither PNG, JPG nor WebP data (unknown signature)");
    if (bytes.size() > std::size_t(std::numeric_limits<int>::max())) return failure("the data is larger than 2 GB");
    // The size from the header, before anything is allocated. (stb_image refuses PNGs
    // above 1 GB with only "unknown image type", so an oversized one is reported here.)
    const TextureHeader header = readTextureHeader(bytes);
    if (header.width != 0 || header.height != 0) {
        if (auto problem = codec::decodedSizeProblem(header.width, header.height); !problem.empty())
            return failure(problem);
        if (header.width * header.height > maxPixels)  // both at most kMaxDecodedSide: no overflow
            return failure(fmt::format("the image size {}x{} exceeds the limit for textures ({} pixels in all)",
                                       header.width, header.height, maxPixels));
    }
    if (webp) {
        if (header.width == 0 && header.height == 0) return failure("unreadable WebP header");
        const int width = int(header.width), height = int(header.height);
        DecodedImage result{Image(width, height, PixelFormat::RGBA8), {}};
        const std::size_t stride = result.image.stride();
        std::vector<std::uint8_t> topFirst(stride * std::size_t(height));
        if (!WebPDecodeRGBAInto(bytes.data(), bytes.size(), topFirst.data(), topFirst.size(), int(stride)))
            return failure("cannot decode the WebP data");
        for (int y = 0; y < height; ++y)
            std::memcpy(result.image.row(height - 1 - y), topFirst.data() + std::size_t(y) * stride, stride);
        return result;
    }
    if (!png) {
        DecodedImage result;
        if (auto problem = codec::decodeJpgInto(bytes, PixelFormat::RGBA8, true, result.image); !problem.empty())
            return failure(problem);
        return result;
    }
    const auto size = int(bytes.size());

    int width = 0, height = 0, channels = 0;
    if (!stbi_info_from_memory(bytes.data(), size, &width, &height, &channels))
        return failure(fmt::format("unreadable PNG header ({})", stbi_failure_reason()));
    if (auto problem = codec::decodedSizeProblem(width, height); !problem.empty()) return failure(problem);
    if (std::int64_t(width) * height > maxPixels)
        return failure(fmt::format("the image size {}x{} exceeds the limit for textures ({} pixels in all)", width,
                                   height, maxPixels));

    std::unique_ptr<stbi_uc, StbDeleter> pixels(
        stbi_load_from_memory(bytes.data(), size, &width, &height, &channels, 4));
    if (!pixels) return failure(fmt::format("cannot decode the PNG data ({})", stbi_failure_reason()));
    DecodedImage result{Image(width, height, PixelFormat::RGBA8), {}};
    // stb_image returns the file's rows top first; the Image wants them bottom first.
    const std::size_t stride = result.image.stride();
    for (int y = 0; y < height; ++y)
        std::memcpy(result.image.row(height - 1 - y), pixels.get() + std::size_t(y) * stride, stride);
    return result;
}

}  // namespace

TextureHeader readTextureHeader(std::span<const std::uint8_t> bytes) {
    TextureHeader header;
    if (isPng(bytes)) {
        header.format = TextureHeader::Format::Png;
        if (!pngSize(bytes, header.width, header.height)) header.width = header.height = 0;
    } else if (isJpg(bytes)) {
        header.format = TextureHeader::Format::Jpg;
        if (!codec::jpgSize(bytes, header.width, header.height)) header.width = header.height = 0;
    } else if (isWebp(bytes)) {
        header.format = TextureHeader::Format::Webp;
        int width = 0, height = 0;
        if (WebPGetInfo(bytes.data(), bytes.size(), &width, &height)) header.width = width, header.height = height;
    }
    return header;
}

DecodedImage decodeImageAuto(std::span<const std::uint8_t> bytes, std::string_view name, std::int64_t maxPixels) {
    const std::string prefix = name.empty() ? std::string("texture decode: ")
                                            : fmt::format("texture decode of {}: ", name);
    try {
        return decodeChecked(bytes, prefix, maxPixels);
    } catch (const std::exception& e) {
        return {{}, prefix + e.what()};
    }
}

}  // namespace halocast
