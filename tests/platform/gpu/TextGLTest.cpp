// Screen-space text as a user sees it: capitals at the height, stems at the width and
// places DejaVu Sans's tables give for the requested size (read by the test), with
// anti-aliased edges: every pixel across an edge covered as much as the outline covers
// it, at the sizes the player and the capture preview use and beyond the atlas's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include <glm/gtc/packing.hpp>
#include <string>

#include "GpuTestSupport.h"
#include "platform/gpu/Font.h"
#include "platform/gpu/GpuError.h"
#include "platform/gpu/Renderer.h"
#include "support/FontTables.h"

namespace halocast {
namespace {

// Channel c of pixel (x, y) of a half-float image.
float linear(const Image& img, int x, int y, int c) {
    std::uint16_t half;
    std::memcpy(&half, img.row(y) + std::size_t(x) * 8 + std::size_t(c) * 2, 2);
    return glm::unpackHalf1x16(half);
}

// Coverage of the pixel [p, p + 1] by the interval [a, b].
double overlap(int p, double a, double b) {
    return std::clamp(std::min(b, p + 1.0) - std::max(a, double(p)), 0.0, 1.0);
}

class TextGLTest : public ::testing::Test {
protected:
    TextGLTest() : library_(test::shaderLoader()), renderer_(test::gpu(), library_) {}

    // White text over black reads back as its coverage.
    void clear(RenderTexture& target) { test::clearToBlack(renderer_, target); }

