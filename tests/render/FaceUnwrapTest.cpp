// The unwrap on the CPU against the definitions it follows: an equirectangular pixel's
// direction, a 100-degree perspective view of it, bilinear filtering in linear light with
// the sRGB curve (IEC 61966-2-1), the Top and Down views' longitude weights, coverage, and
// the drawing order of overlapping pieces.

#include "render/FaceUnwrap.h"

#include "platform/image/Half.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace halocast;

namespace {

constexpr double kPi = 3.14159265358979323846;

struct FaceAxes {
    Vec3 right, up, forward;
};
// The rig's six views, in the rig's space: Front, Right, Left, Back, Top, Down.
const FaceAxes kFaces[6] = {
    {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},   {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}}, {{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}},
    {{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}, {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}}, {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
};

// A full-turn eye of w x h pixels whose every face is one piece over the whole image: each
// pixel goes to the face that holds its direction.
UnwrapLayout fullTurn(int w, int h, int faceSize) {
    UnwrapLayout l;
    l.width = w, l.height = h, l.faceSize = faceSize;
    for (int f = 0; f < 6; ++f) {
        l.faces.push_back({kFaces[f].right, kFaces[f].up, kFaces[f].forward});
        l.pieces.push_back({f, 0, double(w), 0, double(h), 0, 1, 0, 1});
    }
    return l;
}

// The direction of a pixel centre: u 0..1 is longitude -180..180 degrees, v 0..1 latitude
// -90..90, +Z straight ahead and +Y up.
glm::dvec3 directionOf(int x, int y, int w, int h) {
    const double lon = ((x + 0.5) / w - 0.5) * 2.0 * kPi, lat = ((y + 0.5) / h - 0.5) * kPi;
    return {std::cos(lat) * std::sin(lon), std::sin(lat), std::cos(lat) * std::cos(lon)};
}

Image halfImage(int w, int h) { return Image(w, h, PixelFormat::RGBA16F); }
void setHalf(Image& img, int x, int y, float r, float g, float b, float a) {
    auto* p = reinterpret_cast<Half*>(img.row(y)) + 4 * x;
    p[0] = floatToHalf(r), p[1] = floatToHalf(g), p[2] = floatToHalf(b), p[3] = floatToHalf(a);
}
float half(const Image& img, int x, int y, int c) {
    return halfToFloat(reinterpret_cast<const Half*>(img.row(y))[4 * x + c]);
}

// sRGB code of a linear value, by the standard's curve.
int srgbCode(double linear) {
    const double e = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
    return int(std::lround(e * 255.0));
}
double linearOf(int code) {
    const double e = code / 255.0;
    return e <= 0.04045 ? e / 12.92 : std::pow((e + 0.055) / 1.055, 2.4);
}

TEST(FaceUnwrap, EveryPixelSamplesTheFaceThatHoldsItsDirectionWhereAPerspectiveViewSeesIt) {
    // Each face texel holds its own texture coordinates and the face's number: a bilinear
    // sample of a linear function is exact, so a pixel shows where it sampled.
    const int n = 64, w = 96, h = 48;
    std::vector<Image> faces;
    for (int f = 0; f < 6; ++f) {
        Image img = halfImage(n, n);
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) setHalf(img, x, y, (x + 0.5f) / n, (y + 0.5f) / n, float(f) / 8.0f, 1.0f);
        faces.push_back(std::move(img));
    }
    UnwrapViews views;
    for (const Image& f : faces) views.face.push_back({&f, &f, &f, &f});
    const UnwrapLayout layout = fullTurn(w, h, n);
    ASSERT_TRUE(unwrapSupports(layout));
    Image out = halfImage(w, h);
    UnwrapTable(layout).unwrap(views, {&out, 0, 0, false, {0, 0, 0, 1}});

