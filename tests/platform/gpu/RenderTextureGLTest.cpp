#include "platform/gpu/RenderTexture.h"

#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include "GpuTestSupport.h"
#include "platform/gpu/Texture2D.h"

namespace halocast {
namespace {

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
    RenderTexture::setActive(&rt);
    Texture2D tex(8, 8, PixelFormat::RGBA8);
    tex.readPixels({0, 0, 8, 8}, 0, 0);
    RenderTexture::setActive(nullptr);
    EXPECT_EQ(test::channel(tex.image(), 3, 3, 0), 188);
    EXPECT_EQ(test::channel(tex.image(), 3, 3, 3), 255);
}

TEST(RenderTextureGLTest, HalfTargetReadsBackLinearValue) {
    test::gpu();
    RenderTexture rt(8, 8, 0, RenderTextureFormat::ARGBHalf);
    clearTo(rt, 0.5f, 0.25f, 2.0f, 1.f);
    RenderTexture::setActive(&rt);
    Texture2D tex(8, 8, PixelFormat::RGBA16F);
    tex.readPixels({0, 0, 8, 8}, 0, 0);
    RenderTexture::setActive(nullptr);
    EXPECT_FLOAT_EQ(tex.getPixel(2, 5).r, 0.5f);
    EXPECT_FLOAT_EQ(tex.getPixel(2, 5).g, 0.25f);
    EXPECT_FLOAT_EQ(tex.getPixel(2, 5).b, 2.0f);
}

}  // namespace
}  // namespace halocast
