/*
 * Checks that PNG encoding is lossless and that rows are turned around between the file, which
 * starts at the top, and Image, whose row 0 is the bottom. Each round trip is read twice, by our
 * decoder and by stb_image, because a flip missing from both encoder and decoder would cancel out
 * in the first. Further tests feed linear half-float pixels to the encoder and files written by
 * stb to the decoder.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ImageTestSupport.h"
#include "platform/image/ImageCodec.h"

namespace halocast {
namespace {

using test::patternImage;
using test::samePixels;

struct RoundTripCase {
    std::string name;
    int width, height;
    PixelFormat format;
    int colourType;  // the PNG header's colour type: 2 RGB, 6 RGBA
};
// Lets GoogleTest show the case's name in place of a byte dump.
void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }


class PngRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(PngRoundTrip, IsExactAndTopRowFirst) {
    const RoundTripCase& c = GetParam();
    const Image image = patternImage(c.width, c.height, c.format, 7);
    const EncodedImage png = encodePng(image);
    ASSERT_TRUE(png.ok()) << png.error;
    // A PNG starts with an 8-byte signature and a 25-byte IHDR chunk, 33 bytes together, so this
    // guards the fixed index below. The colour type follows length, chunk type, width, height and
    // bit depth: 8 + 4 + 4 + 4 + 4 + 1 = 25.
    ASSERT_GT(png.bytes.size(), 33u);
    EXPECT_EQ(png.bytes[25], c.colourType) << "channel count of the file";

    const DecodedImage back = decodePng(png.bytes);
    ASSERT_TRUE(back.ok()) << back.error;
    EXPECT_TRUE(samePixels(image, back.image));

    // stb_image keeps the file's row order: its first row must be the image's top row.
    const int channels = bytesPerPixel(c.format);
    // Asks for as many channels as the file should have, so stb has nothing to convert and the
    // bytes can be compared directly.
    const test::FileRows rows = test::decodeWithStb(png.bytes, channels);
    ASSERT_EQ(rows.height, c.height);
    // With 5 rows, file row 0 must equal image row 4. Taking the image side by stride() also fails
    // the test if rows carry padding.
    for (int fileRow = 0; fileRow < c.height; ++fileRow)
        EXPECT_EQ(std::vector<std::uint8_t>(rows.row(fileRow), rows.row(fileRow) + c.width * channels),
                  std::vector<std::uint8_t>(image.row(c.height - 1 - fileRow),
                                            image.row(c.height - 1 - fileRow) + image.stride()))
            << "file row " << fileRow;
}

// At widths 3 and 5 an RGB row is 9 or 15 bytes, not a multiple of 4, which would expose row
// padding. 3x5 beside 5x3 exposes swapped dimensions.
INSTANTIATE_TEST_SUITE_P(Sizes, PngRoundTrip,
                         ::testing::Values(RoundTripCase{"Rgb1x1", 1, 1, PixelFormat::RGB8, 2},
                                           RoundTripCase{"Rgba1x1", 1, 1, PixelFormat::RGBA8, 6},
                                           RoundTripCase{"Rgb3x5", 3, 5, PixelFormat::RGB8, 2},
                                           RoundTripCase{"Rgba3x5", 3, 5, PixelFormat::RGBA8, 6},
                                           RoundTripCase{"Rgb5x3", 5, 3, PixelFormat::RGB8, 2},
                                           RoundTripCase{"Rgba67x33", 67, 33, PixelFormat::RGBA8, 6}),
                         [](const auto& info) { return info.param.name; });

TEST(PngCodec, LinearHalfInputIsSrgbEncodedToRgba8) {
    Image image(4, 2, PixelFormat::RGBA16F);
    // Holds values beyond both ends of the range, the point where the sRGB curve leaves its
    // straight part (0.0031308), and colours under zero alpha.
    const float values[8][4] = {{0.0f, 0.5f, 1.0f, 1.0f},       {2.0f, -1.0f, 0.2158605f, 0.5f},
                                {0.001f, 0.0f, 0.0f, 0.0f},     {1.0f, 1.0f, 1.0f, 0.25f},
                                {0.25f, 0.75f, 0.125f, 1.0f},   {0.0f, 0.0f, 0.0f, 3.0f},
                                {0.5f, 0.5f, 0.5f, -1.0f},      {0.0031308f, 1.0f, 0.0f, 1.0f}};
    // Pixel i goes to column i % 4 of row i / 4, so i = 5 lands at (1, 1) and the expected bytes
    // follow the same order.
    for (int i = 0; i < 8; ++i)
        for (int c = 0; c < 4; ++c) test::setHalf(image, i % 4, i / 4, c, floatToHalf(values[i][c]));
    // Colours follow the sRGB curve and alpha stays linear: 0.5 becomes 188 as a colour but 128 as
    // alpha. 2.0 clips to 255 and -1.0 to 0, while 0.001 gives 12.92 * 0.001 * 255 = 3.3, so 3.
    // Colour under zero alpha is kept, as the three 188s show.
    const std::vector<std::uint8_t> expected = {0,   188, 255, 255, 255, 0,   128, 128, 3,   0,   0,
                                                0,   255, 255, 255, 64,  137, 225, 99,  255, 0,   0,
                                                0,   255, 188, 188, 188, 0,   10,  255, 0,   255};
    const EncodedImage png = encodePng(image);
    ASSERT_TRUE(png.ok()) << png.error;
    const DecodedImage back = decodePng(png.bytes);
    ASSERT_TRUE(back.ok()) << back.error;
    ASSERT_EQ(back.image.format, PixelFormat::RGBA8);
    EXPECT_EQ(back.image.pixels, expected);
}

// Files from another encoder: grey, grey+alpha and RGB come back as RGB8 or RGBA8
// with the grey expanded, upright.
TEST(PngCodec, DecodesOtherColourTypesUpright) {
    const std::vector<std::uint8_t> grey = {10, 20, 30, 40, 50, 60};  // 3x2, top row first
    const DecodedImage g = decodePng(test::stbWritePng(3, 2, 1, grey));
    ASSERT_TRUE(g.ok()) << g.error;
    ASSERT_EQ(g.image.format, PixelFormat::RGB8);
    // The file's second row, 40 50 60, comes first because Image starts at the bottom. Elements
    // are widened to int so failures print as numbers, and the extra parentheses keep the macro
    // from splitting the list at its commas.
    EXPECT_EQ(std::vector<int>(g.image.pixels.begin(), g.image.pixels.end()),
              (std::vector<int>{40, 40, 40, 50, 50, 50, 60, 60, 60, 10, 10, 10, 20, 20, 20, 30, 30, 30}));

    const std::vector<std::uint8_t> greyAlpha = {100, 0, 200, 255};  // 1x2: top (100, 0), bottom (200, 255)
    const DecodedImage ga = decodePng(test::stbWritePng(1, 2, 2, greyAlpha));
    ASSERT_TRUE(ga.ok()) << ga.error;
    // A file with alpha selects RGBA8, and the grey 100 under alpha 0 survives.
    ASSERT_EQ(ga.image.format, PixelFormat::RGBA8);
    EXPECT_EQ(std::vector<int>(ga.image.pixels.begin(), ga.image.pixels.end()),
              (std::vector<int>{200, 200, 200, 255, 100, 100, 100, 0}));
}

}  // namespace
}  // namespace halocast
