#include "output/MiniExr.h"

#include "platform/os/Files.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>

namespace halocast::MiniEXR {

namespace {

HalfHelper::Tables buildTables() {
    HalfHelper::Tables t{};
    for (int i = 0; i < 256; ++i) {
        const int e = i - 127;
        std::uint16_t base;
        int shift;
        if (e < -24) {  // too small for a half: zero
            base = 0x0000;
            shift = 24;
        } else if (e < -14) {  // a half subnormal
            base = std::uint16_t(0x0400 >> (-e - 14));
            shift = -e - 1;
        } else if (e <= 15) {  // a half normal
            base = std::uint16_t((e + 15) << 10);
            shift = 13;
        } else if (e < 128) {  // too large: infinity
            base = 0x7C00;
            shift = 24;
        } else {  // infinity and NaN: the mantissa's top bits carry over
            base = 0x7C00;
            shift = 13;
        }
        t.baseTable[i] = base;
        t.baseTable[i | 0x100] = std::uint16_t(base | 0x8000);
        t.shiftTable[i] = std::int8_t(shift);
        t.shiftTable[i | 0x100] = std::int8_t(shift);
    }

    // Half to float: subnormal mantissas normalised, normal ones placed.
    t.mantissaTable[0] = 0;
    for (std::uint32_t i = 1; i < 1024; ++i) {
        std::uint32_t m = i << 13, e = 0;
        while (!(m & 0x00800000u)) {
            e -= 0x00800000u;
            m <<= 1;
        }
        m &= ~0x00800000u;
        e += 0x38800000u;
        t.mantissaTable[i] = m | e;
    }
    for (std::uint32_t i = 1024; i < 2048; ++i) t.mantissaTable[i] = 0x38000000u + ((i - 1024) << 13);
    t.exponentTable[0] = 0;
    for (std::uint32_t i = 1; i < 31; ++i) t.exponentTable[i] = i << 23;
    t.exponentTable[31] = 0x47800000u;
    t.exponentTable[32] = 0x80000000u;
    for (std::uint32_t i = 33; i < 63; ++i) t.exponentTable[i] = 0x80000000u + ((i - 32) << 23);
    t.exponentTable[63] = 0xC7800000u;
    for (std::uint32_t i = 0; i < 64; ++i) t.offsetTable[i] = (i == 0 || i == 32) ? 0 : 1024;
    return t;
}

// The header of a 0 × 0 image; the four window maxima are patched in.
constexpr std::uint8_t kHeader[313] = {
    0x76, 0x2f, 0x31, 0x01, 2, 0, 0, 0,
    'c', 'h', 'a', 'n', 'n', 'e', 'l', 's', 0, 'c', 'h', 'l', 'i', 's', 't', 0, 55, 0, 0, 0,
    'B', 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0,
    'G', 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0,
    'R', 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0,
    0,
    'c', 'o', 'm', 'p', 'r', 'e', 's', 's', 'i', 'o', 'n', 0, 'c', 'o', 'm', 'p', 'r', 'e', 's', 's', 'i', 'o', 'n', 0,
    1, 0, 0, 0, 0,
    'd', 'a', 't', 'a', 'W', 'i', 'n', 'd', 'o', 'w', 0, 'b', 'o', 'x', '2', 'i', 0, 16, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    'd', 'i', 's', 'p', 'l', 'a', 'y', 'W', 'i', 'n', 'd', 'o', 'w', 0, 'b', 'o', 'x', '2', 'i', 0, 16, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    'l', 'i', 'n', 'e', 'O', 'r', 'd', 'e', 'r', 0, 'l', 'i', 'n', 'e', 'O', 'r', 'd', 'e', 'r', 0, 1, 0, 0, 0, 0,
    'p', 'i', 'x', 'e', 'l', 'A', 's', 'p', 'e', 'c', 't', 'R', 'a', 't', 'i', 'o', 0, 'f', 'l', 'o', 'a', 't', 0,
    4, 0, 0, 0, 0, 0, 0x80, 0x3f,
    's', 'c', 'r', 'e', 'e', 'n', 'W', 'i', 'n', 'd', 'o', 'w', 'C', 'e', 'n', 't', 'e', 'r', 0, 'v', '2', 'f', 0,
    8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    's', 'c', 'r', 'e', 'e', 'n', 'W', 'i', 'n', 'd', 'o', 'w', 'W', 'i', 'd', 't', 'h', 0, 'f', 'l', 'o', 'a', 't', 0,
    4, 0, 0, 0, 0, 0, 0x80, 0x3f,
    0};

void put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(v >> (8 * i));
}

// s^2.2 and its half for every value a half can hold. Samples that came from half-float
// textures take at most these 65536 values; for them a lookup gives exactly what the power
// and the conversion give.
struct RaisedHalves {
    std::array<float, 65536> raised;
    std::array<std::uint16_t, 65536> half;
};

const RaisedHalves& raisedHalves() {
    static const RaisedHalves table = [] {
        auto t = std::make_unique<RaisedHalves>();
        for (std::uint32_t h = 0; h < 65536; ++h) {
            t->raised[h] = std::pow(HalfHelper::HalfToSingle(std::uint16_t(h)), 2.2f);
            t->half[h] = HalfHelper::SingleToHalf(t->raised[h]);
        }
        return *t;
    }();
    return table;
}

// Raises `s` to the power 2.2 in place and returns its half, bit-identical to
// SingleToHalf(std::pow(s, 2.2f)).
inline std::uint16_t toHalf(std::uint32_t b, const HalfHelper::Tables& t) {
    return std::uint16_t(t.baseTable[b >> 23] + ((b & 0x007FFFFFu) >> t.shiftTable[b >> 23]));
}

inline std::uint16_t raise(float& s, const RaisedHalves& table, const HalfHelper::Tables& t) {
    std::uint32_t b;
    std::memcpy(&b, &s, 4);
    // Exactly a half: a finite half's exponent range, and no mantissa bit below what the
    // conversion keeps. (Zeros qualify; NaNs and infinities take the power.)
    const std::uint32_t e = (b >> 23) & 0xFF;
    const bool exact = (b & 0x7FFFFFFFu) == 0 ||
                       (e >= 127 - 24 && e <= 127 + 15 && (b & ((1u << t.shiftTable[b >> 23]) - 1)) == 0);
    if (exact) {
        const std::uint16_t h = toHalf(b, t);
        s = table.raised[h];
        return table.half[h];
    }
    s = std::pow(s, 2.2f);
    std::memcpy(&b, &s, 4);
    return toHalf(b, t);
}

}  // namespace