    const double tanHalf = std::tan(50.0 * kPi / 180.0);
    int checked = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const glm::dvec3 d = directionOf(x, y, w, h);
            int best = 0;
            double second = -2, top = -2;
            for (int f = 0; f < 6; ++f) {
                const double z = glm::dot(d, glm::dvec3(kFaces[f].forward));
                if (z > top)
                    second = top, top = z, best = f;
                else if (z > second)
                    second = z;
            }
            if (top - second < 1e-4) continue;  // on a border, where either face may draw
            const FaceAxes& a = kFaces[best];
            const double s = 0.5 + 0.5 * glm::dot(d, glm::dvec3(a.right)) / (top * tanHalf);
            const double t = 0.5 + 0.5 * glm::dot(d, glm::dvec3(a.up)) / (top * tanHalf);
            SCOPED_TRACE("pixel " + std::to_string(x) + "," + std::to_string(y));
            ASSERT_EQ(half(out, x, y, 2), float(best) / 8.0f);
            // Half floats hold the coordinates to 2^-11 near 1.
            EXPECT_NEAR(half(out, x, y, 0), s, 1e-3);
            EXPECT_NEAR(half(out, x, y, 1), t, 1e-3);
            EXPECT_EQ(half(out, x, y, 3), 1.0f);
            ++checked;
        }
    EXPECT_GT(checked, w * h * 9 / 10);
}

TEST(FaceUnwrap, EightBitFacesAreFilteredInLinearLight) {
    // The centre pixel of a 3 x 3 image looks straight ahead, halfway between the middle two
    // texel columns of the Front face: black on the left, white on the right.
    const int n = 8;
    Image front(n, n, PixelFormat::RGBA8), other(n, n, PixelFormat::RGBA8);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            std::uint8_t* p = front.row(y) + 4 * x;
            p[0] = p[1] = p[2] = x < n / 2 ? 0 : 255, p[3] = 255;
        }
    UnwrapViews views;
    for (int f = 0; f < 6; ++f) views.face.push_back({f == 0 ? &front : &other, nullptr, nullptr, nullptr});
    const UnwrapLayout layout = fullTurn(3, 3, n);
    Image out(3, 3, PixelFormat::RGB8);
    UnwrapTable(layout).unwrap(views, {&out, 0, 0, false, {0, 0, 0, 1}});
    // Half the light of white: sRGB code 188, not the 128 of mixing the codes.
    const std::uint8_t* centre = out.row(1) + 3;
    EXPECT_EQ(srgbCode(0.5), 188);
    EXPECT_EQ(centre[0], 188);
    EXPECT_EQ(centre[1], 188);
    EXPECT_EQ(centre[2], 188);
}

TEST(FaceUnwrap, CoverageKeepsTheBackgroundWhereNoCoveredTexelReaches) {
    // Front face: the left half uncovered (alpha 0, but a colour of its own), the right half
    // opaque white. The centre pixel samples both halves equally; the pixel left of it
    // samples only uncovered texels.
    const int n = 8;
    Image front(n, n, PixelFormat::RGBA8), other(n, n, PixelFormat::RGBA8);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            std::uint8_t* p = front.row(y) + 4 * x;
            if (x < n / 2)
                p[0] = 50, p[1] = 100, p[2] = 150, p[3] = 0;
            else
                p[0] = p[1] = p[2] = p[3] = 255;
        }
    UnwrapViews views;
    for (int f = 0; f < 6; ++f) views.face.push_back({f == 0 ? &front : &other, nullptr, nullptr, nullptr});
    // 31 pixels across the turn: the centre one looks ahead, its left neighbour 11.6 degrees
    // left, inside the uncovered half.
    const UnwrapLayout layout = fullTurn(31, 3, n);
    Image out(31, 3, PixelFormat::RGBA8);
    UnwrapTable(layout).unwrap(views, {&out, 0, 0, true, {0.2f, 0.4f, 0.6f, 0.0f}});

    const std::uint8_t* centre = out.row(1) + 4 * 15;
    // The colour is the filtered one, uncovered texels' colours included, and the alpha is
    // half covered.
    EXPECT_EQ(centre[0], srgbCode(0.5 * linearOf(50) + 0.5));
    EXPECT_EQ(centre[1], srgbCode(0.5 * linearOf(100) + 0.5));
    EXPECT_EQ(centre[2], srgbCode(0.5 * linearOf(150) + 0.5));
    EXPECT_EQ(centre[3], 128);
    const std::uint8_t* left = out.row(1) + 4 * 14;
    EXPECT_EQ(left[0], srgbCode(0.2));
    EXPECT_EQ(left[1], srgbCode(0.4));
    EXPECT_EQ(left[2], srgbCode(0.6));
    EXPECT_EQ(left[3], 0);
}

