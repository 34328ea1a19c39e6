// Captured panoramas checked at pixel level: every pixel of every layout looks where its
// (u, v) says (for a stereo eye, as turned by its toe-in), and the stereo eyes show the
// disparity the rig's geometry gives.

#include "platform/image/Half.h"
#include "platform/image/ImageCodec.h"
#include "platform/os/Files.h"
#include "render/gl/PanoramaCapture.h"

#include <gtest/gtest.h>

#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

using namespace halocast;

namespace {

constexpr double kPi = 3.14159265358979323846;

using Capture = test::PanoramaCapture;

// The direction a panorama pixel names: u 0..1 is longitude -180..180 with the centre
// forward (+Z) and longitude growing to the right, v 0..1 latitude -90..90. `span` is
// 360 or 180 degrees of longitude across the width.
glm::dvec3 directionOf(double u, double v, double span) {
    const double lon = (u - 0.5) * span * kPi / 180.0;
    const double lat = (v - 0.5) * kPi;
    return {std::cos(lat) * std::sin(lon), std::sin(lat), std::cos(lat) * std::cos(lon)};
}

// How a file holds its eyes. Rows are bottom first: the upper half of a top/bottom file is
// rows [h/2, h).
enum class Eyes { One, TopBottom, SideBySide };

struct MappingCase {
    const char* name;
    const char* panoramaType;
    Eyes eyes;
    const char* angle;
    int width, height;  // the whole file
    double span;
    bool hq = false;  // the scanline readback (steps 10): the same mapping, column by column
};
HALOCAST_PRINT_AS_NAME(MappingCase)

// One eye's rectangle of a file, and the turn of its side views about the vertical
// (radians, positive to the right).
struct EyeRegion {
    const char* key;
    int x0, y0, width, height;
    double turn;
};

// The left eye (the "R" face set) is the upper half of a top/bottom file and the left half
// of a side-by-side one.
std::vector<EyeRegion> eyeRegions(Eyes eyes, int w, int h, double turn) {
    switch (eyes) {
        case Eyes::One: return {{"mono", 0, 0, w, h, 0.0}};
        case Eyes::TopBottom: return {{"left", 0, h / 2, w, h / 2, turn}, {"right", 0, 0, w, h / 2, -turn}};
        case Eyes::SideBySide: return {{"left", 0, 0, w / 2, h, turn}, {"right", w / 2, 0, w / 2, h, -turn}};
    }
    return {};
}

// Eye geometry of the stereo cases (the capture's defaults, set explicitly).
constexpr double kIpd = 0.066, kConvergence = 2.0;

class Mapping : public ::testing::TestWithParam<MappingCase> {};

// What a pixel must show. The test material colours a pixel with the direction of the ray
// that reached it from the camera that drew it, so the dome's size does not enter (no
// parallax term), only the aim of that camera does.
// - One eye: every face camera looks along its node; the colour is the direction (u, v)
//   names.
// - Stereo: a face camera sits d = IPD / 2 beside its node and is turned toward the point
//   at the convergence distance C on the node's axis, by theta = atan(d / C) (0.945
//   degrees for 66 mm and 2 m: 10.8 px at 4096 across 360 degrees). The four side views of
//   an eye are all turned about the vertical, the left eye's to the right: in the side
//   band the colour is (u, v)'s direction turned by +theta (left) or -theta (right), to
//   the encoding's allowance. The Top and Down caps mix views from eyes set perpendicular
//   to different headings, each turned by theta about its own horizontal axis, so a cap
//   pixel is within theta of (u, v)'s direction.
// - Where the side band meets a cap the turns differ: they agree at the middle of each
//   cube edge and part most at the cube's corners, where a cap is the even mix of two
//   headings' views and turns the direction half as far as the side view does, which to
//   first order leaves the two neighbours theta / sqrt(6) apart (0.41 theta). Steps across
//   that border are allowed that much more.
// The colour is the direction in half floats, quantised twice (face texture, then
// panorama): up to about half a pixel of the error at 4096 is the encoding's, so this dense
// check allows one pixel at 4096 on top of the geometry, and the marker test below holds
// the mono mapping to half.
TEST_P(Mapping, EveryPixelLooksWhereItsCoordinatesSay) {
    const auto& c = GetParam();
    Capture cap;
    const auto file = cap.run(
        R"({"name": "Dome", "transform": {"scale": [200, 200, 200]},
            "components": [{"type": "MeshRenderer", "primitive": "sphere", "material": "Materials/TestDirection"}]})",
        {{"panoramaType", c.panoramaType},
         {"captureAngle", c.angle},
         {"ImageFormatType", "EXR_HDRI"},
         {"resolution", c.width},
         {"resolutionH", c.height},
         {"IPDistance", kIpd},
         {"EnvironmentDistance", kConvergence},
         {"hQ", c.hq}});
    ASSERT_FALSE(file.empty());
    auto exr = decodeExr(file);
    ASSERT_TRUE(exr.ok()) << exr.error;
    const Image& img = exr.image;
    ASSERT_EQ(img.width, c.width);
    ASSERT_EQ(img.height, c.height);

    const double encoding = 1.0 * 2.0 * kPi / 4096.0;
    const double theta = std::atan(kIpd / 2.0 / kConvergence);
    // Which face draws a direction near a side/cap border: the unwrap object sits 1000
    // units down, where floats are 6e-5 apart, so a face's quad can be 3e-5 of the image
    // height off. That moves the hand-over by up to 1.4e-4 in `dominance` (|y| less the
    // larger horizontal component, which changes by at most pi * sqrt(2) per image
    // height); within kBorder of a border either face may draw.
    constexpr double kBorder = 2e-4;
    enum Band { Side, Cap, Border };
    auto angle = [](double chord) { return 2.0 * std::asin(std::min(1.0, chord / 2.0)); };

    for (const EyeRegion& eye : eyeRegions(c.eyes, img.width, img.height, theta)) {
        SCOPED_TRACE(std::string(eye.key) + " eye");
        const int w = eye.width, h = eye.height;
        const double lonStep = c.span * kPi / 180.0 / w;  // one column, and the unit of the messages
        const double capTolerance = std::abs(eye.turn) + encoding;
        const double seamTolerance = std::abs(eye.turn) / std::sqrt(6.0) + encoding;
        std::vector<double> sinLon(w), cosLon(w), sinTurned(w), cosTurned(w);
        for (int x = 0; x < w; ++x) {
            const double lon = ((x + 0.5) / w - 0.5) * c.span * kPi / 180.0;
            sinLon[x] = std::sin(lon), cosLon[x] = std::cos(lon);
            sinTurned[x] = std::sin(lon + eye.turn), cosTurned[x] = std::cos(lon + eye.turn);
        }
        // Errors as chords |got - want|; a chord is turned into its angle at the end, and at
        // one column's angle the difference of two chords is that of the angles to a
        // millionth.
        double side = 0, capped = 0, step = 0, seam = 0;
        int sideX = 0, sideY = 0, capX = 0, capY = 0, stepX = 0, stepY = 0, seamX = 0, seamY = 0;
        for (int y = 0; y < h; ++y) {
            const auto* row = reinterpret_cast<const Half*>(img.row(eye.y0 + y)) + 4 * eye.x0;
            const double lat = ((y + 0.5) / h - 0.5) * kPi, sinLat = std::sin(lat), cosLat = std::cos(lat);
            const double stepChord = 2.0 * cosLat * std::sin(lonStep / 2.0);
            glm::dvec3 previous(0);
            Band previousBand = Side;
            for (int x = 0; x < w; ++x) {
                glm::dvec3 got(halfToFloat(row[4 * x]), halfToFloat(row[4 * x + 1]), halfToFloat(row[4 * x + 2]));
                const double len = glm::length(got);
                ASSERT_GT(len, 0.5) << "nothing drawn at " << eye.x0 + x << "," << eye.y0 + y;
                got /= len;
                const glm::dvec3 want(cosLat * sinLon[x], sinLat, cosLat * cosLon[x]);
                const double dominance = std::abs(want.y) - std::max(std::abs(want.x), std::abs(want.z));
                const Band band = dominance < -kBorder ? Side : dominance > kBorder ? Cap : Border;
                if (band == Side) {
                    const glm::dvec3 turned(cosLat * sinTurned[x], sinLat, cosLat * cosTurned[x]);
                    const double e = glm::length(got - turned);
                    if (e > side) side = e, sideX = x, sideY = y;
                } else {
                    const double e = glm::length(got - want);
                    if (e > capped) capped = e, capX = x, capY = y;
                }
                // No seam or tear: neighbours in a row differ by one column's angle, across face
                // borders as inside faces.
                if (x > 0) {
                    const double off = std::abs(glm::length(got - previous) - stepChord);
                    if (band != previousBand || band == Border) {
                        if (off > seam) seam = off, seamX = x, seamY = y;
                    } else if (off > step) {
                        step = off, stepX = x, stepY = y;
                    }
                }
                previous = got, previousBand = band;
            }
        }
        side = angle(side), capped = angle(capped);
        const int x0 = eye.x0, y0 = eye.y0;
        EXPECT_LT(side, encoding) << "side band: worst pixel (" << x0 + sideX << ", " << y0 + sideY << ") is off by "
                                  << side / lonStep << " px from its direction turned by " << eye.turn / lonStep
                                  << " px";
        EXPECT_LT(capped, capTolerance) << "caps: worst pixel (" << x0 + capX << ", " << y0 + capY << ") is off by "
                                        << capped / lonStep << " px";
        EXPECT_LT(step, encoding) << "step between (" << x0 + stepX - 1 << ", " << y0 + stepY << ") and (" << x0 + stepX
                                  << ", " << y0 + stepY << ") is off by " << step / lonStep << " px";
        EXPECT_LT(seam, seamTolerance) << "step across a side/cap border between (" << x0 + seamX - 1 << ", "
                                       << y0 + seamY << ") and (" << x0 + seamX << ", " << y0 + seamY << ") is off by "
                                       << seam / lonStep << " px";
        const std::string key = eye.key;
        RecordProperty(key + "SideWorstPx", std::to_string(side / lonStep));
        RecordProperty(key + "CapWorstPx", std::to_string(capped / lonStep));
        RecordProperty(key + "StepWorstPx", std::to_string(step / lonStep));
        RecordProperty(key + "SeamWorstPx", std::to_string(seam / lonStep));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Panorama, Mapping,
    ::testing::Values(
        MappingCase{"Full360", "EquidistantMono", Eyes::One, "_360", 4096, 2048, 360.0},
        MappingCase{"Front180", "EquidistantMono", Eyes::One, "_180", 2048, 2048, 180.0},
        MappingCase{"TopBottom360", "EquidistantStereo", Eyes::TopBottom, "_360", 4096, 4096, 360.0},
        MappingCase{"TopBottom180", "EquidistantStereo", Eyes::TopBottom, "_180", 2048, 4096, 180.0},
        MappingCase{"SideBySide360", "EquidistantStereoSBS", Eyes::SideBySide, "_360", 4096, 1024, 360.0},
        MappingCase{"SideBySide180", "EquidistantStereoSBS", Eyes::SideBySide, "_180", 4096, 2048, 180.0},
        // Every column of the scanline mode comes from a face looking along its heading,
        // toed in as the standard mode's side faces are: the same directions, and no seam
        // where neighbouring passes meet.
        MappingCase{"TopBottom360HighQuality", "EquidistantStereo", Eyes::TopBottom, "_360", 4096, 4096, 360.0, true},
        MappingCase{"TopBottom180HighQuality", "EquidistantStereo", Eyes::TopBottom, "_180", 2048, 4096, 180.0, true},
        MappingCase{"SideBySide360HighQuality", "EquidistantStereoSBS", Eyes::SideBySide, "_360", 4096, 1024, 360.0,
                    true}),
    [](const auto& info) { return std::string(info.param.name); });

