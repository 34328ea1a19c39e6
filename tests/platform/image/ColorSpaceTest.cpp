/*
 * Checks the sRGB transfer curve, its 8-bit encoders and the half-float tables against each other.
 * Known values pin the curve; loops over all 256 codes and all 65536 halves then check the round
 * trips and that the tables give the same results as the run-time functions, so a wrong entry
 * shows up even where no value is listed. The row conversions add what single values cannot show:
 * channel counts, alpha and alignment.
 */
#include "platform/image/ColorSpace.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace halocast {
namespace {

struct EncodeCase {
    std::string name;
    float linear;
    std::uint8_t code;
};
void PrintTo(const EncodeCase& c, std::ostream* os) { *os << c.name; }

class SrgbEncode : public ::testing::TestWithParam<EncodeCase> {};

// 8-bit encoding of linear values, both from float and through the half table.
TEST_P(SrgbEncode, GivesTheRoundedClampedCode) {
    const EncodeCase& c = GetParam();
    EXPECT_EQ(linearToSrgb8(c.linear), c.code);
    EXPECT_EQ(halfToSrgb8(floatToHalf(c.linear)), c.code);
}

// 0.001 is on the linear segment: 0.001 x 12.92 x 255 = 3.29, rounded to 3. 0.5 is on the power
// segment: 0.73536 x 255 = 187.52, rounded to 188.
INSTANTIATE_TEST_SUITE_P(Values, SrgbEncode,
                         ::testing::Values(EncodeCase{"Zero", 0.0f, 0}, EncodeCase{"One", 1.0f, 255},
                                           EncodeCase{"Half", 0.5f, 188}, EncodeCase{"MidGrey", 0.2158605f, 128},
                                           EncodeCase{"Knee", 0.0031308f, 10}, EncodeCase{"LinearSegment", 0.001f, 3},
                                           EncodeCase{"AboveOne", 4.0f, 255}, EncodeCase{"Negative", -0.5f, 0},
                                           EncodeCase{"Infinity", std::numeric_limits<float>::infinity(), 255},
                                           EncodeCase{"NaN", std::numeric_limits<float>::quiet_NaN(), 0}),
                         [](const auto& info) { return info.param.name; });

TEST(ColorSpace, CurveMatchesKnownValuesAndIsContinuousAtTheKnee) {
    EXPECT_NEAR(srgbToLinear(0.5f), 0.214041f, 1e-6f);
    EXPECT_NEAR(linearToSrgb(0.214041f), 0.5f, 1e-6f);
    EXPECT_NEAR(srgbToLinear(1.0f), 1.0f, 1e-6f);
    // Both branches meet at the knee (to within the standard's rounding of its constants).
    EXPECT_NEAR(12.92 * 0.0031308, 1.055 * std::pow(0.0031308, 1 / 2.4) - 0.055, 1e-6);
    EXPECT_NEAR(linearToSrgb(0.0031308f), 0.04045f, 1e-5f);
    EXPECT_NEAR(srgbToLinear(0.04045f), 0.0031308f, 1e-6f);
}

TEST(ColorSpace, EveryCodeSurvivesTheTripThroughLinear) {
    for (int code = 0; code < 256; ++code) {
        EXPECT_EQ(linearToSrgb8(srgb8ToLinear(std::uint8_t(code))), code);
        EXPECT_EQ(halfToSrgb8(srgb8ToLinearHalf(std::uint8_t(code))), code);
        EXPECT_EQ(halfToByte(byteToHalf(std::uint8_t(code))), code);
    }
}

// The compile-time tables against the run-time curve and libm, for every half.
TEST(ColorSpace, HalfTablesAgreeWithTheCurve) {
    int mismatches = 0;
    // The counter is 32 bits wide because a 16-bit one would wrap from 65535 to 0 and the loop
    // would not end.
    for (std::uint32_t h = 0; h < 65536; ++h) {
        const float v = halfToFloat(Half(h));
        // Every mismatch is counted but just the first five are reported, which keeps a broken
        // table from flooding the log.
        if ((halfToSrgb8(Half(h)) != linearToSrgb8(v) || halfToByte(Half(h)) != unitToByte(v)) && ++mismatches <= 5)
            ADD_FAILURE() << "half " << v;
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(ColorSpace, AlphaIsLinearNotSrgb) {
    // 0.5 x 255 = 127.5 rounds up to 128; the sRGB curve would have given 188.
    EXPECT_EQ(halfToByte(floatToHalf(0.5f)), 128);
    EXPECT_NEAR(halfToFloat(byteToHalf(128)), 128.0f / 255.0f, 1e-3f);
}

TEST(ColorSpace, RowConversionsHandleChannelsAndUnalignedData) {
    const Half src[8] = {floatToHalf(0.5f),       floatToHalf(0.0f),  floatToHalf(2.0f), floatToHalf(0.25f),
                         floatToHalf(0.2158605f), floatToHalf(-1.0f), floatToHalf(1.0f), floatToHalf(1.0f)};
    // Starting one byte into the buffer leaves the halves misaligned for 16-bit access.
    std::vector<unsigned char> unaligned(1 + sizeof src);
    std::memcpy(unaligned.data() + 1, src, sizeof src);

    std::uint8_t rgba[8] = {};
    linearHalfToSrgb8(unaligned.data() + 1, rgba, 4, 2);
    // 2.0 clamps to 255 and -1.0 to 0. The alpha 0.25 becomes 0.25 x 255 = 63.75, so 64; through
    // the curve it would be 137.
    EXPECT_EQ(std::vector<int>(rgba, rgba + 8), (std::vector<int>{188, 0, 255, 64, 128, 0, 255, 255}));
    std::uint8_t rgb[6] = {};
    // With three output channels the source still has four halves per pixel, and the alpha is
    // dropped.
    linearHalfToSrgb8(src, rgb, 3, 2);
    EXPECT_EQ(std::vector<int>(rgb, rgb + 6), (std::vector<int>{188, 0, 255, 128, 0, 255}));

    const std::uint8_t rgb8[6] = {255, 0, 128, 10, 20, 30};
    Half out[8];
    srgb8ToLinearHalf(rgb8, 3, out, 2);
    EXPECT_EQ(out[0], kHalfOne);
    EXPECT_EQ(out[1], 0);
    EXPECT_NEAR(halfToFloat(out[2]), 0.2158605f, 2e-4f);
    EXPECT_EQ(out[3], kHalfOne) << "RGB input has opaque alpha";
    EXPECT_EQ(out[7], kHalfOne);
    const std::uint8_t rgba8[4] = {128, 128, 128, 128};
    srgb8ToLinearHalf(rgba8, 4, out, 1);
    // The same code 128 gives 0.216 as colour and 0.502 as alpha.
    EXPECT_NEAR(halfToFloat(out[0]), 0.2158605f, 2e-4f);
    EXPECT_NEAR(halfToFloat(out[3]), 128.0f / 255.0f, 1e-3f);
}

}  // namespace
}  // namespace halocast