const HalfHelper::Tables& HalfHelper::tables() {
    static const Tables t = buildTables();
    return t;
}

std::uint16_t HalfHelper::SingleToHalf(float single) {
    std::uint32_t b;
    std::memcpy(&b, &single, 4);
    const Tables& t = tables();
    const std::uint32_t i = b >> 23;
    return std::uint16_t(t.baseTable[i] + ((b & 0x007FFFFFu) >> t.shiftTable[i]));
}

float HalfHelper::HalfToSingle(std::uint16_t half) {
    const Tables& t = tables();
    const std::uint32_t b = t.mantissaTable[t.offsetTable[half >> 10] + (half & 0x3FFu)] + t.exponentTable[half >> 10];
    float f;
    std::memcpy(&f, &b, 4);
    return f;
}

std::uint64_t MiniEXR::fileSize(std::uint32_t width, std::uint32_t height) {
    return 313 + std::uint64_t(height) * (6 * std::uint64_t(width) + 16);
}

std::vector<std::uint8_t> MiniEXR::MiniEXRWrite(std::uint32_t width, std::uint32_t height, std::uint32_t channels,
                                                std::span<float> rgbaArray) {
    const std::uint64_t size = fileSize(width, height);
    if (size > std::uint64_t(std::numeric_limits<std::int32_t>::max()))
        throw std::length_error("MiniEXR: a " + std::to_string(width) + "x" + std::to_string(height) +
                                " image is too large for this writer");
    const std::uint64_t pixels = std::uint64_t(width) * height;
    if (pixels > 0 && rgbaArray.size() < (pixels - 1) * channels + 3)
        throw std::out_of_range("MiniEXR: " + std::to_string(rgbaArray.size()) + " samples for a " +
                                std::to_string(width) + "x" + std::to_string(height) + " image of " +
                                std::to_string(channels) + " channels");

    std::vector<std::uint8_t> out(static_cast<std::size_t>(size));
    std::uint8_t* p = out.data();
    std::memcpy(p, kHeader, sizeof kHeader);
    put32(p + 141, width - 1);
    put32(p + 145, height - 1);
    put32(p + 181, width - 1);
    put32(p + 185, height - 1);

    const std::uint32_t blockSize = 6 * width + 8;
    const std::uint32_t firstBlock = 313 + 8 * height;
    for (std::uint32_t y = 0; y < height; ++y) put32(p + 313 + 8 * std::size_t(y), firstBlock + y * blockSize);

    const RaisedHalves& table = raisedHalves();
    const HalfHelper::Tables& t = HalfHelper::tables();
    if (channels < 3) {
        // Pixels share samples: raise every sample once, then lay the lines out.
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, rgbaArray.size()), [&](const auto& range) {
            for (std::size_t i = range.begin(); i != range.end(); ++i) raise(rgbaArray[i], table, t);
        });
        for (std::uint32_t y = 0; y < height; ++y) {
            std::uint8_t* block = p + firstBlock + std::size_t(y) * blockSize;
            put32(block, y);
            put32(block + 4, 6 * width);
            for (std::uint32_t x = 0; x < width; ++x) {
                const float* px = rgbaArray.data() + (std::size_t(y) * width + x) * channels;
                for (int c = 0; c < 3; ++c) {
                    const std::uint16_t h = HalfHelper::SingleToHalf(px[2 - c]);
                    std::uint8_t* at = block + 8 + 2 * (std::size_t(c) * width + x);
                    at[0] = std::uint8_t(h), at[1] = std::uint8_t(h >> 8);
                }
            }
        }
        return out;
    }

    // Lines in parallel: each raises its own samples in place and writes its own block.
    const std::size_t rowSamples = std::size_t(width) * channels;
    tbb::parallel_for(tbb::blocked_range<std::uint32_t>(0, height), [&](const tbb::blocked_range<std::uint32_t>& lines) {
        for (std::uint32_t y = lines.begin(); y != lines.end(); ++y) {
            std::uint8_t* block = p + firstBlock + std::size_t(y) * blockSize;
            put32(block, y);
            put32(block + 4, 6 * width);
            std::uint8_t* b = block + 8;
            std::uint8_t* g = b + 2 * std::size_t(width);
            std::uint8_t* r = g + 2 * std::size_t(width);
            float* row = rgbaArray.data() + std::size_t(y) * rowSamples;
            // The last line may end before its last pixel's channels do (the array need only
            // reach that pixel's B sample).
            const std::size_t available = std::min(rowSamples, rgbaArray.size() - std::size_t(y) * rowSamples);
            for (std::uint32_t x = 0; x < width; ++x) {
                float* px = row + std::size_t(x) * channels;
                const std::uint16_t hr = raise(px[0], table, t);
                const std::uint16_t hg = raise(px[1], table, t);
                const std::uint16_t hb = raise(px[2], table, t);
                for (std::uint32_t c = 3; c < channels && std::size_t(x) * channels + c < available; ++c)
                    raise(px[c], table, t);
                b[2 * x] = std::uint8_t(hb), b[2 * x + 1] = std::uint8_t(hb >> 8);
                g[2 * x] = std::uint8_t(hg), g[2 * x + 1] = std::uint8_t(hg >> 8);
                r[2 * x] = std::uint8_t(hr), r[2 * x + 1] = std::uint8_t(hr >> 8);
            }
        }
    });
    // Samples past the image's, if the array holds more: raised too, as every sample is.
    for (std::size_t i = std::min(rgbaArray.size(), std::size_t(pixels) * channels); i < rgbaArray.size(); ++i)
        rgbaArray[i] = std::pow(rgbaArray[i], 2.2f);
    return out;
}

std::vector<std::uint8_t> MiniEXR::MiniEXRWrite(std::uint32_t width, std::uint32_t height,
                                                std::span<const glm::vec4> colorArray) {
    std::vector<float> rgb(colorArray.size() * 3);
    for (std::size_t i = 0; i < colorArray.size(); ++i) {
        rgb[3 * i] = colorArray[i].r;
        rgb[3 * i + 1] = colorArray[i].g;
        rgb[3 * i + 2] = colorArray[i].b;
    }
    return MiniEXRWrite(width, height, 3, rgb);
}

void MiniEXR::MiniEXRWrite(const std::filesystem::path& filePath, std::uint32_t width, std::uint32_t height,
                           std::uint32_t channels, std::span<float> rgbaArray) {
    writeFileAtomic(filePath, MiniEXRWrite(width, height, channels, rgbaArray));
}

void MiniEXR::MiniEXRWrite(const std::filesystem::path& filePath, std::uint32_t width, std::uint32_t height,
                           std::span<const glm::vec4> colorArray) {
    writeFileAtomic(filePath, MiniEXRWrite(width, height, colorArray));
}

}  // namespace halocast::MiniEXR
