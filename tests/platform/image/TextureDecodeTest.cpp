/*
 * Checks that decodeImageAuto gives RGBA8 for both PNG and JPEG input, whatever the file's channel
 * count, with row 0 at the bottom. Test pictures are encoded by our codecs or by stb and decoded
 * again; PNG results must match exactly, JPEG colours within a tolerance.
 */
#include <vector>

#include <gtest/gtest.h>

#include "ImageTestSupport.h"
#include "platform/image/ImageCodec.h"

namespace halocast {
namespace {

TEST(TextureDecode, PngBecomesRgba8UprightWithOpaqueAlpha) {
    const Image rgb = test::patternImage(5, 3, PixelFormat::RGB8, 3);
    const DecodedImage decoded = decodeImageAuto(encodePng(rgb).bytes, "rgb.png");
    ASSERT_TRUE(decoded.ok()) << decoded.error;
    Image expected(5, 3, PixelFormat::RGBA8);
    // Widens the 15 pixels from 3 to 4 bytes. Row order is the same on both sides, so one running
    // index is enough.
    for (std::size_t i = 0; i < 15; ++i) {
        for (int c = 0; c < 3; ++c) expected.pixels[i * 4 + c] = rgb.pixels[i * 3 + c];
        expected.pixels[i * 4 + 3] = 255;
    }
    EXPECT_TRUE(test::samePixels(expected, decoded.image));

    // This source has varying alpha, which must come through unchanged instead of being set to
    // 255.
    const Image rgba = test::patternImage(3, 5, PixelFormat::RGBA8, 4);
    const DecodedImage withAlpha = decodeImageAuto(encodePng(rgba).bytes, "");
    ASSERT_TRUE(withAlpha.ok()) << withAlpha.error;
    EXPECT_TRUE(test::samePixels(rgba, withAlpha.image));
}

TEST(TextureDecode, GreyPngIsExpanded) {
    const DecodedImage decoded = decodeImageAuto(test::stbWritePng(1, 2, 1, {90, 180}), "grey.png");
    ASSERT_TRUE(decoded.ok()) << decoded.error;
    EXPECT_EQ(std::vector<int>(decoded.image.pixels.begin(), decoded.image.pixels.end()),
              (std::vector<int>{180, 180, 180, 255, 90, 90, 90, 255}));
}

TEST(TextureDecode, JpgBecomesRgba8Upright) {
    const Image image = test::smoothImage(32, 24, PixelFormat::RGB8);
    const DecodedImage decoded = decodeImageAuto(encodeJpg(image, 100).bytes, "smooth.jpg");
    ASSERT_TRUE(decoded.ok()) << decoded.error;
    ASSERT_EQ(decoded.image.format, PixelFormat::RGBA8);
    ASSERT_EQ(decoded.image.width, 32);
    ASSERT_EQ(decoded.image.height, 24);
    // The corners reveal a flip: green runs from 30 in row 0 to 202 in row 23, far beyond the
    // tolerance of 3.
    for (int y : {0, 23})
        for (int x : {0, 31}) {
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(decoded.image.row(y)[x * 4 + c], image.row(y)[x * 3 + c], 3) << x << "," << y << " " << c;
            EXPECT_EQ(decoded.image.row(y)[x * 4 + 3], 255);
        }
}

}  // namespace
}  // namespace halocast