// Small white spheres (1 degree across) on a grid of directions that crosses every face
// border and reaches toward both poles, in a mono panorama: each marker's centroid (of the
// file's values) must land where its direction says, within `tolerance` pixels. A
// sequence frame's faces are drawn with one sample per pixel (the "msaaSamples" default),
// which puts markers up to 0.15 px off at 4096 wide and 0.25 px for 180 degrees at 2048; a
// still's faces are anti-aliased by default, which must bring both within a tenth of a
// pixel.
struct MarkerCase {
    const char* name;
    bool still;
    const char* angle;
    int width, height;
    double span;
    double tolerance;  // pixels
};
HALOCAST_PRINT_AS_NAME(MarkerCase)

class Markers : public ::testing::TestWithParam<MarkerCase> {};

TEST_P(Markers, LandAtTheirKnownDirections) {
    const auto& c = GetParam();
    const int W = c.width, H = c.height;
    const double D = 10.0, radius = D * std::tan(0.5 * kPi / 180.0);
    const double reach = c.span / 2.0 - 15.0;     // keeps each marker's window inside a 180-degree image
    std::vector<std::pair<double, double>> dirs;  // (longitude, latitude), degrees
    for (double lat : {-75.0, -55.0, -35.0, -15.0, 0.0, 15.0, 35.0, 55.0, 75.0})
        for (double lon = -reach; lon <= reach; lon += 15.0) dirs.push_back({lon, lat});
    std::string objects;
    for (auto [lon, lat] : dirs) {
        const glm::dvec3 p = directionOf(lon / 360.0 + 0.5, lat / 180.0 + 0.5, 360.0) * D;
        if (!objects.empty()) objects += ",";
        objects += "{\"name\": \"M\", \"transform\": {\"position\": [" + std::to_string(p.x) + ", " +
                   std::to_string(p.y) + ", " + std::to_string(p.z) + "], \"scale\": [" + std::to_string(2 * radius) +
                   ", " + std::to_string(2 * radius) + ", " + std::to_string(2 * radius) +
                   "]}, \"components\": [{\"type\": \"MeshRenderer\", \"primitive\": \"sphere\", \"material\": "
                   "\"Materials/TestWhite\"}]}";
    }
    Capture cap;
    cap.still = c.still;
    const auto file = cap.run(objects, {{"panoramaType", "EquidistantMono"},
                                        {"captureAngle", c.angle},
                                        {"ImageFormatType", "PNG"},
                                        {"resolution", W},
                                        {"resolutionH", H}});
    ASSERT_FALSE(file.empty());
    auto png = decodePng(readFile(file));
    ASSERT_TRUE(png.ok()) << png.error;
    const Image& img = png.image;
    ASSERT_EQ(img.width, W);
    ASSERT_EQ(img.height, H);
    const int ch = bytesPerPixel(img.format);
    double worst = 0;
    for (auto [lon, lat] : dirs) {
        const double ex = (lon / c.span + 0.5) * W - 0.5, ey = (lat / 180.0 + 0.5) * H - 0.5;
        const int hw = int(24.0 / std::cos(lat * kPi / 180.0) * W / 4096.0 * 360.0 / c.span), hh = 24 * H / 2048;
        double sx = 0, sy = 0, sw = 0;
        for (int y = int(ey) - hh; y <= int(ey) + hh; ++y)
            for (int x = int(ex) - hw; x <= int(ex) + hw; ++x) {
                const std::uint8_t* p = img.row(y) + std::size_t((x + W) % W) * std::size_t(ch);
                const double w = p[0] + p[1] + p[2];
                sx += w * x, sy += w * y, sw += w;
            }
        ASSERT_GT(sw, 0) << "no marker near (" << lon << ", " << lat << ")";
        const double dx = (sx / sw - ex) * std::cos(lat * kPi / 180.0), dy = sy / sw - ey;
        const double err = std::sqrt(dx * dx + dy * dy);
        EXPECT_LT(err, c.tolerance) << "marker at longitude " << lon << ", latitude " << lat;
        worst = std::max(worst, err);
    }
    RecordProperty("worstMarkerErrorPx", std::to_string(worst));
}

