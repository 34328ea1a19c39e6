#include "output/MiniExr.h"

#include "platform/os/Files.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>

namespace halocast::MiniEXR {

// The halves are laid out with memcpy: the file is little-endian, and so must the host be.
static_assert(std::endian::native == std::endian::little);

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

// The header of a 0 × 0 image; the four window maxima are patched in. One line per
// attribute name and type, one per value.
// clang-format off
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
// clang-format on

void put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(v >> (8 * i));
}

// Line y's block of a file of `width`-pixel lines: its header (line number, byte count)
// written, and where its B, G and R halves go.
struct LineBlock {
    std::uint8_t* b;
    std::uint8_t* g;
    std::uint8_t* r;
};
LineBlock startLineBlock(std::uint8_t* file, std::uint32_t firstBlock, std::uint32_t blockSize, std::uint32_t y,
                         std::uint32_t width) {
    std::uint8_t* block = file + firstBlock + std::size_t(y) * blockSize;
    put32(block, y);
    put32(block + 4, 6 * width);
    std::uint8_t* b = block + 8;
    return {b, b + 2 * std::size_t(width), b + 4 * std::size_t(width)};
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

// The half of a float's bits by the table method (SingleToHalf without the table fetch).
inline std::uint16_t toHalf(std::uint32_t b, const HalfHelper::Tables& t) {
    return std::uint16_t(t.baseTable[b >> 23] + ((b & 0x007FFFFFu) >> t.shiftTable[b >> 23]));
}

// s^2.2 for a block of samples, in double precision: x = 2^k·m with m in [√½, √2),
// ln m = 2·atanh((m − 1)/(m + 1)) as a series, then e^(2.2f·ln x) = 2^j·e^r with
// |r| ≤ ln2/2 as a series; relative error below 1e-12. Written without branches so that
// the compiler vectorises it: one clone for x86-64-v3 (AVX2 with FMA, both in the same
// clone; "avx2,fma" would make two clones, each with one of them), SSE2 otherwise.
//
// std::pow(float, float) is not correctly rounded, but its result is the nearest float to
// the exact value except where that value lies within 0.0016 of a float step of a
// rounding midpoint. So where this estimate rounds to a float it is far from any
// midpoint (more than 0.005 of a step), that float is std::pow's result bit for bit;
// the samples near a midpoint (about 1 in 100), and those outside the range where
// both the sample and its result are normal floats (and positive), are flagged in
// `slow` for std::pow itself. The test suite checks every float against std::pow.
// The clone is picked by an ifunc resolver while the program is relocated, before a
// ThreadSanitizer runtime is up, which its instrumented resolver does not survive: such
// builds keep the default code alone.
#if defined(HALOCAST_NO_TARGET_CLONES)
#define HALOCAST_CLONES
#else
#define HALOCAST_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#endif
HALOCAST_CLONES
void raiseEstimate(const float* in, float* out, std::uint8_t* slow, std::size_t n) {
    const double y = double(2.2f);
    const double ln2hi = 0x1.62e42fee00000p-1, ln2lo = 0x1.a39ef35793c76p-33;  // hi·j exact for |j| < 2^20
    const double invLn2 = 0x1.71547652b82fep0;
    for (std::size_t i = 0; i < n; ++i) {
        std::uint32_t b;
        std::memcpy(&b, &in[i], 4);
        // Positive, and x^2.2 a normal float: 2^-57 <= x < 2^58. The sign bit takes a
        // negative sample outside.
        const std::uint32_t e = b >> 23;
        const bool inRange = e >= 127 - 57 && e <= 127 + 57;
        const std::uint32_t mantissa = b & 0x7FFFFFu;
        const bool high = mantissa > 0x3504F3u;  // m >= √2: halve it
        const std::int32_t k = std::int32_t(e) - 127 + (high ? 1 : 0);
        const std::uint32_t mBits = mantissa | (high ? 0x3F000000u : 0x3F800000u);
        float mf;
        std::memcpy(&mf, &mBits, 4);
        const double m = mf;
        const double t = (m - 1.0) / (m + 1.0);
        const double u = t * t;  // <= 0.0295
        double p = 1.0 / 17;
        p = p * u + 1.0 / 15;
        p = p * u + 1.0 / 13;
        p = p * u + 1.0 / 11;
        p = p * u + 1.0 / 9;
        p = p * u + 1.0 / 7;
        p = p * u + 1.0 / 5;
        p = p * u + 1.0 / 3;
        p = p * u + 1.0;
        const double lnM = 2.0 * t * p;
        const double kd = double(k);
        const double z = y * (kd * ln2hi + (kd * ln2lo + lnM));
        // j = round(z / ln2) through the magic number 1.5·2^52, which leaves j in the low bits.
        const double shifted = z * invLn2 + 0x1.8p52;
        const double jd = shifted - 0x1.8p52;
        std::uint64_t jBits;
        std::memcpy(&jBits, &shifted, 8);
        const double r = (z - jd * ln2hi) - jd * ln2lo;
        double q = 1.0 / 39916800.0;  // 1/11!
        q = q * r + 1.0 / 3628800.0;
        q = q * r + 1.0 / 362880.0;
        q = q * r + 1.0 / 40320.0;
        q = q * r + 1.0 / 5040.0;
        q = q * r + 1.0 / 720.0;
        q = q * r + 1.0 / 120.0;
        q = q * r + 1.0 / 24.0;
        q = q * r + 1.0 / 6.0;
        q = q * r + 0.5;
        q = q * r + 1.0;
        q = q * r + 1.0;
        const std::uint64_t scaleBits = (jBits + 1023) << 52;  // 2^j
        double scale;
        std::memcpy(&scale, &scaleBits, 8);
        const double d = q * scale;
        std::uint64_t dBits;
        std::memcpy(&dBits, &d, 8);
        // How far d lies from a float rounding midpoint, in the 29 bits that rounding to
        // float drops (2^29 of them make one float step): 2700000 is 0.005 of a step.
        const std::int64_t fromMidpoint = std::int64_t(dBits & 0x1FFFFFFFu) - 0x10000000;
        const bool nearMidpoint = (fromMidpoint < 0 ? -fromMidpoint : fromMidpoint) < 2700000;
        // Lanes outside the range (their samples go to std::pow) may overflow to infinity
        // here, as IEEE conversion does; a select to avoid it would stop the vectoriser.
        out[i] = float(d);
        slow[i] = !inRange || nearMidpoint;
    }
}

// Whether the sample is a value a half holds exactly: a finite half's exponent range, and
// no mantissa bit below what the conversion keeps. (Zeros qualify; NaNs and infinities
// do not.)
inline bool exactHalf(std::uint32_t b, const HalfHelper::Tables& t) {
    const std::uint32_t e = (b >> 23) & 0xFF;
    return (b & 0x7FFFFFFFu) == 0 || (e >= 127 - 24 && e <= 127 + 15 && (b & ((1u << t.shiftTable[b >> 23]) - 1)) == 0);
}

constexpr std::size_t kBlock = 256;

// Raises samples[0, n) in place (n <= kBlock) and writes each one's half into halves.
void raiseBlock(float* samples, std::uint16_t* halves, std::size_t n, const RaisedHalves& table,
                const HalfHelper::Tables& t) {
    std::uint32_t bits[kBlock];
    std::memcpy(bits, samples, 4 * n);
    bool allHalves = true;
    for (std::size_t i = 0; i < n && allHalves; ++i) allHalves = exactHalf(bits[i], t);
    if (allHalves) {
        // A half-float texture's samples: one lookup each.
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint16_t h = toHalf(bits[i], t);
            samples[i] = table.raised[h];
            halves[i] = table.half[h];
        }
        return;
    }
    float raised[kBlock];
    std::uint8_t slow[kBlock];
    raiseEstimate(samples, raised, slow, n);
    for (std::size_t i = 0; i < n; ++i)
        if (slow[i]) raised[i] = std::pow(samples[i], 2.2f);
    std::memcpy(samples, raised, 4 * n);
    std::memcpy(bits, raised, 4 * n);
    for (std::size_t i = 0; i < n; ++i) halves[i] = toHalf(bits[i], t);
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

void MiniEXR::Raise(std::span<float> samples) {
    const RaisedHalves& table = raisedHalves();
    const HalfHelper::Tables& t = HalfHelper::tables();
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, samples.size(), kBlock), [&](const auto& range) {
        std::uint16_t halves[kBlock];
        for (std::size_t at = range.begin(); at < range.end(); at += kBlock)
            raiseBlock(samples.data() + at, halves, std::min(kBlock, range.end() - at), table, t);
    });
}