// The value a Top view mix shows at longitude `lonDeg` with views of values v: each view's
// weight falls linearly from 1 at its heading to 0 a quarter turn away (_Main at 0,
// _MainR at 180, _MainX at xSign * 90, _MainRX at -xSign * 90), normalised; the nearest
// view alone while the scanline passes render.
double mixedValue(double lonDeg, double xSign, const double (&v)[4], bool nearest) {
    auto weight = [&](double heading) {
        double d = std::fmod(std::abs(lonDeg - heading), 360.0);
        d = std::min(d, 360.0 - d);
        return std::max(0.0, 1.0 - d / 90.0);
    };
    double w[4] = {weight(0), weight(180), weight(xSign * 90), weight(-xSign * 90)};
    if (nearest) {
        const double top = std::max({w[0], w[1], w[2], w[3]});
        for (double& x : w) x = x >= top ? 1.0 : 0.0;
    }
    return (w[0] * v[0] + w[1] * v[1] + w[2] * v[2] + w[3] * v[3]) / (w[0] + w[1] + w[2] + w[3]);
}

struct MixCase {
    const char* name;
    float xSign;
    bool nearest;
};

class ViewMixing : public ::testing::TestWithParam<MixCase> {};

TEST_P(ViewMixing, TopViewsMixByLongitude) {
    const MixCase& c = GetParam();
    const int n = 8, w = 40, h = 4;
    const double values[4] = {0.1, 0.2, 0.4, 0.8};
    std::vector<Image> top;
    for (double v : values) {
        Image img = halfImage(n, n);
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) setHalf(img, x, y, float(v), 0, 0, 1);
        top.push_back(std::move(img));
    }
    Image other = halfImage(n, n);
    UnwrapLayout layout = fullTurn(w, h, n);
    layout.faces[4].blend = true, layout.faces[4].xSign = c.xSign;
    UnwrapViews views;
    for (int f = 0; f < 6; ++f)
        views.face.push_back(f == 4 ? std::array<const Image*, 4>{&top[0], &top[1], &top[2], &top[3]}
                                    : std::array<const Image*, 4>{&other, &other, &other, &other});
    Image out = halfImage(w, h);
    const UnwrapOutput to{&out, 0, 0, false, {0, 0, 0, 1}};
    if (c.nearest) {
        const ColumnSpan all{0, w};
        unwrapColumns(layout, true, {&all, 1}, views, to);
    } else {
        UnwrapTable(layout).unwrap(views, to);
    }
    // The top row (67.5 degrees up) lies in the Top face at every longitude.
    for (int x = 0; x < w; ++x) {
        const double lon = ((x + 0.5) / w - 0.5) * 360.0;
        // The values in half floats, and the weights to 1/32768.
        EXPECT_NEAR(half(out, x, h - 1, 0), mixedValue(lon, c.xSign, values, c.nearest), 1e-3)
            << "at " << lon << " degrees";
    }
}