INSTANTIATE_TEST_SUITE_P(PanoramaMapping, Markers,
                         ::testing::Values(MarkerCase{"Sequence360", false, "_360", 4096, 2048, 360.0, 0.5},
                                           MarkerCase{"Sequence180", false, "_180", 2048, 2048, 180.0, 0.5},
                                           MarkerCase{"Still360", true, "_360", 4096, 2048, 360.0, 0.1},
                                           MarkerCase{"Still180", true, "_180", 2048, 2048, 180.0, 0.1}),
                         [](const auto& info) { return std::string(info.param.name); });

// Stereo ---------------------------------------------------------------------------------

struct Marker {
    const char* material;
    double headingDeg, elevationDeg, distance;
};

std::string markerObjects(const std::vector<Marker>& markers) {
    std::string out;
    for (auto& m : markers) {
        const double h = m.headingDeg * kPi / 180, el = m.elevationDeg * kPi / 180;
        const double x = m.distance * std::cos(el) * std::sin(h), y = m.distance * std::sin(el),
                     z = m.distance * std::cos(el) * std::cos(h);
        const double r = 0.08 * m.distance;  // about 4.6 degrees across
        if (!out.empty()) out += ",";
        out += "{\"name\": \"" + std::string(m.material) + "\", \"transform\": {\"position\": [" + std::to_string(x) +
               ", " + std::to_string(y) + ", " + std::to_string(z) + "], \"scale\": [" + std::to_string(r) + ", " +
               std::to_string(r) + ", " + std::to_string(r) +
               "]}, \"components\": [{\"type\": \"MeshRenderer\", \"primitive\": \"sphere\", \"material\": "
               "\"Materials/" +
               m.material + "\"}]}";
    }
    return out;
}

