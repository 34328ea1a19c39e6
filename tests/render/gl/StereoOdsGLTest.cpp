// Stereo panoramas measured against omni-directional stereo (ODS): every column seen from
// an eye IPD / 2 to the side, perpendicular to the column's heading, with rays parallel
// to the heading (the rig's convergence is put 100 km away).
//
// Markers are spheres whose brightness peaks exactly toward their centre as seen from the
// camera that drew them (fixtures' test_peak shader), so a parabola through the brightest
// pixel of each eye's image and its neighbours says, to a fraction of a pixel, which eye
// position the panorama shows there. Each case is one capture at one marker distance;
// errors are angles on the sphere and column differences, in pixels of a 4096-wide eye
// image. A case prints its markers as a table ("ODS ..." lines) for the record.

#include "platform/image/Half.h"
#include "platform/image/ImageCodec.h"
#include "render/gl/PanoramaCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

using namespace halocast;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kIpd = 0.066, kHalf = kIpd / 2;
constexpr double kConvergence = 100000.0;
// Angular radius of a marker: its image is about 27 px across at 4096.
constexpr double kMarkerRadiusDeg = 1.2;
// Markers this far away stand in for infinity: both modes must put them on the same pixels.
constexpr double kFar = 500.0;

double rad(double deg) { return deg * kPi / 180.0; }
double deg(double r) { return r * 180.0 / kPi; }

struct Spot {
    double lonDeg, latDeg, distance;
};

glm::dvec3 pointOf(const Spot& s) {
    const double lon = rad(s.lonDeg), lat = rad(s.latDeg);
    return glm::dvec3(std::cos(lat) * std::sin(lon), std::sin(lat), std::cos(lat) * std::cos(lon)) * s.distance;
}

std::string markerObjects(const std::vector<Spot>& spots) {
    std::string out;
    for (const Spot& s : spots) {
        const glm::dvec3 p = pointOf(s);
        const double scale = 2.0 * s.distance * std::sin(rad(kMarkerRadiusDeg));
        if (!out.empty()) out += ",";
        out += "{\"name\": \"M\", \"transform\": {\"position\": [" + std::to_string(p.x) + ", " + std::to_string(p.y) +
               ", " + std::to_string(p.z) + "], \"scale\": [" + std::to_string(scale) + ", " + std::to_string(scale) +
               ", " + std::to_string(scale) +
               "]}, \"components\": [{\"type\": \"MeshRenderer\", \"primitive\": \"sphere\", \"material\": "
               "\"Materials/TestPeak\"}]}";
    }
    return out;
}

// Where ODS shows a point to one eye: longitude and latitude in degrees. side = +1 for
// the left eye (it sits left of every heading and sees a point to its right), -1 for the
// right. A point inside the eyes' circle has no ODS image.
struct Direction {
    double lonDeg, latDeg;
};

Direction odsDirection(const Spot& s, int side) {
    const glm::dvec3 p = pointOf(s);
    const double rho = std::hypot(p.x, p.z);
    const double turn = std::asin(kHalf / rho);
    const double lon = std::atan2(p.x, p.z) + side * turn;
    return {deg(lon), deg(std::atan2(p.y, std::sqrt(rho * rho - kHalf * kHalf)))};
}

// The standard mode's side faces: a pinhole at the eye offset perpendicular to the face's
// heading, the left eye to the left. Of the four, the face whose view holds the point
// draws it; nullopt near a border, where either may.
std::optional<Direction> sideFaceDirection(const Spot& s, int side) {
    const glm::dvec3 p = pointOf(s);
    std::optional<Direction> found;
    int owners = 0;
    for (double heading : {0.0, 90.0, 180.0, -90.0}) {
        const double h = rad(heading);
        const glm::dvec3 forward(std::sin(h), 0, std::cos(h)), right(std::cos(h), 0, -std::sin(h));
        const glm::dvec3 ray = glm::normalize(p + double(side) * kHalf * right);
        const double along = glm::dot(ray, forward);
        // The face draws what lies within its cube face, away from the border by a margin.
        const double margin = 0.03;
        if (along - margin < std::abs(ray.y) || along - margin < std::abs(glm::dot(ray, right))) continue;
        ++owners;
        found = Direction{deg(std::atan2(ray.x, ray.z)), deg(std::asin(ray.y))};
    }
    if (owners != 1) return std::nullopt;
    return found;
}