INSTANTIATE_TEST_SUITE_P(FaceUnwrap, ViewMixing,
                         ::testing::Values(MixCase{"XSignPlus", 1.0f, false}, MixCase{"XSignMinus", -1.0f, false},
                                           MixCase{"NearestViewOnly", 1.0f, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FaceUnwrap, WhereTwoPiecesKeepAPixelTheOneDrawnLaterWins) {
    // Two faces look ahead, each a colour of its own; their pieces cover the image.
    const int n = 8, w = 16, h = 8;
    Image a = halfImage(n, n), b = halfImage(n, n);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) setHalf(a, x, y, 0.25f, 0, 0, 1), setHalf(b, x, y, 0.75f, 0, 0, 1);
    for (bool bLast : {true, false}) {
        UnwrapLayout layout;
        layout.width = w, layout.height = h, layout.faceSize = n;
        layout.faces = {{kFaces[0].right, kFaces[0].up, kFaces[0].forward},
                        {kFaces[0].right, kFaces[0].up, kFaces[0].forward}};
        const UnwrapPiece first{bLast ? 0 : 1, 0, double(w), 0, double(h), 0, 1, 0, 1};
        UnwrapPiece second = first;
        second.face = bLast ? 1 : 0;
        layout.pieces = {first, second};
        UnwrapViews views;
        views.face = {{&a, &a, &a, &a}, {&b, &b, &b, &b}};
        Image out = halfImage(w, h);
        UnwrapTable(layout).unwrap(views, {&out, 0, 0, false, {0, 0, 0, 1}});
        // Straight ahead: the Front faces draw; behind: no face, the background.
        EXPECT_EQ(half(out, w / 2, h / 2, 0), bLast ? 0.75f : 0.25f);
        EXPECT_EQ(half(out, 0, h / 2, 0), 0.0f);
        EXPECT_EQ(half(out, 0, h / 2, 3), 1.0f);
    }
}

TEST(FaceUnwrap, ColumnsOfAShiftedLayoutAreTheTablesColumnsMoved) {
    // A layout whose pieces are moved right by k pixels, with copies a turn to the left
    // filling the uncovered edge, shows the same picture k columns further right.
    const int n = 32, w = 64, h = 32, k = 5;
    std::vector<Image> faces;
    for (int f = 0; f < 6; ++f) {
        Image img(n, n, PixelFormat::RGBA8);
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                std::uint8_t* p = img.row(y) + 4 * x;
                p[0] = std::uint8_t(x * 8), p[1] = std::uint8_t(y * 8), p[2] = std::uint8_t(40 * f), p[3] = 255;
            }
        faces.push_back(std::move(img));
    }
    UnwrapViews views;
    for (const Image& f : faces) views.face.push_back({&f, &f, &f, &f});
    const UnwrapLayout layout = fullTurn(w, h, n);
    UnwrapLayout shifted = layout;
    for (UnwrapPiece& p : shifted.pieces) p.x0 += k, p.x1 += k;
    for (const UnwrapPiece& p : layout.pieces) {
        UnwrapPiece wrap = p;
        wrap.x0 += k - w, wrap.x1 += k - w;
        shifted.pieces.push_back(wrap);
    }
    Image table(w, h, PixelFormat::RGB8), columns(w, h, PixelFormat::RGB8);
    UnwrapTable(layout).unwrap(views, {&table, 0, 0, false, {0, 0, 0, 1}});
    const std::vector<ColumnSpan> spans{{0, 3}, {20, 30}, {60, 4}};
    unwrapColumns(shifted, false, spans, views, {&columns, 0, 0, false, {0, 0, 0, 1}});
    for (const ColumnSpan& s : spans)
        for (int x = s.first; x < s.first + s.count; ++x)
            for (int y = 0; y < h; ++y) {
                const std::uint8_t* got = columns.row(y) + 3 * x;
                const std::uint8_t* want = table.row(y) + 3 * ((x - k + w) % w);
                ASSERT_EQ(std::vector<int>(got, got + 3), std::vector<int>(want, want + 3))
                    << "column " << x << " row " << y;
            }
    // Columns outside the spans are left alone.
    EXPECT_EQ(columns.row(h / 2)[3 * 10], 0);
}

}  // namespace