std::uint64_t MiniEXR::fileSize(std::uint32_t width, std::uint32_t height) {
    return 313 + std::uint64_t(height) * (6 * std::uint64_t(width) + 16);
}

namespace {

// The written half of every half input: SingleToHalf(std::pow(s, 2.2f)) of the sample s
// that the half stands for.
const std::array<std::uint16_t, 65536>& halfResults(MiniEXR::HalfSamples samples) {
    auto build = [](bool display) {
        auto t = std::make_unique<std::array<std::uint16_t, 65536>>();
        for (std::uint32_t h = 0; h < 65536; ++h) {
            float s = HalfHelper::HalfToSingle(std::uint16_t(h));
            if (display) s = std::pow(std::max(s, 0.0f), 1.0f / 2.2f);
            (*t)[h] = HalfHelper::SingleToHalf(std::pow(s, 2.2f));
        }
        return *t;
    };
    static const std::array<std::uint16_t, 65536> linear = build(false);
    static const std::array<std::uint16_t, 65536> display = build(true);
    return samples == MiniEXR::HalfSamples::Display ? display : linear;
}

// A file's bytes, not zero-filled: every byte is written once, and in parallel (the page
// faults of first touch too).
struct FileBuffer {
    std::unique_ptr<std::uint8_t[]> data;
    std::size_t size = 0;
    std::span<const std::uint8_t> bytes() const { return {data.get(), size}; }
    std::vector<std::uint8_t> vector() const { return {data.get(), data.get() + size}; }
};

// The file's header and offset table; the line blocks are the caller's.
FileBuffer frame(std::uint32_t width, std::uint32_t height) {
    const std::uint64_t size = MiniEXR::fileSize(width, height);
    if (size > std::uint64_t(std::numeric_limits<std::int32_t>::max()))
        throw std::length_error("MiniEXR: a " + std::to_string(width) + "x" + std::to_string(height) +
                                " image is too large for this writer");
    FileBuffer out{std::make_unique_for_overwrite<std::uint8_t[]>(std::size_t(size)), std::size_t(size)};
    std::uint8_t* p = out.data.get();
    std::memcpy(p, kHeader, sizeof kHeader);
    put32(p + 141, width - 1);
    put32(p + 145, height - 1);
    put32(p + 181, width - 1);
    put32(p + 185, height - 1);
    const std::uint32_t blockSize = 6 * width + 8;
    const std::uint32_t firstBlock = 313 + 8 * height;
    // 64-bit entries: the offset in 32 bits, then four zero bytes.
    for (std::uint32_t y = 0; y < height; ++y) {
        put32(p + 313 + 8 * std::size_t(y), firstBlock + y * blockSize);
        put32(p + 317 + 8 * std::size_t(y), 0);
    }
    return out;
}

FileBuffer buildFloats(std::uint32_t width, std::uint32_t height, std::uint32_t channels, std::span<float> rgbaArray) {
    const std::uint64_t pixels = std::uint64_t(width) * height;
    if (MiniEXR::fileSize(width, height) <= std::uint64_t(std::numeric_limits<std::int32_t>::max()) && pixels > 0 &&
        rgbaArray.size() < (pixels - 1) * channels + 3)
        throw std::out_of_range("MiniEXR: " + std::to_string(rgbaArray.size()) + " samples for a " +
                                std::to_string(width) + "x" + std::to_string(height) + " image of " +
                                std::to_string(channels) + " channels");
    FileBuffer out = frame(width, height);
    std::uint8_t* p = out.data.get();
    const std::uint32_t blockSize = 6 * width + 8;
    const std::uint32_t firstBlock = 313 + 8 * height;

    const RaisedHalves& table = raisedHalves();
    const HalfHelper::Tables& t = HalfHelper::tables();
    if (channels < 3) {
        // Pixels share samples: raise every sample once, then lay the lines out.
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, rgbaArray.size(), kBlock), [&](const auto& range) {
            std::uint16_t halves[kBlock];
            for (std::size_t at = range.begin(); at < range.end(); at += kBlock)
                raiseBlock(rgbaArray.data() + at, halves, std::min(kBlock, range.end() - at), table, t);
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

    // Lines in parallel: each raises its own samples in place, block by block, and writes
    // its own line block.
    const std::size_t rowSamples = std::size_t(width) * channels;
    tbb::parallel_for(tbb::blocked_range<std::uint32_t>(0, height),
                      [&](const tbb::blocked_range<std::uint32_t>& lines) {
                          std::vector<std::uint16_t> halves(rowSamples);
                          for (std::uint32_t y = lines.begin(); y != lines.end(); ++y) {
                              const auto [b, g, r] = startLineBlock(p, firstBlock, blockSize, y, width);
                              float* row = rgbaArray.data() + std::size_t(y) * rowSamples;
                              // The last line may end before its last pixel's channels do (the array need only
                              // reach that pixel's B sample).
                              const std::size_t available = std::min(rowSamples,
                                                                     rgbaArray.size() - std::size_t(y) * rowSamples);
                              for (std::size_t at = 0; at < available; at += kBlock)
                                  raiseBlock(row + at, halves.data() + at, std::min(kBlock, available - at), table, t);
                              for (std::uint32_t x = 0; x < width; ++x) {
                                  const std::uint16_t* px = halves.data() + std::size_t(x) * channels;
                                  std::memcpy(r + 2 * x, &px[0], 2);  // little-endian host: the file's order
                                  std::memcpy(g + 2 * x, &px[1], 2);
                                  std::memcpy(b + 2 * x, &px[2], 2);
                              }
                          }
                      });
    // Samples past the image's, if the array holds more: raised too, as every sample is.
    for (std::size_t i = std::min(rgbaArray.size(), std::size_t(pixels) * channels); i < rgbaArray.size(); ++i)
        rgbaArray[i] = std::pow(rgbaArray[i], 2.2f);
    return out;
}

FileBuffer buildHalves(std::uint32_t width, std::uint32_t height, std::uint32_t channels,
                       std::span<const std::uint8_t> halfBytes, MiniEXR::HalfSamples samples) {
    const std::uint64_t pixels = std::uint64_t(width) * height;
    if (MiniEXR::fileSize(width, height) <= std::uint64_t(std::numeric_limits<std::int32_t>::max()) && pixels > 0 &&
        halfBytes.size() / 2 < (pixels - 1) * channels + 3)
        throw std::out_of_range("MiniEXR: " + std::to_string(halfBytes.size() / 2) + " half samples for a " +
                                std::to_string(width) + "x" + std::to_string(height) + " image of " +
                                std::to_string(channels) + " channels");
    FileBuffer out = frame(width, height);
    const std::array<std::uint16_t, 65536>& result = halfResults(samples);
    const std::uint32_t blockSize = 6 * width + 8;
    const std::uint32_t firstBlock = 313 + 8 * height;
    std::uint8_t* p = out.data.get();
    const std::uint8_t* in = halfBytes.data();
    const std::size_t stride = 2 * std::size_t(channels);
    tbb::parallel_for(tbb::blocked_range<std::uint32_t>(0, height),
                      [&](const tbb::blocked_range<std::uint32_t>& lines) {
                          for (std::uint32_t y = lines.begin(); y != lines.end(); ++y) {
                              const auto [b, g, r] = startLineBlock(p, firstBlock, blockSize, y, width);
                              const std::uint8_t* row = in + std::size_t(y) * width * stride;
                              for (std::uint32_t x = 0; x < width; ++x) {
                                  const std::uint8_t* px = row + x * stride;
                                  const std::uint16_t hr = result[std::uint16_t(px[0] | px[1] << 8)];
                                  const std::uint16_t hg = result[std::uint16_t(px[2] | px[3] << 8)];
                                  const std::uint16_t hb = result[std::uint16_t(px[4] | px[5] << 8)];
                                  std::memcpy(r + 2 * x, &hr, 2);  // little-endian host: the file's order
                                  std::memcpy(g + 2 * x, &hg, 2);
                                  std::memcpy(b + 2 * x, &hb, 2);
                              }
                          }
                      });
    return out;
}

}  // namespace

std::vector<std::uint8_t> MiniEXR::MiniEXRWrite(std::uint32_t width, std::uint32_t height, std::uint32_t channels,
                                                std::span<float> rgbaArray) {
    return buildFloats(width, height, channels, rgbaArray).vector();
}

void MiniEXR::MiniEXRWrite(const std::filesystem::path& filePath, std::uint32_t width, std::uint32_t height,
                           std::uint32_t channels, std::span<float> rgbaArray) {
    writeFileAtomic(filePath, buildFloats(width, height, channels, rgbaArray).bytes());
}

std::vector<std::uint8_t> MiniEXR::MiniEXRWriteHalves(std::uint32_t width, std::uint32_t height, std::uint32_t channels,
                                                      std::span<const std::uint8_t> halfBytes, HalfSamples samples) {
    return buildHalves(width, height, channels, halfBytes, samples).vector();
}

void MiniEXR::MiniEXRWriteHalves(const std::filesystem::path& filePath, std::uint32_t width, std::uint32_t height,
                                 std::uint32_t channels, std::span<const std::uint8_t> halfBytes, HalfSamples samples) {
    writeFileAtomic(filePath, buildHalves(width, height, channels, halfBytes, samples).bytes());
}

namespace {

std::vector<float> rgbOf(std::span<const glm::vec4> colorArray) {
    std::vector<float> rgb(colorArray.size() * 3);
    for (std::size_t i = 0; i < colorArray.size(); ++i) {
        rgb[3 * i] = colorArray[i].r;
        rgb[3 * i + 1] = colorArray[i].g;
        rgb[3 * i + 2] = colorArray[i].b;
    }
    return rgb;
}

}  // namespace

void MiniEXR::MiniEXRWrite(const std::filesystem::path& filePath, std::uint32_t width, std::uint32_t height,
                           std::span<const glm::vec4> colorArray) {
    std::vector<float> rgb = rgbOf(colorArray);
    writeFileAtomic(filePath, buildFloats(width, height, 3, rgb).bytes());
}

std::vector<std::uint8_t> MiniEXR::MiniEXRWrite(std::uint32_t width, std::uint32_t height,
                                                std::span<const glm::vec4> colorArray) {
    std::vector<float> rgb = rgbOf(colorArray);
    return buildFloats(width, height, 3, rgb).vector();
}

}  // namespace halocast::MiniEXR