struct Blob {
    double x = 0, y = 0;
    int n = 0;
};

// Centroid of the pixels of one marker colour within rows [y0, y1) of an 8-bit image.
Blob find(const Image& img, int y0, int y1, int r, int g, int b) {
    Blob blob;
    const int ch = bytesPerPixel(img.format);
    for (int y = y0; y < y1; ++y)
        for (int x = 0; x < img.width; ++x) {
            const std::uint8_t* p = img.row(y) + x * ch;
            if ((p[0] > 128) == bool(r) && (p[1] > 128) == bool(g) && (p[2] > 128) == bool(b) &&
                p[0] + p[1] + p[2] > 200) {
                blob.x += x, blob.y += y, ++blob.n;
            }
        }
    if (blob.n) blob.x /= blob.n, blob.y /= blob.n;
    return blob;
}

TEST(PanoramaStereo, DisparityFollowsTheRigAndTheLeftEyeIsOnTop) {
    const double ipd = 0.066, convergence = 2.0;
    const std::vector<Marker> markers = {{"TestRed", 0, 0, 1.0},
                                         {"TestGreen", 90, 0, 2.0},
                                         {"TestBlue", -90, 0, 6.0},
                                         {"TestYellow", 0, 62, 1.0},
                                         {"TestMagenta", 135, 75, 1.0}};
    Capture cap;
    const auto file = cap.run(markerObjects(markers), {{"panoramaType", "EquidistantStereo"},
                                                       {"ImageFormatType", "PNG"},
                                                       {"resolution", 4096},
                                                       {"resolutionH", 4096},
                                                       {"IPDistance", ipd},
                                                       {"EnvironmentDistance", convergence}});
    ASSERT_FALSE(file.empty());
    auto png = decodePng(readFile(file));
    ASSERT_TRUE(png.ok()) << png.error;
    const Image& img = png.image;
    const int W = img.width, half = img.height / 2;
    const double pxPerRad = W / (2.0 * kPi);
    const int colours[5][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {1, 0, 1}};

    for (std::size_t i = 0; i < markers.size(); ++i) {
        const auto& m = markers[i];
        SCOPED_TRACE(m.material);
        // Rows are bottom first: the upper half of the file is rows [half, 2 half).
        const Blob left = find(img, half, 2 * half, colours[i][0], colours[i][1], colours[i][2]);
        const Blob right = find(img, 0, half, colours[i][0], colours[i][1], colours[i][2]);
        ASSERT_GT(left.n, 20);
        ASSERT_GT(right.n, 20);
        // Both eyes see it in its own direction (within the disparity) and at the same height.
        const double expectedCol = (m.headingDeg / 360.0 + 0.5) * W - 0.5;
        EXPECT_NEAR((left.x + right.x) / 2, expectedCol, 2.0);
        EXPECT_NEAR(left.y - half, right.y, 2.0);
        const double disparity = left.x - right.x;
        const double d = ipd / 2;
        const double want = 2.0 * (std::atan(d / m.distance) - std::atan(d / convergence)) * pxPerRad;
        if (m.elevationDeg == 0) {
            // At the side faces' centres: the rig's geometry, to a pixel.
            EXPECT_NEAR(disparity, want, 1.0);
        } else {
            // Toward the poles: the eyes never swap (a near marker stays crossed), and
            // the image holds together (one blob per eye, no torn copy elsewhere).
            EXPECT_GT(disparity, 0.0);
            EXPECT_LT(disparity, 4.0 * std::abs(want) / std::cos(m.elevationDeg * kPi / 180) + 2.0);
        }
    }
}

