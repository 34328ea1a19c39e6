/*
 * Checks that PNG encoding is lossless by decoding its output with decodePng and with independent
 * readers. Small pictures cover the header and row order, while large ones cover data split over
 * several IDAT chunks and are also read by stb_image and ffmpeg. Images keep their bottom row
 * first and PNG files their top row first, so comparisons with outside decoders reverse the rows.
 * Linear half input is compared with its sRGB-encoded RGBA8 form, and files written by stb
 * exercise grey input.
 */
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ImageTestSupport.h"
#include "platform/image/ColorSpace.h"
#include "platform/image/ImageCodec.h"
#include "platform/os/Process.h"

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
void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }

class PngRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(PngRoundTrip, IsExactAndTopRowFirst) {
    const RoundTripCase& c = GetParam();
    const Image image = patternImage(c.width, c.height, c.format, 7);
    const EncodedImage png = encodePng(image);
    ASSERT_TRUE(png.ok()) << png.error;
    // 33 bytes are the 8-byte signature plus the whole IHDR chunk: 4 length, 4 type, 13 data and 4
    // CRC. Stopping here on a shorter file keeps the read of byte 25 in bounds.
    ASSERT_GT(png.bytes.size(), 33u);
    // IHDR data starts at byte 16 with width and height, 4 bytes each, then the bit depth at 24
    // and the colour type at 25.
    EXPECT_EQ(png.bytes[25], c.colourType) << "channel count of the file";

    const DecodedImage back = decodePng(png.bytes);
    ASSERT_TRUE(back.ok()) << back.error;
    EXPECT_TRUE(samePixels(image, back.image));

    // stb_image keeps the file's row order: its first row must be the image's top row.
    const int channels = bytesPerPixel(c.format);
    const test::FileRows rows = test::decodeWithStb(png.bytes, channels);
    ASSERT_EQ(rows.height, c.height);
    // With height 5, file row 0 is compared with image row 4. The left side spans width * channels
    // bytes and the right side stride() bytes, so padding in the image rows would fail the test.
    for (int fileRow = 0; fileRow < c.height; ++fileRow)
        EXPECT_EQ(std::vector<std::uint8_t>(rows.row(fileRow), rows.row(fileRow) + c.width * channels),
                  std::vector<std::uint8_t>(image.row(c.height - 1 - fileRow),
                                            image.row(c.height - 1 - fileRow) + image.stride()))
            << "file row " << fileRow;
}

// Three RGB pixels make a 9-byte row, so these sizes would expose code that assumes rows aligned
// to 4 bytes.
INSTANTIATE_TEST_SUITE_P(Sizes, PngRoundTrip,
                         ::testing::Values(RoundTripCase{"Rgb1x1", 1, 1, PixelFormat::RGB8, 2},
                                           RoundTripCase{"Rgba1x1", 1, 1, PixelFormat::RGBA8, 6},
                                           RoundTripCase{"Rgb3x5", 3, 5, PixelFormat::RGB8, 2},
                                           RoundTripCase{"Rgba3x5", 3, 5, PixelFormat::RGBA8, 6},
                                           RoundTripCase{"Rgb5x3", 5, 3, PixelFormat::RGB8, 2},
                                           RoundTripCase{"Rgba67x33", 67, 33, PixelFormat::RGBA8, 6}),
                         [](const auto& info) { return info.param.name; });

// Pictures large enough for the encoder to compress in several pieces, which the file
// holds as several IDAT chunks of one zlib stream: every decoder reads them back exactly,
// libspng, stb_image and the ffmpeg program (as raw rows, top row first). A linear-half
// picture comes back as its sRGB-encoded RGBA bytes.
struct LargeCase {
    // The name serves both as the test name and as the scratch file name, so it has to be unique
    // among the cases.
    std::string name;
    int width, height;
    PixelFormat format;
    bool smooth;  // a gradient (long runs for zlib) instead of noise
};
void PrintTo(const LargeCase& c, std::ostream* os) { *os << c.name; }

class PngLarge : public ::testing::TestWithParam<LargeCase> {};

