// Stills drawn for real: a still of a tilted camera shows a level horizon from the first
// press on, with the camera's heading at the centre of the picture.

#include "capture/gl/GlCaptureScene.h"
#include "platform/image/Half.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace halocast;

namespace {

constexpr double kPi = 3.14159265358979323846;

// The camera of each case stands at Euler angles (pitch 20, yaw 90, roll 10): levelled,
// it looks along +X (yaw 90 turns +Z to +X), with +Y up and -Z to its right. The dome's
// material colours each pixel with the world direction it shows; a level panorama shows
// at (u, v) the direction (u - 0.5) 360 degrees of longitude right of the heading and
// (v - 0.5) 180 degrees of latitude up.
struct StillCase {
    const char* name;
    const char* panoramaType;
    bool hq;
};
HALOCAST_PRINT_AS_NAME(StillCase)

class TiltedStill : public ::testing::TestWithParam<StillCase> {};

TEST_P(TiltedStill, TheFirstStillIsLevelWithTheCamerasHeading) {
    const auto& c = GetParam();
    test::GlCaptureScene s;
    SceneObject& dome = s.addMesh("Dome", "sphere", "Materials/TestDirection");
    dome.transform().setLocalScale({200, 200, 200});
    s.camera->transform().setEulerAngles({20, 90, 10});
    s.vr->captureType = VRCaptureList::StillImage;
    s.vr->panoramaType = c.panoramaType == std::string("mono") ? VRModeList::EquidistantMono
                                                               : VRModeList::EquidistantStereo;
    s.vr->ImageFormatType = VRFormatList::EXR_HDRI;
    s.vr->resolution = 256;
    s.vr->resolutionH = s.vr->panoramaType == VRModeList::EquidistantMono ? 128 : 256;
    s.vr->IPDistance = 0;
    s.vr->hQ = c.hq;
    s.script->press(Key::Space, 2);
    s.run(6);
    ASSERT_TRUE(s.e.errors().empty()) << s.e.errors().front();
    const auto files = s.files();
    ASSERT_EQ(files.size(), 1u);
    auto exr = decodeExr(files.front());
    ASSERT_TRUE(exr.ok()) << exr.error;
    const Image& img = exr.image;
    const int w = img.width, h = s.vr->panoramaType == VRModeList::EquidistantMono ? img.height : img.height / 2;

    // Rows decode bottom first; the lower eye of a top/bottom still is rows [0, h). Every
    // pixel of a row looks at its row's latitude, and the centre column at the heading.
    double worstY = 0, worstHeading = 0;
    for (int y = 0; y < h; ++y) {
        const double lat = ((y + 0.5) / h - 0.5) * kPi;
        const auto* row = reinterpret_cast<const Half*>(img.row(y));
        for (int x = 0; x < w; ++x) {
            const glm::dvec3 d = glm::normalize(
                glm::dvec3(halfToFloat(row[4 * x]), halfToFloat(row[4 * x + 1]), halfToFloat(row[4 * x + 2])));
            worstY = std::max(worstY, std::abs(d.y - std::sin(lat)));
        }
        // The heading +X at the centre column, tilted to the row's latitude.
        const int x = w / 2;
        const double lon = ((x + 0.5) / w - 0.5) * 2.0 * kPi;
        const glm::dvec3 want(std::cos(lat) * std::cos(lon), std::sin(lat), -std::cos(lat) * std::sin(lon));
        const glm::dvec3 got = glm::normalize(
            glm::dvec3(halfToFloat(row[4 * x]), halfToFloat(row[4 * x + 1]), halfToFloat(row[4 * x + 2])));
        worstHeading = std::max(worstHeading, glm::length(got - want));
    }
    // Two pixels of the 256-wide picture, as angles (chords).
    const double allowed = 2.0 * 2.0 * kPi / 256.0;
    EXPECT_LT(worstY, allowed) << "the horizon is not level";
    EXPECT_LT(worstHeading, allowed) << "the centre column does not look along the heading";
}

INSTANTIATE_TEST_SUITE_P(Still, TiltedStill,
                         ::testing::Values(StillCase{"Mono", "mono", false}, StillCase{"TopBottom", "stereo", false},
                                           StillCase{"TopBottomHighQuality", "stereo", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