// Alpha ----------------------------------------------------------------------------------

// A scene without sky: the main camera clears to a transparent colour, and the one object
// is a white ball straight ahead whose edge lies 20 degrees from the forward direction. With
// useAlpha a pixel's alpha says whether anything was drawn there: 1 on the ball, 0 around
// it, through the unwrap of every face; without it the file is opaque.
struct AlphaCase {
    const char* name;
    const char* panoramaType;
    const char* format;
    bool useAlpha;
    bool hq = false;
};
HALOCAST_PRINT_AS_NAME(AlphaCase)

class Coverage : public ::testing::TestWithParam<AlphaCase> {};

// The samples of `channel` ("A", "R") of an EXR file, line 0 first (the top), read by the
// OpenEXR library; a channel the file lacks reads as `fill`.
std::vector<float> exrChannel(const std::filesystem::path& file, const char* channel, float fill, int& w, int& h) {
    Imf::InputFile in(file.c_str());
    const auto window = in.header().dataWindow();
    w = window.max.x + 1, h = window.max.y + 1;
    std::vector<float> out(std::size_t(w) * std::size_t(h));
    Imf::FrameBuffer fb;
    fb.insert(channel, Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(out.data()), 4, 4 * std::size_t(w), 1, 1, fill));
    in.setFrameBuffer(fb);
    in.readPixels(0, h - 1);
    return out;
}

