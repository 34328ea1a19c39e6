/*
 * Gives tests a shared headless GPU context and ways to look at what they drew. A rendered target
 * is copied into an Image, whose pixels are then read as 0..255 values, averaged to a brightness
 * or written out as a PNG. All of these go through one channel reader, so half-float and 8-bit
 * images compare alike. Row 0 of an Image is the bottom one, and the PNG writer turns the order
 * round. Shader sources can come from memory, ahead of the resource folder.
 */
#include "GpuTestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include <glm/gtc/packing.hpp>

#include "platform/gpu/Renderer.h"
#include "platform/gpu/Texture2D.h"

namespace halocast::test {

// Created on the first call and kept until the program ends. A test may have made another context
// current, so each call switches back if needed.
GpuContext& gpu() {
    static std::unique_ptr<GpuContext> context = GpuContext::headless();
    if (GpuContext::current() != context.get()) context->makeCurrent();
    return *context;
}

namespace {

// Table-driven CRC-32 as PNG uses it. Inverting on entry and exit lets a previous result be passed
// in to continue a sum; no bytes at all give 0.
std::uint32_t crc32(const std::uint8_t* data, std::size_t n, std::uint32_t crc = 0) {
    static std::uint32_t table[256];
    static bool ready = false;
    if (!ready) {
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[i] = c;
        }
        ready = true;
    }
    crc = ~crc;
    for (std::size_t i = 0; i < n; ++i) crc = table[(crc ^ data[i]) & 0xff] ^ (crc >> 8);
    return ~crc;
}

// Most significant byte first, as PNG and the zlib checksum need: 0x01020304 becomes 01 02 03 04.
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(std::uint8_t(v >> s));
}

// The length counts the body alone, while the checksum covers type and body, hence the joined
// copy. The type must have four characters.
void chunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& body) {
    put32(out, std::uint32_t(body.size()));
    std::vector<std::uint8_t> typed(type, type + 4);
    typed.insert(typed.end(), body.begin(), body.end());
    out.insert(out.end(), typed.begin(), typed.end());
    put32(out, crc32(typed.data(), typed.size()));
}

}  // namespace

std::string writePng(const Image& image, const std::string& name) {
    const int w = image.width, h = image.height;
    // Filter byte + RGBA per row, top row first.
    std::vector<std::uint8_t> raw;
    raw.reserve(std::size_t(h) * (std::size_t(w) * 4 + 1));
    for (int y = h - 1; y >= 0; --y) {
        raw.push_back(0);
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c) raw.push_back(std::uint8_t(channel(image, x, y, c)));
    }
    // zlib stream of stored (uncompressed) deflate blocks.
    std::vector<std::uint8_t> z = {0x78, 0x01};
    // Adler-32 over the uncompressed bytes, required at the end of a zlib stream.
    std::uint32_t a = 1, b = 0;
    for (std::uint8_t v : raw) {
        a = (a + v) % 65521;
        b = (b + a) % 65521;
    }
    // A stored block holds at most 65535 bytes: 256 x 256 pixels make 262400 bytes, so four full
    // blocks and one of 260. The test for position 0 lets empty data still produce its final
    // block.
    for (std::size_t pos = 0; pos < raw.size() || pos == 0;) {
        const std::size_t n = std::min<std::size_t>(65535, raw.size() - pos);
        const bool last = pos + n == raw.size();
        z.push_back(last ? 1 : 0);
        z.push_back(std::uint8_t(n));
        z.push_back(std::uint8_t(n >> 8));
        // The length is repeated inverted, low byte first, unlike the big-endian PNG fields.
        z.push_back(std::uint8_t(~n));
        z.push_back(std::uint8_t(~n >> 8));
        z.insert(z.end(), raw.begin() + std::ptrdiff_t(pos), raw.begin() + std::ptrdiff_t(pos + n));
        pos += n;
        if (last) break;
    }
    put32(z, (b << 16) | a);

    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::vector<std::uint8_t> ihdr;
    put32(ihdr, std::uint32_t(w));
    put32(ihdr, std::uint32_t(h));
    // Eight bits per channel, colour type RGBA, then the standard compression and filter methods
    // and no interlacing.
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
    chunk(png, "IHDR", ihdr);
    chunk(png, "IDAT", z);
    chunk(png, "IEND", {});

    const char* dir = std::getenv("HALOCAST_TEST_PNG_DIR");
    const std::filesystem::path folder = dir ? std::filesystem::path(dir) : std::filesystem::temp_directory_path();
    const std::string path = (folder / (name + ".png")).string();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    return path;
}

// The texture takes the target's size and format, so the pixels need no conversion.
Image readBack(RenderTexture& target) {
    Texture2D texture(target.width(), target.height(), target.pixelFormat());
    texture.readPixels(target, {0, 0, target.width(), target.height()}, 0, 0);
    return texture.image();
}

ShaderLoader shaderLoader(std::map<std::string, std::string> memoryFiles) {
    ShaderLoader files = ShaderLibrary::directoryLoader(std::filesystem::path(HALOCAST_SOURCE_DIR) / "resources" /
                                                        "shaders");
    // The loader owns copies of the map and the folder loader, so it may outlive this call.
    return [files, memory = std::move(memoryFiles)](const std::string& name) {
        auto it = memory.find(name);
        // Memory wins over a file of the same name. A name without a dot, such as sky, is reported
        // as memory/sky.glsl.
        if (it != memory.end())
            return ShaderSource{it->second, "memory/" + name + (name.find('.') == std::string::npos ? ".glsl" : "")};
        return files(name);
    };
}

void clearToBlack(Renderer& renderer, RenderTexture& target) {
    RenderView view;
    view.target = &target;
    view.clear = ClearMode::SolidColor;
    view.background = {0, 0, 0, 1};
    // Nothing is passed to draw, so the clear is all that happens.
    renderer.renderView(view, {}, {}, nullptr);
}

int channel(const Image& image, int x, int y, int c) {
    const std::uint8_t* p = image.row(y) + std::size_t(x) * std::size_t(bytesPerPixel(image.format));
    switch (image.format) {
        // A missing alpha reads as opaque.
        case PixelFormat::RGB8: return c < 3 ? p[c] : 255;
        case PixelFormat::RGBA8: return p[c];
        case PixelFormat::RGBA16F: {
            std::uint16_t hv;
            std::memcpy(&hv, p + 2 * c, 2);
            // Values above 1 read as 255. Colour is then sRGB-encoded but alpha stays linear: 0.5
            // gives 188 as colour and 128 as alpha.
            float v = std::clamp(glm::unpackHalf1x16(hv), 0.f, 1.f);
            if (c < 3) v = v <= 0.0031308f ? v * 12.92f : 1.055f * std::pow(v, 1 / 2.4f) - 0.055f;
            return int(v * 255 + 0.5f);
        }
    }
    return 0;
}

// Unweighted mean of red, green and blue, ignoring alpha: pure red gives 85.
double brightness(const Image& image, int x, int y) {
    return (channel(image, x, y, 0) + channel(image, x, y, 1) + channel(image, x, y, 2)) / 3.0;
}

}  // namespace halocast::test
