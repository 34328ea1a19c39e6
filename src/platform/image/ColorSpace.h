#pragma once
// The sRGB transfer curve (IEC 61966-2-1) between linear light and encoded values,
// and the 8-bit conversions the readback and the image files use.
//
// Float curves work on [0, 1] and extend naturally outside it (no clamping); the
// 8-bit encoders clamp to [0, 1] first, map NaN to 0 and round to nearest. Colour
// channels go through the curve, alpha never does: alpha is linear coverage in
// every format. All functions are pure (tables built at compile time): callable
// from any thread, before main as well.

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "platform/image/Half.h"

namespace halocast {

// Encoded value of a linear one: 12.92·x below 0.0031308, 1.055·x^(1/2.4) − 0.055 above.
constexpr double linearToSrgb(double linear) {
    return linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
}
// Linear value of an encoded one: x/12.92 below 0.04045, ((x + 0.055)/1.055)^2.4 above.
constexpr double srgbToLinear(double encoded) {
    return encoded <= 0.04045 ? encoded / 12.92 : std::pow((encoded + 0.055) / 1.055, 2.4);
}
inline float linearToSrgb(float linear) { return float(linearToSrgb(double(linear))); }
inline float srgbToLinear(float encoded) { return float(srgbToLinear(double(encoded))); }

// A value in [0, 1] to 0..255, rounded to nearest; NaN and below 0 give 0, above 1 gives 255.
constexpr std::uint8_t unitToByte(double v) {
    if (!(v > 0.0)) return 0;
    if (v >= 1.0) return 255;
    return std::uint8_t(v * 255.0 + 0.5);
}

// Linear colour channel to its 8-bit sRGB code.
constexpr std::uint8_t linearToSrgb8(double linear) {
    if (!(linear > 0.0)) return 0;
    if (linear >= 1.0) return 255;
    return unitToByte(linearToSrgb(linear));
}

namespace detail {
extern const std::array<float, 256> srgb8ToLinearTable;
extern const std::array<Half, 256> srgb8ToLinearHalfTable;
extern const std::array<Half, 256> byteToHalfTable;
extern const std::array<std::uint8_t, 65536> halfToSrgb8Table;
extern const std::array<std::uint8_t, 65536> halfToByteTable;
}  // namespace detail

// 8-bit sRGB code to linear value (exact table of srgbToLinear(code / 255)).
inline float srgb8ToLinear(std::uint8_t code) { return detail::srgb8ToLinearTable[code]; }
// 8-bit sRGB code to the nearest half of its linear value.
inline Half srgb8ToLinearHalf(std::uint8_t code) { return detail::srgb8ToLinearHalfTable[code]; }
// 8-bit linear value (alpha) to the nearest half of code / 255.
inline Half byteToHalf(std::uint8_t code) { return detail::byteToHalfTable[code]; }
// Half linear colour channel to 8-bit sRGB: linearToSrgb8(halfToFloat(h)) by table.
inline std::uint8_t halfToSrgb8(Half h) { return detail::halfToSrgb8Table[h]; }
// Half linear value (alpha) to 8 bits: unitToByte(halfToFloat(h)) by table.
inline std::uint8_t halfToByte(Half h) { return detail::halfToByteTable[h]; }

// Row conversions between linear RGBA halves (4 per pixel, host byte order, any
// alignment) and 8-bit sRGB pixels with 3 (RGB) or 4 (RGBA) channels.
// To 8 bits: colour is sRGB-encoded and clamped, alpha is clamped, and with 3
// channels alpha is dropped. To halves: colour is sRGB-decoded, alpha converted
// linearly, and a 3-channel source gets alpha 1. Source and destination must not
// overlap; channels other than 3 or 4 is a precondition failure (asserted).
void linearHalfToSrgb8(const void* rgbaHalf, std::uint8_t* dst, int dstChannels, std::size_t pixelCount);
void srgb8ToLinearHalf(const std::uint8_t* src, int srcChannels, void* rgbaHalf, std::size_t pixelCount);

}  // namespace halocast