TEST_P(Coverage, AlphaIsOneWhereTheBallIsAndZeroAroundIt) {
    const auto& c = GetParam();
    const double edgeDeg = 20.0, distance = 10.0;
    const double diameter = 2.0 * distance * std::sin(edgeDeg * kPi / 180.0);
    const std::string ball =
        R"({"name": "Ball", "transform": {"position": [0, 0, )" + std::to_string(distance) + R"(], "scale": [)" +
        std::to_string(diameter) + ", " + std::to_string(diameter) + ", " + std::to_string(diameter) +
        R"(]}, "components": [{"type": "MeshRenderer", "primitive": "sphere", "material": "Materials/TestWhite"}]})";
    const bool stereo = std::string(c.panoramaType) != "EquidistantMono";
    const int W = 512, H = stereo ? 512 : 256;
    Capture cap;
    const auto file = cap.run(ball,
                              {{"panoramaType", c.panoramaType},
                               {"ImageFormatType", c.format},
                               {"resolution", W},
                               {"resolutionH", H},
                               {"IPDistance", 0.0},
                               {"useAlpha", c.useAlpha},
                               {"hQ", c.hq}},
                              {{"backgroundColor", {0.2, 0.4, 0.6, 0.0}}});
    ASSERT_FALSE(file.empty());

    // alpha(x, y) and red(x, y) with y counted from the top of the file, 0 to 1.
    std::vector<float> alpha, red;
    const bool exr = std::string(c.format) == "EXR_HDRI";
    if (exr) {
        int w = 0, h = 0;
        alpha = exrChannel(file, "A", 1.0f, w, h);
        red = exrChannel(file, "R", 0.0f, w, h);
        ASSERT_EQ(w, W);
        ASSERT_EQ(h, H);
    } else {
        auto png = decodePng(readFile(file));
        ASSERT_TRUE(png.ok()) << png.error;
        const Image& img = png.image;
        ASSERT_EQ(img.width, W);
        ASSERT_EQ(img.height, H);
        // An opaque capture writes an RGB file, one with alpha an RGBA file.
        ASSERT_EQ(img.format, c.useAlpha ? PixelFormat::RGBA8 : PixelFormat::RGB8);
        const int ch = bytesPerPixel(img.format);
        for (int y = 0; y < H; ++y) {
            const std::uint8_t* row = img.row(H - 1 - y);  // rows decode bottom first
            for (int x = 0; x < W; ++x) {
                red.push_back(row[x * ch] / 255.0f);
                alpha.push_back(ch == 4 ? row[x * ch + 3] / 255.0f : 1.0f);
            }
        }
    }

    // Each eye's rectangle: a top/bottom file holds two eyes of H / 2 rows.
    const int eyeH = stereo ? H / 2 : H;
    // Filtering the faces' half floats may land one step of a half below 1 (2^-11); an
    // 8-bit file is exact.
    constexpr float kOneStep = 1.0f / 2048.0f;
    // Pixels more than 1.5 degrees (two rows) from the ball's edge are checked.
    const double margin = 1.5;
    int inside = 0, outside = 0, badInside = 0, badOutside = 0;
    for (int y = 0; y < H; ++y) {
        const int ey = y % eyeH;
        const double lat = (0.5 - (ey + 0.5) / eyeH) * kPi;
        for (int x = 0; x < W; ++x) {
            const double lon = ((x + 0.5) / W - 0.5) * 2.0 * kPi;
            const double fromForward = std::acos(std::cos(lat) * std::cos(lon)) * 180.0 / kPi;
            const float a = alpha[std::size_t(y) * W + std::size_t(x)], r = red[std::size_t(y) * W + std::size_t(x)];
            if (fromForward < edgeDeg - margin) {
                ++inside;
                if (std::abs(a - 1.0f) > kOneStep || std::abs(r - 1.0f) > kOneStep) ++badInside;
            } else if (fromForward > edgeDeg + margin) {
                ++outside;
                // Nothing drawn: transparent with useAlpha, else the clear colour, opaque.
                const bool ok = c.useAlpha ? a == 0.0f : a == 1.0f && std::abs(r - (exr ? 0.2f : 0.4845f)) < 0.01f;
                if (!ok) ++badOutside;
            }
        }
    }
    EXPECT_GT(inside, W * H / 100);
    EXPECT_GT(outside, W * H / 2);
    EXPECT_EQ(badInside, 0) << "of " << inside << " pixels on the ball";
    EXPECT_EQ(badOutside, 0) << "of " << outside << " pixels around it";
}

INSTANTIATE_TEST_SUITE_P(Panorama, Coverage,
                         ::testing::Values(AlphaCase{"PngMono", "EquidistantMono", "PNG", true},
                                           AlphaCase{"PngTopBottom", "EquidistantStereo", "PNG", true},
                                           AlphaCase{"PngTopBottomHighQuality", "EquidistantStereo", "PNG", true, true},
                                           AlphaCase{"ExrMono", "EquidistantMono", "EXR_HDRI", true},
                                           AlphaCase{"PngWithoutAlphaIsOpaque", "EquidistantMono", "PNG", false},
                                           AlphaCase{"ExrWithoutAlphaIsOpaque", "EquidistantMono", "EXR_HDRI", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
