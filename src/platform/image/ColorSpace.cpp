/*
 * Holds the lookup tables behind the 8-bit and half-float colour conversions, and the loops that
 * convert runs of pixels with them. The tables are filled from the curve functions of the header,
 * so a table entry and a direct calculation agree. Pixels are read and written without gaps, so an
 * image with padded rows has to be converted row by row.
 */
#include "platform/image/ColorSpace.h"

#include <cassert>
#include <cstring>

// The tables are constant-initialised: g++ evaluates std::pow in constant
// expressions, so no table depends on the order of dynamic initialisation. clang
// cannot (it builds only the fuzz targets, which use no table before main): there they
// are initialised dynamically.
#if defined(__clang__)
#define HALOCAST_TABLE
#else
// constinit turns a table that cannot be computed at compile time into a build error.
#define HALOCAST_TABLE constinit
#endif

namespace halocast::detail {

namespace {

template <typename T, std::size_t N, typename F>
constexpr std::array<T, N> buildTable(F f) {
    std::array<T, N> table{};
    for (std::size_t i = 0; i < N; ++i) table[i] = f(i);
    return table;
}

}  // namespace

HALOCAST_TABLE const std::array<float, 256> srgb8ToLinearTable = buildTable<float, 256>(
    [](std::size_t code) { return float(srgbToLinear(double(code) / 255.0)); });

HALOCAST_TABLE const std::array<Half, 256> srgb8ToLinearHalfTable = buildTable<Half, 256>(
    [](std::size_t code) { return floatToHalf(float(srgbToLinear(double(code) / 255.0))); });

HALOCAST_TABLE const std::array<Half, 256> byteToHalfTable = buildTable<Half, 256>(
    [](std::size_t code) { return floatToHalf(float(double(code) / 255.0)); });

// Indexed by the half's 16 bits, so negatives, infinities and NaN have entries too: 0x3C00 (1.0)
// gives 255, 0xBC00 (-1.0) gives 0 and 0x3800 (0.5) gives 188.
HALOCAST_TABLE const std::array<std::uint8_t, 65536> halfToSrgb8Table = buildTable<std::uint8_t, 65536>(
    [](std::size_t h) { return linearToSrgb8(double(halfToFloatBits(Half(h)))); });

// No curve here, so 0x3800 (0.5) gives 127.5 + 0.5 = 128.
HALOCAST_TABLE const std::array<std::uint8_t, 65536> halfToByteTable = buildTable<std::uint8_t, 65536>(
    [](std::size_t h) { return unitToByte(double(halfToFloatBits(Half(h)))); });

}  // namespace halocast::detail

namespace halocast {

void linearHalfToSrgb8(const void* rgbaHalf, std::uint8_t* dst, int dstChannels, std::size_t pixelCount) {
    assert((dstChannels == 3 || dstChannels == 4) && "linearHalfToSrgb8: dstChannels must be 3 or 4");
    const auto* src = static_cast<const unsigned char*>(rgbaHalf);
    for (std::size_t i = 0; i < pixelCount; ++i, src += 8, dst += dstChannels) {
        Half px[4];
        // Copied rather than cast, since the source may not be aligned for Half.
        std::memcpy(px, src, sizeof px);
        dst[0] = halfToSrgb8(px[0]);
        dst[1] = halfToSrgb8(px[1]);
        dst[2] = halfToSrgb8(px[2]);
        if (dstChannels == 4) dst[3] = halfToByte(px[3]);
    }
}

void srgb8ToLinearHalf(const std::uint8_t* src, int srcChannels, void* rgbaHalf, std::size_t pixelCount) {
    assert((srcChannels == 3 || srcChannels == 4) && "srgb8ToLinearHalf: srcChannels must be 3 or 4");
    auto* dst = static_cast<unsigned char*>(rgbaHalf);
    for (std::size_t i = 0; i < pixelCount; ++i, src += srcChannels, dst += 8) {
        // The one-argument calls pick the table lookup overload, not this function.
        const Half px[4] = {
            srgb8ToLinearHalf(src[0]),
            srgb8ToLinearHalf(src[1]),
            srgb8ToLinearHalf(src[2]),
            srcChannels == 4 ? byteToHalf(src[3]) : kHalfOne,
        };
        std::memcpy(dst, px, sizeof px);
    }
}

}  // namespace halocast