// One eye's rectangle of a file; rows bottom first.
struct Eye {
    const Image* img;
    int x0, y0, w, h;
    float at(int x, int y) const {
        x = ((x % w) + w) % w;
        y = std::clamp(y, 0, h - 1);
        return halfToFloat(reinterpret_cast<const Half*>(img->row(y0 + y))[4 * (x0 + x)]);
    }
    double xOf(double lonDeg) const { return (lonDeg / 360.0 + 0.5) * w - 0.5; }
    double yOf(double latDeg) const { return (latDeg / 180.0 + 0.5) * h - 0.5; }
    Direction directionAt(double x, double y) const {
        return {((x + 0.5) / w - 0.5) * 360.0, ((y + 0.5) / h - 0.5) * 180.0};
    }
};

struct Peak {
    bool found = false;
    double x = 0, y = 0;  // eye pixels
    float value = 0;
    int blobs = 0;  // connected parts brighter than half, within the window
};

// The brightest pixel within `rx` x `ry` of (ex, ey), refined by a parabola along each axis,
// and how many separate bright parts the window holds.
Peak findPeak(const Eye& eye, double ex, double ey, int rx, int ry) {
    Peak p;
    const int cx = int(std::lround(ex)), cy = int(std::lround(ey));
    int bx = cx, by = cy;
    float best = -1;
    for (int y = cy - ry; y <= cy + ry; ++y)
        for (int x = cx - rx; x <= cx + rx; ++x)
            if (y >= 0 && y < eye.h && eye.at(x, y) > best) best = eye.at(x, y), bx = x, by = y;
    p.value = best;
    if (best < 0.5f) return p;
    p.found = true;
    auto vertex = [](double l, double c, double r) {
        const double curvature = l - 2 * c + r;
        return curvature < 0 ? 0.5 * (l - r) / curvature : 0.0;
    };
    p.x = bx + vertex(eye.at(bx - 1, by), eye.at(bx, by), eye.at(bx + 1, by));
    p.y = by + vertex(eye.at(bx, by - 1), eye.at(bx, by), eye.at(bx, by + 1));
    // Bright parts: flood fill over pixels above half.
    const int ww = 2 * rx + 1, wh = 2 * ry + 1;
    std::vector<char> seen(std::size_t(ww * wh), 0);
    std::vector<std::pair<int, int>> stack;
    for (int y = 0; y < wh; ++y)
        for (int x = 0; x < ww; ++x) {
            auto bright = [&](int i, int j) { return eye.at(cx - rx + i, cy - ry + j) > 0.5f; };
            if (seen[std::size_t(y * ww + x)] || !bright(x, y)) continue;
            ++p.blobs;
            stack.push_back({x, y});
            seen[std::size_t(y * ww + x)] = 1;
            while (!stack.empty()) {
                auto [i, j] = stack.back();
                stack.pop_back();
                for (int dj = -1; dj <= 1; ++dj)
                    for (int di = -1; di <= 1; ++di) {
                        const int a = i + di, b = j + dj;
                        if (a < 0 || b < 0 || a >= ww || b >= wh || seen[std::size_t(b * ww + a)] || !bright(a, b))
                            continue;
                        seen[std::size_t(b * ww + a)] = 1;
                        stack.push_back({a, b});
                    }
            }
        }
    return p;
}

