// Half conversions against Imath's half, an independent implementation.

#include "platform/image/Half.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <Imath/half.h>
#include <gtest/gtest.h>

namespace halocast {
namespace {

// setBits installs the raw pattern. Handing the integer to Imath's constructor would convert it as
// a number, so 0x3C00 would become 15360 instead of 1.0.
Imath::half imathFromBits(Half bits) {
    Imath::half h;
    h.setBits(bits);
    return h;
}

TEST(Half, ToFloatMatchesImathForEveryPattern) {
    int mismatches = 0;
    // The counter is wider than 16 bits because a 16-bit one would wrap from 65535 to 0 and never
    // end the loop.
    for (std::uint32_t bits = 0; bits < 65536; ++bits) {
        const float expected = float(imathFromBits(Half(bits)));
        const float table = halfToFloat(Half(bits));
        const float computed = halfToFloatBits(Half(bits));
        // Numbers are compared as bit patterns, since == would accept -0 for +0. NaNs need their
        // own branch because their payloads may differ between implementations.
        const bool same = std::isnan(expected)
                              ? std::isnan(table) && std::isnan(computed) &&
                                    std::signbit(table) == std::signbit(expected)
                              : std::bit_cast<std::uint32_t>(table) == std::bit_cast<std::uint32_t>(expected) &&
                                    std::bit_cast<std::uint32_t>(computed) == std::bit_cast<std::uint32_t>(expected);
        // The && steps the counter only on a mismatch, so the total stays complete while just the
        // first five are printed.
        if (!same && ++mismatches <= 5) ADD_FAILURE() << "half 0x" << std::hex << bits << " gives " << table;
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(Half, EveryPatternSurvivesTheTripThroughFloat) {
    int mismatches = 0;
    for (std::uint32_t bits = 0; bits < 65536; ++bits) {
        const Half back = floatToHalf(halfToFloat(Half(bits)));
        // All exponent bits set plus a nonzero mantissa means NaN: 0x7C01 is one, while 0x7C00 is
        // infinity and has to come back unchanged.
        const bool isNan = (bits & 0x7C00u) == 0x7C00u && (bits & 0x3FFu) != 0;
        // A NaN stays a NaN of the same sign (signalling ones come back quiet).
        const bool same = isNan ? (back & 0x7C00u) == 0x7C00u && (back & 0x3FFu) != 0 &&
                                      (back & 0x8000u) == (bits & 0x8000u)
                                : back == bits;
        if (!same && ++mismatches <= 5) ADD_FAILURE() << "half 0x" << std::hex << bits << " came back as 0x" << back;
    }
    EXPECT_EQ(mismatches, 0);
}

// Floats spread over the whole range, every midpoint between neighbouring halves
// (where ties-to-even decides) and the edges of the subnormal and overflow ranges.
std::vector<float> probeFloats() {
    std::vector<float> values;
    // The counter has 64 bits because the last step passes 0xFFFFFFFF and would wrap in 32. The
    // odd stride changes the low mantissa bits as well as the high ones.
    for (std::uint64_t bits = 0; bits <= 0xFFFFFFFFull; bits += 4099)
        values.push_back(std::bit_cast<float>(std::uint32_t(bits)));
    // At the last h, 0x7BFF, hi is already infinity and so is mid. The real overflow midpoint,
    // 65520, is therefore listed by hand below.
    for (std::uint32_t h = 0; h < 0x7C00; ++h) {
        const float lo = halfToFloat(Half(h)), hi = halfToFloat(Half(h + 1));
        const float mid = lo + (hi - lo) / 2;  // exact: a float has 13 more mantissa bits
        values.insert(values.end(), {mid, -mid, std::nextafter(mid, 0.0f), std::nextafter(mid, 1e9f)});
    }
    // 65520 lies halfway between 65504, the largest finite half, and 65536, so the tie goes to
    // infinity while 65519.996 falls back to 65504. Likewise 2^-25 ties down to zero and the next
    // float above it gives 2^-24.
    values.insert(values.end(), {65504.0f, 65519.996f, 65520.0f, 1e9f, std::ldexp(1.0f, -24), std::ldexp(1.0f, -25),
                                 std::nextafter(std::ldexp(1.0f, -25), 1.0f), std::ldexp(1.0f, -14),
                                 std::nextafter(std::ldexp(1.0f, -14), 0.0f), std::numeric_limits<float>::denorm_min(),
                                 std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()});
    return values;
}

TEST(Half, FromFloatRoundsLikeImath) {
    int mismatches = 0;
    for (const float f : probeFloats()) {
        // The bit stride also produces NaNs, whose payloads need not agree with Imath; the next
        // test covers them.
        if (std::isnan(f)) continue;
        const Half expected = Imath::half(f).bits();
        const Half actual = floatToHalf(f);
        if (actual != expected && ++mismatches <= 5)
            ADD_FAILURE() << "float " << f << " (0x" << std::hex << std::bit_cast<std::uint32_t>(f) << ") gave 0x"
                          << actual << ", Imath 0x" << expected;
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(Half, NanStaysQuietNanWithItsSign) {
    for (const std::uint32_t bits : {0x7FC00000u, 0xFFC00000u, 0x7F800001u, 0x7FBFFFFFu}) {
        const Half h = floatToHalf(std::bit_cast<float>(bits));
        // 0x7E00 is the full exponent plus the quiet bit. For 0x7F800001 the only payload bit is
        // lost in narrowing, so without the quiet bit the result would be 0x7C00, infinity.
        EXPECT_EQ(h & 0x7E00u, 0x7E00u) << std::hex << bits;
        EXPECT_EQ(h & 0x8000u, (bits >> 16) & 0x8000u) << std::hex << bits;
    }
}

}  // namespace
}  // namespace halocast
