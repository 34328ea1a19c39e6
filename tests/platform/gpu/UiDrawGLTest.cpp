// Screen-space drawing of the Renderer: images with fills, textures, text.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "GpuTestSupport.h"
#include "platform/gpu/Renderer.h"

namespace halocast {
namespace {

class UiDrawGLTest : public ::testing::Test {
protected:
    // The renderer is built on the library, so library_ has to be declared first: members are
    // constructed in declaration order and destroyed in reverse.
    UiDrawGLTest() : library_(test::shaderLoader()), renderer_(test::gpu(), library_) {}

    // Clears `target` to opaque black.
    void clear(RenderTexture& target) { test::clearToBlack(renderer_, target); }

    ShaderLibrary library_;
    Renderer renderer_;
};

// Fraction of the pixels inside [x0, x1) x [y0, y1) whose red channel is lit.
double coverage(const Image& img, int x0, int y0, int x1, int y1) {
    int lit = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) lit += test::channel(img, x, y, 0) > 128;
    // The area must not be empty, or this divides by zero.
    return double(lit) / double((x1 - x0) * (y1 - y0));
}

struct FillCase {
    const char* name;
    FillMethod method;
    float amount;
    // The meaning depends on the method. In the cases below, Radial360 uses 0 for the bottom and 2
    // for the top, and Horizontal uses 0 for the left and 1 for the right.
    int origin;
    bool clockwise;
    double expected;  // fraction of the rectangle
    // A pixel (relative 0..1 across the rectangle) that must be filled, and one that must not.
    float inX, inY, outX, outY;
};

class UiFillGLTest : public UiDrawGLTest, public ::testing::WithParamInterface<FillCase> {};

TEST_P(UiFillGLTest, FilledShareOfTheRectangle) {
    const FillCase& c = GetParam();
    RenderTexture target(128, 128, 0);
    clear(target);
    ScreenQuad quad;
    // Covers pixels 16 to 111 on both axes and leaves a 16-pixel border that must stay black.
    quad.rect = {16, 16, 96, 96};
    quad.color = {1, 0, 0, 1};
    quad.fillAmount = c.amount;
    quad.fillMethod = c.method;
    quad.fillOrigin = c.origin;
    quad.clockwise = c.clockwise;
    renderer_.drawScreenQuad(quad, &target);
    const Image img = test::readBack(target);
    test::writePng(img, std::string("halocast_ui_fill_") + c.name);
    // The tolerance of 0.02 is about 184 of the 9216 pixels, room for the stepped edge of a radial
    // fill.
    EXPECT_NEAR(coverage(img, 16, 16, 112, 112), c.expected, 0.02);
    EXPECT_NEAR(coverage(img, 0, 0, 128, 16), 0.0, 1e-9) << "nothing below the rectangle";
    // Maps a relative position to a pixel: 0.99 gives 16 + int(95.04) = 111, the last column
    // inside. A value of 1.0 would land on 112, already outside.
    auto at = [&](float u, float v) { return test::channel(img, 16 + int(u * 96), 16 + int(v * 96), 0); };
    // An empty fill has no lit pixel and a full one has no dark pixel, so the matching point in
    // those cases is a filler that goes unread.
    if (c.amount > 0) {
        EXPECT_GT(at(c.inX, c.inY), 128);
    }
    if (c.amount < 1) {
        EXPECT_LT(at(c.outX, c.outY), 128);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Fills, UiFillGLTest,
    ::testing::Values(
        // From the top, clockwise: the first quarter is the upper-right quadrant.
        FillCase{"RadialQuarterFromTop", FillMethod::Radial360, 0.25f, 2, true, 0.25, 0.75f, 0.75f, 0.25f, 0.75f},
        FillCase{"RadialQuarterFromTopCounterClockwise", FillMethod::Radial360, 0.25f, 2, false, 0.25, 0.25f, 0.75f,
                 0.75f, 0.75f},
        FillCase{"RadialQuarterFromBottom", FillMethod::Radial360, 0.25f, 0, true, 0.25, 0.25f, 0.25f, 0.75f, 0.25f},
        FillCase{"RadialHalf", FillMethod::Radial360, 0.5f, 2, true, 0.5, 0.75f, 0.25f, 0.25f, 0.5f},
        FillCase{"RadialFull", FillMethod::Radial360, 1.f, 0, true, 1.0, 0.5f, 0.5f, 0.f, 0.f},
        FillCase{"RadialNothing", FillMethod::Radial360, 0.f, 0, true, 0.0, 0.f, 0.f, 0.5f, 0.5f},
        FillCase{"HorizontalFromLeft", FillMethod::Horizontal, 0.3f, 0, true, 0.3, 0.1f, 0.5f, 0.5f, 0.5f},
        FillCase{"HorizontalFromRight", FillMethod::Horizontal, 0.3f, 1, true, 0.3, 0.9f, 0.5f, 0.5f, 0.5f},
        FillCase{"AmountAboveOneIsClamped", FillMethod::Horizontal, 1.7f, 0, true, 1.0, 0.99f, 0.5f, 0.f, 0.f}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UiDrawGLTest, TextureTintedAndBlendedOverWhatIsThere) {
    RenderTexture target(64, 64, 0, RenderTextureFormat::ARGBHalf);
    clear(target);
    Texture2D tex(2, 2, PixelFormat::RGBA16F);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) tex.setPixel(x, y, {0, 1, 0, 0.5f});
    ScreenQuad quad;
    quad.rect = {0, 0, 64, 64};
    quad.texture = &tex;
    quad.color = {1, 0.5f, 1, 1};
    renderer_.drawScreenQuad(quad, &target);
    Texture2D out(64, 64, PixelFormat::RGBA16F);
    out.readPixels(target, {0, 0, 64, 64}, 0, 0);
    EXPECT_NEAR(out.getPixel(32, 32).g, 0.25f, 0.002f);  // 0.5 green at alpha 0.5 over black
    EXPECT_NEAR(out.getPixel(32, 32).r, 0.f, 0.002f);
}

struct ScaleCase {
    const char* name;
    ScaleMode mode;
    // ScaleToFit shrinks the 2:1 texture to 80x40 inside the 80x80 rectangle, half of its area.
    // ScaleAndCrop enlarges it to 160x80 and cuts the sides, so the rectangle stays full.
    double expectedCoverage;  // of the square rectangle, by the 2:1 texture
};

class UiScaleGLTest : public UiDrawGLTest, public ::testing::WithParamInterface<ScaleCase> {};

TEST_P(UiScaleGLTest, WideTextureInASquare) {
    RenderTexture target(100, 100, 0);
    clear(target);
    // 2:1, red on its left half, green on its right half.
    Texture2D tex(4, 2, PixelFormat::RGBA8);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) tex.setPixel(x, y, x < 2 ? glm::vec4(1, 0, 0, 1) : glm::vec4(0, 1, 0, 1));
    // ScaleAndCrop makes each texel 40 pixels wide. Linear filtering would then mix about a
    // quarter of green into the red sample at x = 40, which point filtering avoids.
    tex.setFilterMode(FilterMode::Point);
    renderer_.drawTexture({10, 10, 80, 80}, tex, GetParam().mode, false, &target);
    const Image img = test::readBack(target);
    int lit = 0;
    for (int y = 10; y < 90; ++y)
        for (int x = 10; x < 90; ++x) lit += test::brightness(img, x, y) > 60;
    EXPECT_NEAR(lit / 6400.0, GetParam().expectedCoverage, 0.03);
    // Left of centre is red, right is green whatever the mode.
    EXPECT_GT(test::channel(img, 40, 50, 0), 200);
    // Row 50 lies in the middle of the band that ScaleToFit fills, rows 30 to 69, so both samples
    // hit the texture in that mode too.
    EXPECT_GT(test::channel(img, 60, 50, 1), 200);
}

INSTANTIATE_TEST_SUITE_P(Modes, UiScaleGLTest,
                         ::testing::Values(ScaleCase{"StretchToFill", ScaleMode::StretchToFill, 1.0},
                                           ScaleCase{"ScaleAndCrop", ScaleMode::ScaleAndCrop, 1.0},
                                           ScaleCase{"ScaleToFit", ScaleMode::ScaleToFit, 0.5}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UiDrawGLTest, TextDrawsGlyphsInsideItsRectangleOnly) {
    RenderTexture target(200, 60, 0);
    clear(target);
    const Rect rect{10, 10, 150, 40};
    renderer_.drawText(rect, "Halocast 360!\nSecond line wraps on", {1, 1, 1, 1}, 18.f, &target);
    const Image img = test::readBack(target);
    test::writePng(img, "halocast_ui_text");
    int inside = 0, outside = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 200; ++x) {
            const bool lit = test::channel(img, x, y, 0) > 128;
            const bool in = x >= 10 && x < 160 && y >= 10 && y < 50;
            (in ? inside : outside) += lit;
        }
    EXPECT_GT(inside, 300);
    EXPECT_EQ(outside, 0);
    // "H" in DejaVu Sans with 18-pixel lines: the baseline 14.4 pixels below the top (at
    // row 36), the capitals 11.3 pixels high, the left stem 1.5 pixels right of the
    // rectangle's edge and 1.5 pixels wide: lit from the top of the capitals down.
    EXPECT_GT(test::channel(img, 12, 46, 0), 128);
    EXPECT_GT(test::channel(img, 12, 37, 0), 128);
    EXPECT_LT(test::channel(img, 12, 48, 0), 64) << "above the capitals";
}

}  // namespace
}  // namespace halocast