// Angle between two directions, in pixels of a 4096-wide image.
double anglePx(const Direction& a, const Direction& b) {
    auto v = [](const Direction& d) {
        return glm::dvec3(std::cos(rad(d.latDeg)) * std::sin(rad(d.lonDeg)), std::sin(rad(d.latDeg)),
                          std::cos(rad(d.latDeg)) * std::cos(rad(d.lonDeg)));
    };
    const double chord = glm::length(v(a) - v(b));
    return 2.0 * std::asin(std::min(1.0, chord / 2.0)) * 4096.0 / (2.0 * kPi);
}

// Longitude difference a - b in degrees, in (-180, 180].
double lonDiff(double a, double b) {
    double d = std::fmod(a - b, 360.0);
    if (d <= -180) d += 360;
    if (d > 180) d -= 360;
    return d;
}

enum class Layout { TopBottom, SideBySide };

struct OdsCase {
    const char* name;
    Layout layout;
    int width, height;  // the whole file
    bool hq;
    int steps;
    double distance;
};
HALOCAST_PRINT_AS_NAME(OdsCase)

// What one marker measured to: each eye's direction error against ODS and the error of
// the disparity (left column minus right column), in pixels at 4096.
struct Measured {
    Spot spot;
    Peak left, right;
    double leftPx = 0, rightPx = 0, disparityPx = 0, odsDisparityPx = 0;
};

class Ods : public ::testing::TestWithParam<OdsCase> {
protected:
    // A grid of 16 headings (every 22.5 degrees: face centres, borders and halfway) at 7
    // latitudes up to 45 degrees, all at the case's distance; far markers between the
    // rows; and toward the poles, 8 headings at 60 and 75 degrees.
    static std::vector<Spot> gridSpots(double distance) {
        std::vector<Spot> spots;
        for (double lat : {-45.0, -30.0, -15.0, 0.0, 15.0, 30.0, 45.0})
            for (int k = -8; k < 8; ++k) spots.push_back({22.5 * k, lat, distance});
        return spots;
    }
    static std::vector<Spot> farSpots() {
        std::vector<Spot> spots;
        for (double lat : {-7.5, 7.5})
            for (int k = -4; k < 4; ++k) spots.push_back({45.0 * k + 11.25, lat, kFar});
        return spots;
    }
    static std::vector<Spot> poleSpots(double distance) {
        std::vector<Spot> spots;
        for (double lat : {-75.0, -60.0, 60.0, 75.0})
            for (int k = -4; k < 4; ++k) spots.push_back({45.0 * k + (lat > 0 ? 0.0 : 22.5), lat, distance});
        return spots;
    }

    void capture(const OdsCase& c, const std::vector<Spot>& spots) {
        file_ = cap_.run(markerObjects(spots),
                         {{"panoramaType",
                           c.layout == Layout::TopBottom ? "EquidistantStereo" : "EquidistantStereoSBS"},
                          {"ImageFormatType", "EXR_HDRI"},
                          {"resolution", c.width},
                          {"resolutionH", c.height},
                          {"IPDistance", kIpd},
                          {"EnvironmentDistance", kConvergence},
                          {"hQ", c.hq},
                          {"steps", c.steps}});
        ASSERT_FALSE(file_.empty());
        auto exr = decodeExr(file_);
        ASSERT_TRUE(exr.ok()) << exr.error;
        image_ = std::move(exr.image);
        ASSERT_EQ(image_.width, c.width);
        ASSERT_EQ(image_.height, c.height);
        const int W = c.width, H = c.height;
        if (c.layout == Layout::TopBottom)
            left_ = {&image_, 0, H / 2, W, H / 2}, right_ = {&image_, 0, 0, W, H / 2};
        else
            left_ = {&image_, 0, 0, W / 2, H}, right_ = {&image_, W / 2, 0, W / 2, H};
    }