// The chunk types of a PNG file in order (the format's layout: length, type, data, CRC).
std::vector<std::string> chunkTypes(const std::vector<std::uint8_t>& file) {
    std::vector<std::string> types;
    // The walk starts after the 8-byte signature and needs 12 bytes for a chunk's length, type and
    // CRC. IHDR with 13 data bytes moves it from 8 to 33. A length that runs past the end simply
    // finishes the loop.
    for (std::size_t at = 8; at + 12 <= file.size();) {
        // The length is big-endian. The bytes are widened before shifting, because a plain int
        // could overflow when the top byte is shifted by 24.
        const std::size_t length = std::size_t(file[at]) << 24 | std::size_t(file[at + 1]) << 16 |
                                   std::size_t(file[at + 2]) << 8 | file[at + 3];
        types.emplace_back(reinterpret_cast<const char*>(file.data() + at + 4), 4);
        at += 12 + length;
    }
    return types;
}

TEST_P(PngLarge, DecodesExactlyInEveryDecoder) {
    const LargeCase& c = GetParam();
    const Image image = c.smooth ? test::smoothImage(c.width, c.height, c.format)
                                 : patternImage(c.width, c.height, c.format, 11);
    Image expected = image;
    if (c.format == PixelFormat::RGBA16F) {
        expected = Image(c.width, c.height, PixelFormat::RGBA8);
        // The expected bytes come from the project's own conversion, so this case tests how the
        // encoder carries them through. The fixed numbers in LinearHalfInputIsSrgbEncodedToRgba8
        // test the curve itself.
        linearHalfToSrgb8(image.pixels.data(), expected.pixels.data(), 4, std::size_t(c.width) * std::size_t(c.height));
    }
    const EncodedImage png = encodePng(image);
    ASSERT_TRUE(png.ok()) << png.error;

    const std::vector<std::string> types = chunkTypes(png.bytes);
    // Five is the minimum for IHDR, sRGB, two IDAT chunks and IEND. Stopping here also keeps
    // front(), types[1] and back() valid.
    ASSERT_GE(types.size(), 5u);
    EXPECT_EQ(types.front(), "IHDR");
    EXPECT_EQ(types[1], "sRGB");
    EXPECT_EQ(types.back(), "IEND");
    EXPECT_GT(std::count(types.begin(), types.end(), "IDAT"), 1) << "the picture was compressed in one piece";

    const DecodedImage back = decodePng(png.bytes);
    ASSERT_TRUE(back.ok()) << back.error;
    EXPECT_TRUE(samePixels(expected, back.image));

    const int channels = bytesPerPixel(expected.format);
    const test::FileRows rows = test::decodeWithStb(png.bytes, channels);
    ASSERT_EQ(rows.height, c.height);
    std::vector<std::uint8_t> topDown;
    // The flipped copy serves both outside decoders. y must be signed, or y >= 0 would hold
    // forever.
    for (int y = c.height - 1; y >= 0; --y)
        topDown.insert(topDown.end(), expected.row(y), expected.row(y) + expected.stride());
    // Comparing inside EXPECT_TRUE makes a failure print the message instead of the contents of
    // two large buffers.
    EXPECT_TRUE(rows.pixels == topDown) << "stb_image reads other pixels";

    const auto file = test::scratchPath(c.name + ".png");
    const auto raw = test::scratchPath(c.name + ".raw");
    test::writeFile(file, png.bytes);
    ProcessLauncher launcher;
    // ffmpeg has to be installed for this test to pass. rawvideo writes bare rows without a
    // header, and the pixel format repeats the picture's own channel order, so the output can be
    // compared with topDown directly. -nostdin keeps ffmpeg from reading the test's input.
    const RunResult r = launcher.run("ffmpeg", {"-nostdin", "-v", "error", "-y", "-i", file.string(), "-f", "rawvideo",
                                                "-pix_fmt", channels == 4 ? "rgba" : "rgb24", raw.string()});
    ASSERT_EQ(r.exitCode, 0) << r.output << r.errorOutput;
    EXPECT_TRUE(test::readFile(raw) == topDown) << "ffmpeg reads other pixels";
}