    ShaderLibrary library_;
    Renderer renderer_;
    test::FontTables font_{Font::systemUiFontPath()};
};

struct SizeCase {
    const char* name;
    float size;  // line height in pixels
};

class TextSizeGLTest : public TextGLTest, public ::testing::WithParamInterface<SizeCase> {};

// "IIII": each I is a stem, a rectangle of the font's box for 'I', one advance apart,
// standing on the baseline (the line's top minus the ascender, on a whole row).
TEST_P(TextSizeGLTest, StemsHaveTheFontsSizeAndAntiAliasedEdges) {
    const float size = GetParam().size;
    const int w = int(std::ceil(size * 3)) + 40, h = int(std::ceil(size)) + 20;
    RenderTexture target(w, h, 0, RenderTextureFormat::ARGBHalf);
    clear(target);
    const Rect rect{10.3f, 10, float(w - 20), size};
    renderer_.drawText(rect, "IIII", {1, 1, 1, 1}, size, &target);
    const Image img = test::readBack(target);
    test::writePng(img, std::string("halocast_text_I_") + GetParam().name);

    const double unit = size / double(font_.lineHeight());
    const test::FontTables::Box box = font_.box(U'I');
    const double advance = font_.advance(U'I') * unit;
    const double baseline = std::round(rect.y + rect.height - font_.ascender * unit);
    const double capTop = baseline + box.yMax * unit;
    auto cov = [&](int x, int y) { return double(linear(img, x, y, 0)); };

    // Across the stems, in the middle of the capitals' height.
    const int row = int(baseline + (capTop - baseline) / 2);
    int partial = 0;
    double worst = 0;
    for (int x = 0; x < w; ++x) {
        double expected = 0;
        for (int k = 0; k < 4; ++k)
            expected += overlap(x, rect.x + box.xMin * unit + k * advance, rect.x + box.xMax * unit + k * advance);
        worst = std::max(worst, std::abs(cov(x, row) - expected));
        partial += cov(x, row) > 0.05 && cov(x, row) < 0.95;
    }
    EXPECT_LT(worst, 0.06) << "coverage across the stems, row " << row;
    EXPECT_GE(partial, 4) << "edges in the middle of pixels are partly covered";

    // Up the first stem. Where its middle column of pixels lies wholly inside it, that
    // column's coverage; a narrower stem's coverage summed across it, over the same sum in the
    // middle row (the stem's width as drawn).
    const double left = rect.x + box.xMin * unit, right = rect.x + box.xMax * unit;
    const int x0 = int(left) - 1, x1 = int(right) + 2;
    auto across = [&](int y) {
        double sum = 0;
        for (int x = x0; x < x1; ++x) sum += cov(x, y);
        return sum;
    };
    EXPECT_NEAR(across(row), right - left, 0.06) << "stem width in pixels";
    const int inside = int(std::floor((left + right) / 2));
    const bool column = inside >= left && inside + 1 <= right;
    worst = 0;
    double height = 0;
    for (int y = 0; y < h; ++y) {
        const double share = column ? cov(inside, y) : across(y) / across(row);
        worst = std::max(worst, std::abs(share - overlap(y, baseline, capTop)));
        height += share;
    }
    EXPECT_LT(worst, 0.06) << "coverage up the stem" << (column ? ", column " + std::to_string(inside) : "");
    EXPECT_NEAR(height, box.yMax * unit, 0.06) << "capital height in pixels";
    EXPECT_LT(cov(column ? inside : x0 + 1, int(baseline) - 1), 0.02) << "nothing below the baseline";
}

// 12: the player's smallest (its hints, 0.06 units at 2.5 units away in a 720-pixel eye);
// 18: drawText's default; 22: the capture preview's remaining time; 48: the atlas's own;
// 96: twice that.
INSTANTIATE_TEST_SUITE_P(Sizes, TextSizeGLTest,
                         ::testing::Values(SizeCase{"Player12", 12}, SizeCase{"Default18", 18},
                                           SizeCase{"Preview22", 22}, SizeCase{"Atlas48", 48},
                                           SizeCase{"Magnified96", 96}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TextGLTest, ColourAndAlphaTintTheCoverage) {
    RenderTexture target(120, 60, 0, RenderTextureFormat::ARGBHalf);
    clear(target);
    renderer_.drawText({10, 10, 100, 40}, "I", {1, 0.5f, 0, 0.5f}, 40, &target);
    const Image img = test::readBack(target);
    // Inside the stem (x 13.4 .. 16.8; from the baseline on row 18 up 25 rows).
    EXPECT_NEAR(linear(img, 15, 25, 0), 0.5f, 0.01f);
    EXPECT_NEAR(linear(img, 15, 25, 1), 0.25f, 0.01f);
    EXPECT_NEAR(linear(img, 15, 25, 2), 0.f, 0.01f);
}

TEST_F(TextGLTest, AMissingFontIsOneClearErrorAndTheRestIsStillDrawn) {
    RenderTexture target(64, 32, 0, RenderTextureFormat::ARGBHalf);
    clear(target);
    renderer_.setUiFont("fonts-of-nowhere/DejaVuSans.ttf");
    try {
        renderer_.drawText({0, 0, 64, 32}, "I", {1, 1, 1, 1}, 20, &target);
        ADD_FAILURE() << "no error";
    } catch (const GpuError& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find("fonts-of-nowhere/DejaVuSans.ttf"), std::string::npos) << what;
        EXPECT_NE(what.find("fonts-dejavu-core"), std::string::npos) << what;
    }
    EXPECT_NO_THROW(renderer_.drawText({0, 0, 64, 32}, "I", {1, 1, 1, 1}, 20, &target)) << "said once";
    ScreenQuad quad;
    quad.rect = {0, 0, 8, 8};
    quad.color = {0, 1, 0, 1};
    renderer_.drawScreenQuad(quad, &target);
    Image img = test::readBack(target);
    EXPECT_NEAR(linear(img, 4, 4, 1), 1.f, 0.01f);
    EXPECT_EQ(linear(img, 30, 20, 0), 0.f) << "no text";
    // Given the font again, text draws again.
    renderer_.setUiFont(Font::systemUiFontPath());
    renderer_.drawText({0, 0, 64, 32}, "IIII", {1, 1, 1, 1}, 30, &target);
    img = test::readBack(target);
    double ink = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 10; x < 64; ++x) ink += linear(img, x, y, 0);
    EXPECT_GT(ink, 50);
}

}  // namespace
}  // namespace halocast