    // Finds a marker in both eyes near where ODS puts it, within `window` pixels at 4096
    // (wider in longitude toward the poles).
    Measured measure(const Spot& s, double window) const {
        Measured m{s, {}, {}};
        const double scale = left_.w / 4096.0;
        const Direction wantL = odsDirection(s, +1), wantR = odsDirection(s, -1);
        const int ry = std::max(3, int(window * scale));
        auto rxAt = [&](double latDeg) { return std::max(3, int(window * scale / std::cos(rad(latDeg)))); };
        m.left = findPeak(left_, left_.xOf(wantL.lonDeg), left_.yOf(wantL.latDeg), rxAt(wantL.latDeg), ry);
        m.right = findPeak(right_, right_.xOf(wantR.lonDeg), right_.yOf(wantR.latDeg), rxAt(wantR.latDeg), ry);
        if (!m.left.found || !m.right.found) return m;
        const Direction gotL = left_.directionAt(m.left.x, m.left.y), gotR = right_.directionAt(m.right.x, m.right.y);
        m.leftPx = anglePx(gotL, wantL);
        m.rightPx = anglePx(gotR, wantR);
        const double pxPerDeg = 4096.0 / 360.0;
        m.odsDisparityPx = lonDiff(wantL.lonDeg, wantR.lonDeg) * pxPerDeg;
        m.disparityPx = lonDiff(gotL.lonDeg, gotR.lonDeg) * pxPerDeg - m.odsDisparityPx;
        return m;
    }

    static void print(const char* what, const OdsCase& c, const Measured& m) {
        std::printf(
            "ODS %-8s %-28s d=%4.1f m lat=%6.1f lon=%7.2f  left %6.2f px  right %6.2f px  disparity %+7.2f px"
            " (ODS %7.2f)\n",
            what, c.name, m.spot.distance, m.spot.latDeg, m.spot.lonDeg, m.leftPx, m.rightPx, m.disparityPx,
            m.odsDisparityPx);
    }

    test::PanoramaCapture cap_;
    std::filesystem::path file_;
    Image image_;
    Eye left_{}, right_{};
};

// Pixels per radian at 4096 across 360 degrees.
constexpr double kPxPerRad = 4096.0 / (2.0 * kPi);

