/*
 * Encodes generated pictures with encodeJpg and checks the result through decodeJpg, through
 * stb_image, or by reading the header with TurboJPEG. Because JPEG is lossy, decoded pixels are
 * held to tolerances, while exact byte comparison is kept for pairs of encodes that must behave
 * identically. The checks cover quality and its clamping, chroma subsampling, row order, ignored
 * alpha and the sRGB encoding of linear input.
 */
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include "ImageTestSupport.h"
#include "platform/image/ImageCodec.h"

namespace halocast {
namespace {

// The size check does not stop the function, so the loop is bounded by both buffers. Two empty
// images give 0 / 0, a NaN, which also fails the caller's less-than check.
double meanAbsoluteError(const Image& a, const Image& b) {
    EXPECT_EQ(a.pixels.size(), b.pixels.size());
    double sum = 0;
    for (std::size_t i = 0; i < a.pixels.size() && i < b.pixels.size(); ++i) sum += std::abs(a.pixels[i] - b.pixels[i]);
    return sum / double(a.pixels.size());
}

int subsamplingOf(const std::vector<std::uint8_t>& jpg) {
    tjhandle handle = tjInitDecompress();
    // Subsampling starts at -1 because TJSAMP_444 is 0, so a header that cannot be read does not
    // pass for full chroma.
    int width = 0, height = 0, subsampling = -1, colorspace = 0;
    EXPECT_EQ(tjDecompressHeader3(handle, jpg.data(), jpg.size(), &width, &height, &subsampling, &colorspace), 0);
    tjDestroy(handle);
    return subsampling;
}

TEST(JpgCodec, SmoothImageAtQuality100IsNearlyExact) {
    const Image image = test::smoothImage(96, 64, PixelFormat::RGB8);
    const EncodedImage jpg = encodeJpg(image, 100);
    ASSERT_TRUE(jpg.ok()) << jpg.error;
    const DecodedImage back = decodeJpg(jpg.bytes);
    ASSERT_TRUE(back.ok()) << back.error;
    ASSERT_EQ(back.image.format, PixelFormat::RGB8);
    ASSERT_EQ(back.image.width, 96);
    ASSERT_EQ(back.image.height, 64);
    EXPECT_LT(meanAbsoluteError(image, back.image), 0.75);
}

TEST(JpgCodec, LowQualityGivesAMuchSmallerFile) {
    // The noise matters here: fine detail is what coarse quantisation discards, so the two
    // qualities end up far apart in size.
    const Image image = test::patternImage(256, 256, PixelFormat::RGB8);
    const EncodedImage q10 = encodeJpg(image, 10), q100 = encodeJpg(image, 100);
    ASSERT_TRUE(q10.ok() && q100.ok()) << q10.error << q100.error;
    EXPECT_LT(q10.bytes.size() * 4, q100.bytes.size());
}

TEST(JpgCodec, QualityIsClampedTo1Through100) {
    const Image image = test::patternImage(40, 24, PixelFormat::RGB8);
    // The equal pairs show the clamping, and the unequal ones show that quality still matters next
    // to the limits. Without them an encoder that ignored quality would pass.
    EXPECT_EQ(encodeJpg(image, 250).bytes, encodeJpg(image, 100).bytes);
    EXPECT_NE(encodeJpg(image, 99).bytes, encodeJpg(image, 100).bytes);
    EXPECT_EQ(encodeJpg(image, -5).bytes, encodeJpg(image, 1).bytes);
    EXPECT_NE(encodeJpg(image, 20).bytes, encodeJpg(image, 1).bytes);
}

struct SubsamplingCase {
    std::string name;
    int quality;
    int subsampling;
};
// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stay in the namespace of its
// type.
void PrintTo(const SubsamplingCase& c, std::ostream* os) { *os << c.name; }

class JpgSubsampling : public ::testing::TestWithParam<SubsamplingCase> {};

TEST_P(JpgSubsampling, FullChromaFrom90Up) {
    const EncodedImage jpg = encodeJpg(test::patternImage(32, 16, PixelFormat::RGB8), GetParam().quality);
    ASSERT_TRUE(jpg.ok()) << jpg.error;
    EXPECT_EQ(subsamplingOf(jpg.bytes), GetParam().subsampling);
}

// 90 and 89 sit on either side of the switch from 4:4:4 to 4:2:0, which pins the threshold
// exactly. The lambda's names become part of the test names, so they must be unique and
// alphanumeric.
INSTANTIATE_TEST_SUITE_P(Qualities, JpgSubsampling,
                         ::testing::Values(SubsamplingCase{"Q100", 100, TJSAMP_444},
                                           SubsamplingCase{"Q90", 90, TJSAMP_444},
                                           SubsamplingCase{"Q89", 89, TJSAMP_420},
                                           SubsamplingCase{"Q10", 10, TJSAMP_420}),
                         [](const auto& info) { return info.param.name; });

// Top half bright, bottom half dark: the file's first rows are the bright ones, and
// the decoder puts them back at the top.
TEST(JpgCodec, TopRowComesFirstAndAlphaIsIgnored) {
    Image rgb(16, 16, PixelFormat::RGB8), rgba(16, 16, PixelFormat::RGBA8);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            // Image row 0 is the bottom of the picture, so y >= 8 is its top half. The edge falls
            // on an 8x8 block boundary, which leaves flat blocks and allows the tight tolerance of
            // 3.
            const std::uint8_t v = y >= 8 ? 230 : 20;
            for (int c = 0; c < 3; ++c) rgb.row(y)[x * 3 + c] = rgba.row(y)[x * 4 + c] = v;
            // Alpha takes a different value in every pixel, from 0 to 15 * 16 + 15 = 255, so any
            // influence on the colours would break the byte comparison below.
            rgba.row(y)[x * 4 + 3] = std::uint8_t(x * 16 + y);
        }
    const EncodedImage fromRgb = encodeJpg(rgb, 95), fromRgba = encodeJpg(rgba, 95);
    ASSERT_TRUE(fromRgb.ok() && fromRgba.ok()) << fromRgb.error << fromRgba.error;
    EXPECT_EQ(fromRgb.bytes, fromRgba.bytes);

