/*
 * Checks how colours travel between render targets and textures: clears and blits fill a target,
 * readPixels copies a rectangle of it into a Texture2D, and the tests compare the bytes or floats
 * that arrive. The 8-bit targets hold sRGB-encoded colour and the half-float ones hold linear
 * values, so the same clear gives different numbers. Target creation, release and failure are
 * covered too. Each test calls test::gpu() first, because targets and GL calls need a current
 * context.
 */
#include "platform/gpu/RenderTexture.h"

#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <glm/vec2.hpp>

#include "GpuTestSupport.h"
#include "platform/gpu/Display.h"
#include "platform/gpu/GpuError.h"
#include "platform/gpu/Texture2D.h"

namespace halocast {
namespace {

// Relies on GL_FRAMEBUFFER_SRGB being enabled, so that the linear clear colour is encoded when it
// enters an 8-bit target; a half-float target stores it as given. Calling framebuffer() also
// creates the target if it does not exist yet.
void clearTo(RenderTexture& rt, float r, float g, float b, float a) {
    glBindFramebuffer(GL_FRAMEBUFFER, rt.framebuffer());
    glViewport(0, 0, rt.width(), rt.height());
    glClearColor(r, g, b, a);
    glClear(GL_COLOR_BUFFER_BIT);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

TEST(RenderTextureGLTest, LinearGreyClearReadsBackAsSrgbByte) {
    test::gpu();
    RenderTexture rt(8, 8, 0, RenderTextureFormat::ARGB32);
    clearTo(rt, 0.5f, 0.5f, 0.5f, 1.f);
    Texture2D tex(8, 8, PixelFormat::RGBA8);
    tex.readPixels(rt, {0, 0, 8, 8}, 0, 0);
    // Linear 0.5 encodes to 1.055 * 0.5^(1/2.4) - 0.055 = 0.735, which is byte 188. Alpha is not
    // encoded, so 1 stays 255.
    EXPECT_EQ(test::channel(tex.image(), 3, 3, 0), 188);
    EXPECT_EQ(test::channel(tex.image(), 3, 3, 3), 255);
}

TEST(RenderTextureGLTest, HalfTargetReadsBackLinearValue) {
    test::gpu();
    RenderTexture rt(8, 8, 0, RenderTextureFormat::ARGBHalf);
    clearTo(rt, 0.5f, 0.25f, 2.0f, 1.f);
    Texture2D tex(8, 8, PixelFormat::RGBA16F);
    tex.readPixels(rt, {0, 0, 8, 8}, 0, 0);
    // 0.5, 0.25 and 2.0 are exact in half floats, so any conversion or clamping on the way would
    // show up here.
    EXPECT_FLOAT_EQ(tex.getPixel(2, 5).r, 0.5f);
    EXPECT_FLOAT_EQ(tex.getPixel(2, 5).g, 0.25f);
    EXPECT_FLOAT_EQ(tex.getPixel(2, 5).b, 2.0f);
}

// Fills an 8-bit target with a pattern whose bytes tell the pixel: r = x * 4, g = y * 4.
void fillPattern(RenderTexture& rt) {
    // Marked Linear so that the blit reads the bytes without decoding them. On a 32 by 16 target
    // red reaches 31 * 4 = 124 and green 15 * 4 = 60, so no byte overflows; blue 0.5 is stored as
    // 128.
    Texture2D pattern(rt.width(), rt.height(), PixelFormat::RGBA8, ColorSpace::Linear);
    for (int y = 0; y < rt.height(); ++y)
        for (int x = 0; x < rt.width(); ++x) pattern.setPixel(x, y, {x * 4 / 255.f, y * 4 / 255.f, 0.5f, 1.f});
    pattern.apply();
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, pattern.bindableTexture(), 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, rt.framebuffer());
    // The target is sRGB, so with encoding on, the blit would turn the pattern's linear 0.5 into
    // 188 instead of 128. It is switched back on afterwards because clearTo and the other tests
    // depend on it.
    glDisable(GL_FRAMEBUFFER_SRGB);
    glBlitFramebuffer(0, 0, rt.width(), rt.height(), 0, 0, rt.width(), rt.height(), GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glEnable(GL_FRAMEBUFFER_SRGB);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo);
}

// Runs the same checks through both ways of fetching pixels, which must give identical results.
class ReadbackPathGLTest : public ::testing::TestWithParam<ReadbackPath> {};

TEST_P(ReadbackPathGLTest, ReadsARegionIntoAnOffsetOfALargerTexture) {
    test::gpu();
    RenderTexture rt(32, 16, 0);
    fillPattern(rt);
    Texture2D big(64, 64, PixelFormat::RGBA8);
    // Zero alpha marks untouched pixels: the pattern's alpha is 1, so a pixel written outside the
    // rectangle would read 255 in the last check.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) big.setPixel(x, y, {0, 0, 0, 0});
    // Source pixels (4..13, 2..8) land at (20..29, 30..36).
    big.readPixels(rt, {4, 2, 10, 7}, 20, 30, GetParam());
    const Image& img = big.image();
    EXPECT_EQ(test::channel(img, 20, 30, 0), 4 * 4);
    EXPECT_EQ(test::channel(img, 20, 30, 1), 2 * 4);
    EXPECT_EQ(test::channel(img, 29, 36, 0), 13 * 4);
    EXPECT_EQ(test::channel(img, 29, 36, 1), 8 * 4);
    EXPECT_EQ(test::channel(img, 25, 33, 2), 128);
    // Nothing outside the destination rectangle changed.
    for (glm::ivec2 p : {glm::ivec2(19, 30), glm::ivec2(30, 30), glm::ivec2(20, 29), glm::ivec2(20, 37)})
        EXPECT_EQ(test::channel(img, p.x, p.y, 3), 0) << p.x << "," << p.y;
}

TEST_P(ReadbackPathGLTest, ReadsIntoRgbDroppingAlpha) {
    test::gpu();
    RenderTexture rt(8, 8, 0);
    fillPattern(rt);
    // Nine RGB8 pixels make a row of 27 bytes, which is not a multiple of GL's default row
    // alignment of 4, so a readback that assumes aligned rows would shear the picture. With the
    // offset (1, 1), destination (4, 6) holds source (3, 5).
    Texture2D rgb(9, 9, PixelFormat::RGB8);
    rgb.readPixels(rt, {0, 0, 8, 8}, 1, 1, GetParam());
    EXPECT_EQ(test::channel(rgb.image(), 4, 6, 0), 3 * 4);
    EXPECT_EQ(test::channel(rgb.image(), 4, 6, 1), 5 * 4);
    EXPECT_EQ(test::channel(rgb.image(), 4, 6, 2), 128);
}

INSTANTIATE_TEST_SUITE_P(Paths, ReadbackPathGLTest, ::testing::Values(ReadbackPath::Direct, ReadbackPath::PixelBuffer),
                         [](const auto& info) {
                             return std::string(info.param == ReadbackPath::Direct ? "Direct" : "PixelBuffer");
                         });

TEST(RenderTextureGLTest, ReadPixelsRejectsRectanglesOutside) {
    test::gpu();
    RenderTexture rt(16, 16, 0);
    Texture2D tex(16, 16);
    // The first rectangle ends at column 8 + 9 = 17 of 16 in the source, the second at 9 + 8 = 17
    // in the destination, and the third starts below zero. The last one ends at exactly 16 in both
    // and is allowed.
    EXPECT_THROW(tex.readPixels(rt, {8, 8, 9, 4}, 0, 0), std::invalid_argument);
    EXPECT_THROW(tex.readPixels(rt, {0, 0, 8, 8}, 9, 0), std::invalid_argument);
    EXPECT_THROW(tex.readPixels(rt, {-1, 0, 8, 8}, 0, 0), std::invalid_argument);
    EXPECT_NO_THROW(tex.readPixels(rt, {8, 8, 8, 8}, 8, 8));
}

TEST(RenderTextureGLTest, TheDisplayTargetReadsLikeAnyOther) {
    GpuContext& ctx = test::gpu();
    RenderTexture& display = ctx.display().target();
    clearTo(display, 1.f, 0.f, 0.5f, 1.f);
    Texture2D tex(4, 4);
    tex.readPixels(display, {100, 100, 4, 4}, 0, 0);
    EXPECT_EQ(test::channel(tex.image(), 1, 1, 0), 255);
    EXPECT_EQ(test::channel(tex.image(), 1, 1, 2), 188);
}

TEST(RenderTextureGLTest, TooLargeForTheGpuThrowsGpuError) {
    GpuContext& ctx = test::gpu();
    // The constructor accepts the size, since the GPU's limit is only tested when create()
    // allocates. After the failure the target must still count as not created.
    RenderTexture rt(ctx.maxTextureSize() + 1, 4, 0);
    EXPECT_THROW(rt.create(), GpuError);
    EXPECT_FALSE(rt.isCreated());
}

TEST(RenderTextureGLTest, ReleaseAndCreateAgain) {
    test::gpu();
    RenderTexture rt(8, 8, 24);
    rt.create();
    EXPECT_TRUE(rt.isCreated());
    rt.release();
    EXPECT_FALSE(rt.isCreated());
    clearTo(rt, 0.f, 1.f, 0.f, 1.f);  // framebuffer() creates it again
    EXPECT_TRUE(rt.isCreated());
    EXPECT_EQ(test::channel(test::readBack(rt), 4, 4, 1), 255);
}

TEST(Texture2DGLTest, UploadedSrgbTextureIsDecodedWhenSampled) {
    test::gpu();
    // 188 stored sRGB is 0.5 linear: copied into a half target it reads 0.5.
    Texture2D src(4, 4, PixelFormat::RGBA8, ColorSpace::Srgb);
    // The same bytes without the sRGB mark, as a control: these must arrive as 188 / 255 = 0.737.
    Texture2D lin(4, 4, PixelFormat::RGBA8, ColorSpace::Linear);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            src.setPixel(x, y, {188 / 255.f, 188 / 255.f, 188 / 255.f, 1});
            lin.setPixel(x, y, {188 / 255.f, 188 / 255.f, 188 / 255.f, 1});
        }
    for (auto* tex : {&src, &lin}) {
        RenderTexture half(4, 4, 0, RenderTextureFormat::ARGBHalf);
        GLuint fbo = 0;
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex->bindableTexture(), 0);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, half.framebuffer());
        // Reading an sRGB texture through a framebuffer decodes it, and the half target stores the
        // linear result without encoding it again.
        glBlitFramebuffer(0, 0, 4, 4, 0, 0, 4, 4, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &fbo);
        Texture2D out(4, 4, PixelFormat::RGBA16F);
        out.readPixels(half, {0, 0, 4, 4}, 0, 0);
        const float expected = tex == &src ? 0.5f : 188 / 255.f;
        // Byte 188 decodes to about 0.5029 rather than exactly 0.5, so the tolerance has to cover
        // that rounding.
        EXPECT_NEAR(out.getPixel(2, 2).r, expected, 0.003f) << (tex == &src ? "sRGB" : "linear");
    }
}

}  // namespace
}  // namespace halocast