TEST_P(Ods, EachEyeLooksFromItsOdsPosition) {
    const auto& c = GetParam();
    const std::vector<Spot> grid = gridSpots(c.distance), far = farSpots(), poles = poleSpots(c.distance);
    std::vector<Spot> all = grid;
    all.insert(all.end(), far.begin(), far.end());
    all.insert(all.end(), poles.begin(), poles.end());
    ASSERT_NO_FATAL_FAILURE(capture(c, all));

    const char* mode = c.hq ? "hq" : "standard";
    double worstDirection = 0, worstDisparity = 0;
    for (const Spot& s : grid) {
        SCOPED_TRACE("marker at longitude " + std::to_string(s.lonDeg) + ", latitude " + std::to_string(s.latDeg));
        const Measured m = measure(s, 48);
        ASSERT_TRUE(m.left.found && m.right.found) << "brightest " << m.left.value << " / " << m.right.value;
        print(mode, c, m);
        worstDirection = std::max({worstDirection, m.leftPx, m.rightPx});
        worstDisparity = std::max(worstDisparity, std::abs(m.disparityPx));
        if (c.hq) {
            // A column's eye sits at most half a pass's turn from its ODS place: near the
            // horizon that is within a pixel from 0.5 m, up to 45 degrees from 2 m (or from
            // 0.5 m with passes 90/24 degrees apart or closer).
            const bool target = std::abs(s.latDeg) <= 15 ||
                                (std::abs(s.latDeg) <= 45 && (c.distance >= 2 || c.steps >= 24));
            if (!target) continue;
            EXPECT_LT(m.leftPx, 1.0);
            EXPECT_LT(m.rightPx, 1.0);
            EXPECT_LT(std::abs(m.disparityPx), 1.0);
            continue;
        }
        // The standard mode: on the horizon at the side faces' centres as ODS (the eye sits
        // off its place only by the marker's own parallax, a few degrees), and everywhere in
        // the side band what the side face's pinhole at its own eye offset sees.
        if (s.latDeg == 0 && std::fmod(std::abs(s.lonDeg), 90.0) == 0) {
            EXPECT_LT(m.leftPx, 0.2);
            EXPECT_LT(m.rightPx, 0.2);
            EXPECT_LT(std::abs(m.disparityPx), 0.25);
        }
        if (std::abs(s.latDeg) <= 30) {
            for (int side : {+1, -1}) {
                const auto want = sideFaceDirection(s, side);
                if (!want) continue;
                const Eye& eye = side > 0 ? left_ : right_;
                const Peak& p = side > 0 ? m.left : m.right;
                EXPECT_LT(anglePx(eye.directionAt(p.x, p.y), *want), 0.5) << (side > 0 ? "left" : "right") << " eye";
            }
        }
        // On the horizon the disparity is short by at most what a face border gives.
        if (s.latDeg == 0) {
            const double border = 2.0 * (kHalf / s.distance) * (1.0 - std::cos(rad(45.0))) * kPxPerRad;
            EXPECT_LT(std::abs(m.disparityPx), border + 1.0);
        }
    }

    // Far away both modes agree with the direction itself, so they put a far marker on
    // the same pixels.
    double worstFar = 0;
    for (const Spot& s : far) {
        SCOPED_TRACE("far marker at longitude " + std::to_string(s.lonDeg) + ", latitude " + std::to_string(s.latDeg));
        const Measured m = measure(s, 8);
        ASSERT_TRUE(m.left.found && m.right.found);
        EXPECT_LT(m.leftPx, 0.25);
        EXPECT_LT(m.rightPx, 0.25);
        worstFar = std::max({worstFar, m.leftPx, m.rightPx});
    }

    // Toward the poles: one image per eye (no torn copy), and the eyes never swap.
    double worstPole = 0;
    for (const Spot& s : poles) {
        SCOPED_TRACE("marker at longitude " + std::to_string(s.lonDeg) + ", latitude " + std::to_string(s.latDeg));
        const Measured m = measure(s, 60);
        ASSERT_TRUE(m.left.found && m.right.found) << "brightest " << m.left.value << " / " << m.right.value;
        print(mode, c, m);
        EXPECT_EQ(m.left.blobs, 1);
        EXPECT_EQ(m.right.blobs, 1);
        EXPECT_GT(m.disparityPx + m.odsDisparityPx, 0.0) << "the left eye's longitude must exceed the right's";
        worstPole = std::max({worstPole, m.leftPx, m.rightPx});
    }
    RecordProperty("worstDirectionPx", std::to_string(worstDirection));
    RecordProperty("worstDisparityPx", std::to_string(worstDisparity));
    RecordProperty("worstFarPx", std::to_string(worstFar));
    RecordProperty("worstPolePx", std::to_string(worstPole));
}

INSTANTIATE_TEST_SUITE_P(
    Stereo, Ods,
    ::testing::Values(OdsCase{"Standard_0_5m", Layout::TopBottom, 4096, 4096, false, 10, 0.5},
                      OdsCase{"Standard_1m", Layout::TopBottom, 4096, 4096, false, 10, 1.0},
                      OdsCase{"Standard_2m", Layout::TopBottom, 4096, 4096, false, 10, 2.0},
                      OdsCase{"Standard_5m", Layout::TopBottom, 4096, 4096, false, 10, 5.0},
                      OdsCase{"Standard_9m", Layout::TopBottom, 4096, 4096, false, 10, 9.0},
                      OdsCase{"HighQuality_0_5m", Layout::TopBottom, 4096, 4096, true, 10, 0.5},
                      OdsCase{"HighQuality_1m", Layout::TopBottom, 4096, 4096, true, 10, 1.0},
                      OdsCase{"HighQuality_2m", Layout::TopBottom, 4096, 4096, true, 10, 2.0},
                      OdsCase{"HighQuality_5m", Layout::TopBottom, 4096, 4096, true, 10, 5.0},
                      OdsCase{"HighQuality_9m", Layout::TopBottom, 4096, 4096, true, 10, 9.0},
                      OdsCase{"HighQuality24Steps_0_5m", Layout::TopBottom, 4096, 4096, true, 24, 0.5},
                      OdsCase{"HighQualitySideBySide_0_5m", Layout::SideBySide, 4096, 1024, true, 10, 0.5},
                      OdsCase{"HighQualitySideBySide_2m", Layout::SideBySide, 4096, 1024, true, 10, 2.0}),
    [](const auto& info) { return std::string(info.param.name); });