// The sizes mix noise with gradients and wide rows with narrow ones. PNG adds a filter byte to
// each row, so the 1x60000 picture has rows of 5 bytes and 300000 bytes to compress.
INSTANTIATE_TEST_SUITE_P(Sizes, PngLarge,
                         ::testing::Values(LargeCase{"NoiseRgb1500x900", 1500, 900, PixelFormat::RGB8, false},
                                           LargeCase{"NoiseRgba701x1203", 701, 1203, PixelFormat::RGBA8, false},
                                           LargeCase{"GradientRgb2048x1024", 2048, 1024, PixelFormat::RGB8, true},
                                           LargeCase{"NoiseHalf1024x600", 1024, 600, PixelFormat::RGBA16F, false},
                                           // Rows of four bytes: a piece holds tens of thousands.
                                           LargeCase{"NoiseRgba1x60000", 1, 60000, PixelFormat::RGBA8, false}),
                         [](const auto& info) { return info.param.name; });

TEST(PngCodec, LinearHalfInputIsSrgbEncodedToRgba8) {
    Image image(4, 2, PixelFormat::RGBA16F);
    // Each group is one RGBA pixel, filled from image row 0, so index 5 lands at x = 1, y = 1. The
    // values include the end of the curve's linear part, 0.0031308, and numbers below 0 and above
    // 1.
    const float values[8][4] = {{0.0f, 0.5f, 1.0f, 1.0f},  {2.0f, -1.0f, 0.2158605f, 0.5f}, {0.001f, 0.0f, 0.0f, 0.0f},
                                {1.0f, 1.0f, 1.0f, 0.25f}, {0.25f, 0.75f, 0.125f, 1.0f},    {0.0f, 0.0f, 0.0f, 3.0f},
                                {0.5f, 0.5f, 0.5f, -1.0f}, {0.0031308f, 1.0f, 0.0f, 1.0f}};
    for (int i = 0; i < 8; ++i)
        for (int c = 0; c < 4; ++c) test::setHalf(image, i % 4, i / 4, c, floatToHalf(values[i][c]));
    // Colours follow the sRGB curve, but alpha is only scaled: colour 0.5 gives 188 while alpha
    // 0.5 gives 128 and 0.25 gives 64. Out-of-range input is clamped, so 2.0 gives 255 and -1.0
    // gives 0. On the linear part, 0.001 * 12.92 * 255 is about 3.3 and gives 3.
    const std::vector<std::uint8_t> expected = {0, 188, 255, 255, 255, 0,   128, 128, 3,   0,  0,
                                                0, 255, 255, 255, 64,  137, 225, 99,  255, 0,  0,
                                                0, 255, 188, 188, 188, 0,   10,  255, 0,   255};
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
    // The file's second row, 40 50 60, comes first in memory because Image stores the bottom row
    // first. Copying to int makes a failure print numbers instead of characters.
    EXPECT_EQ(std::vector<int>(g.image.pixels.begin(), g.image.pixels.end()),
              (std::vector<int>{40, 40, 40, 50, 50, 50, 60, 60, 60, 10, 10, 10, 20, 20, 20, 30, 30, 30}));

    const std::vector<std::uint8_t> greyAlpha = {100, 0, 200, 255};  // 1x2: top (100, 0), bottom (200, 255)
    const DecodedImage ga = decodePng(test::stbWritePng(1, 2, 2, greyAlpha));
    ASSERT_TRUE(ga.ok()) << ga.error;
    ASSERT_EQ(ga.image.format, PixelFormat::RGBA8);
    // The transparent pixel keeps its grey value of 100, so alpha must not be multiplied into the
    // colours.
    EXPECT_EQ(std::vector<int>(ga.image.pixels.begin(), ga.image.pixels.end()),
              (std::vector<int>{200, 200, 200, 255, 100, 100, 100, 0}));
}

}  // namespace
}  // namespace halocast
