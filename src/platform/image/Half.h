#pragma once
// IEEE 754 binary16 ("half") values stored as their 16 bits, and their exact
// conversion to and from float.
//
// floatToHalf rounds to nearest, ties to even, as the GPU and OpenEXR do: values
// from 65520 up become infinity, values at or below 2^-25 in magnitude become
// (signed) zero, and a NaN stays a quiet NaN with its sign and upper payload bits.
// halfToFloat is exact for every pattern (the float keeps a NaN's payload).
//
// Both are pure functions with no state: callable from any thread. halfToFloat
// reads a 64K-entry table built at compile time; halfToFloatBits is the same
// conversion computed bit by bit, for constant expressions.

#include <array>
#include <bit>
#include <cstdint>

namespace halocast {

using Half = std::uint16_t;

constexpr float halfToFloatBits(Half h) {
    const std::uint32_t sign = std::uint32_t(h & 0x8000u) << 16;
    const std::uint32_t exponent = (h >> 10) & 0x1Fu;
    std::uint32_t mantissa = h & 0x3FFu;
    std::uint32_t bits = 0;
    if (exponent == 0x1F) {
        bits = sign | 0x7F800000u | (mantissa << 13);  // infinity or NaN
    } else if (exponent != 0) {
        bits = sign | ((exponent + 112u) << 23) | (mantissa << 13);
    } else if (mantissa == 0) {
        bits = sign;  // signed zero
    } else {
        // Subnormal half: normalise the mantissa into a normal float.
        std::uint32_t e = 113;
        while ((mantissa & 0x400u) == 0) {
            mantissa <<= 1;
            --e;
        }
        bits = sign | (e << 23) | ((mantissa & 0x3FFu) << 13);
    }
    return std::bit_cast<float>(bits);
}

constexpr Half floatToHalf(float value) {
    std::uint32_t x = std::bit_cast<std::uint32_t>(value);
    const auto sign = Half((x >> 16) & 0x8000u);
    x &= 0x7FFFFFFFu;
    if (x >= 0x7F800000u) {  // infinity or NaN; a NaN is kept quiet
        return x == 0x7F800000u ? Half(sign | 0x7C00u) : Half(sign | 0x7E00u | ((x >> 13) & 0x3FFu));
    }
    if (x >= 0x477FF000u) return Half(sign | 0x7C00u);  // 65520 and up round to infinity
    if (x >= 0x38800000u) {                             // normal half range
        std::uint32_t h = (x - 0x38000000u) >> 13;
        const std::uint32_t rest = x & 0x1FFFu;
        if (rest > 0x1000u || (rest == 0x1000u && (h & 1u))) ++h;
        return Half(sign | h);
    }
    if (x <= 0x33000000u) return sign;  // 2^-25 and below: zero (the tie goes to even)
    // Subnormal half: the value in units of 2^-24, rounded to nearest even.
    const std::uint32_t mantissa = (x & 0x7FFFFFu) | 0x800000u;
    const std::uint32_t shift = 126u - (x >> 23);  // 14 ... 24
    std::uint32_t h = mantissa >> shift;
    const std::uint32_t rest = mantissa & ((1u << shift) - 1u);
    const std::uint32_t halfway = 1u << (shift - 1u);
    if (rest > halfway || (rest == halfway && (h & 1u))) ++h;
    return Half(sign | h);
}

namespace detail {
extern const std::array<float, 65536> halfToFloatTable;
}

inline float halfToFloat(Half h) { return detail::halfToFloatTable[h]; }

constexpr Half kHalfOne = 0x3C00;

}  // namespace halocast