// The error against the number of passes, at 0.5 m (the nearest marker distance), in a
// panorama half as wide: the turn between passes bounds how far a column's eye can sit
// from its ODS place (half a pass's turn, h), and with it the error: (IPD/2) / distance
// times (1 - cos h) across and sin(latitude) sin h up and down.
class OdsSteps : public Ods {};

TEST_P(OdsSteps, ErrorFollowsTheTurnBetweenPasses) {
    const auto& c = GetParam();
    const std::vector<Spot> grid = gridSpots(c.distance);
    ASSERT_NO_FATAL_FAILURE(capture(c, grid));
    const double h = rad(45.0 / c.steps);
    double direction15 = 0, disparity15 = 0, direction45 = 0, disparity45 = 0;
    for (const Spot& s : grid) {
        SCOPED_TRACE("marker at longitude " + std::to_string(s.lonDeg) + ", latitude " + std::to_string(s.latDeg));
        const Measured m = measure(s, 48);
        ASSERT_TRUE(m.left.found && m.right.found);
        print("steps", c, m);
        const double bound = (kHalf / s.distance) *
                             ((1.0 - std::cos(h)) / std::cos(rad(s.latDeg)) +
                              std::abs(std::sin(rad(s.latDeg))) * std::sin(h)) *
                             kPxPerRad;
        // Half a pixel of the half-width image for the peak's own error.
        EXPECT_LT(m.leftPx, bound + 1.0);
        EXPECT_LT(m.rightPx, bound + 1.0);
        EXPECT_LT(std::abs(m.disparityPx), 2.0 * bound + 1.0);
        const double direction = std::max(m.leftPx, m.rightPx), disparity = std::abs(m.disparityPx);
        if (std::abs(s.latDeg) <= 15)
            direction15 = std::max(direction15, direction), disparity15 = std::max(disparity15, disparity);
        direction45 = std::max(direction45, direction), disparity45 = std::max(disparity45, disparity);
    }
    std::printf(
        "ODS steps %2d at %.1f m: |lat| <= 15: direction %.2f px, disparity %.2f px; |lat| <= 45: direction "
        "%.2f px, disparity %.2f px\n",
        c.steps, c.distance, direction15, disparity15, direction45, disparity45);
    RecordProperty("direction15Px", std::to_string(direction15));
    RecordProperty("disparity15Px", std::to_string(disparity15));
    RecordProperty("direction45Px", std::to_string(direction45));
    RecordProperty("disparity45Px", std::to_string(disparity45));
}

INSTANTIATE_TEST_SUITE_P(Stereo, OdsSteps,
                         ::testing::Values(OdsCase{"Steps2", Layout::TopBottom, 2048, 2048, true, 2, 0.5},
                                           OdsCase{"Steps5", Layout::TopBottom, 2048, 2048, true, 5, 0.5},
                                           OdsCase{"Steps10", Layout::TopBottom, 2048, 2048, true, 10, 0.5},
                                           OdsCase{"Steps20", Layout::TopBottom, 2048, 2048, true, 20, 0.5},
                                           OdsCase{"Steps40", Layout::TopBottom, 2048, 2048, true, 40, 0.5}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