    // stb_image checks the order inside the file. A round trip alone would miss an encoder and
    // decoder that both forgot to flip.
    const test::FileRows rows = test::decodeWithStb(fromRgb.bytes, 3);
    ASSERT_EQ(rows.height, 16);
    EXPECT_NEAR(rows.row(0)[0], 230, 3);
    EXPECT_NEAR(rows.row(15)[0], 20, 3);
    const DecodedImage back = decodeJpg(fromRgb.bytes);
    ASSERT_TRUE(back.ok()) << back.error;
    EXPECT_NEAR(back.image.row(15)[0], 230, 3);
    EXPECT_NEAR(back.image.row(0)[0], 20, 3);
}

TEST(JpgCodec, LinearHalfInputIsSrgbEncoded) {
    Image image(16, 8, PixelFormat::RGBA16F);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) {
            test::setHalf(image, x, y, 0, floatToHalf(0.5f));
            test::setHalf(image, x, y, 1, floatToHalf(0.2158605f));
            test::setHalf(image, x, y, 2, floatToHalf(2.0f));
            // Zero alpha must not darken the colours: linear 0.5 still gives 188, 0.2158605 gives
            // 128, and 2.0 is clamped to 255.
            test::setHalf(image, x, y, 3, floatToHalf(0.0f));
        }
    const EncodedImage jpg = encodeJpg(image, 100);
    ASSERT_TRUE(jpg.ok()) << jpg.error;
    const DecodedImage back = decodeJpg(jpg.bytes);
    ASSERT_TRUE(back.ok()) << back.error;
    EXPECT_NEAR(back.image.row(3)[7 * 3 + 0], 188, 1);
    EXPECT_NEAR(back.image.row(3)[7 * 3 + 1], 128, 1);
    EXPECT_NEAR(back.image.row(3)[7 * 3 + 2], 255, 1);
}

}  // namespace
}  // namespace halocast
