// The virtual tetrahedral microphone of an ambisonic audio pass: its four capsule gains,
// turned into W, Y, Z, X by the recorder's fixed matrix, must be the first-order
// spherical harmonics of the sound's direction with SN3D normalisation (ACN 0-3):
// W = 1, Y = sin(azimuth) cos(elevation), Z = sin(elevation),
// X = cos(azimuth) cos(elevation), azimuth counted from the front towards the left.
// The engine's listener space has x right, y up, z forward.

#include "platform/audio/Ambisonics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <ostream>

namespace halocast {
namespace {

struct Direction {
    const char* name;
    double azimuth, elevation;  // degrees: azimuth towards the left, elevation up
    double distance;            // of the source; the gains do not depend on it
};
void PrintTo(const Direction& d, std::ostream* os) { *os << d.name; }

class AmbisonicMicrophone : public ::testing::TestWithParam<Direction> {};

TEST_P(AmbisonicMicrophone, GivesFirstOrderSn3dThroughTheRecordersMatrix) {
    const Direction& d = GetParam();
    const double az = d.azimuth * std::numbers::pi / 180.0, el = d.elevation * std::numbers::pi / 180.0;
    // Listener space: left is -x.
    const Vec3 where(float(-std::sin(az) * std::cos(el) * d.distance), float(std::sin(el) * d.distance),
                     float(std::cos(az) * std::cos(el) * d.distance));
    const ChannelGains g = tetrahedralGains(where, true);
    std::vector<float> block = {g[0], g[1], g[2], g[3]};
    aFormatToBFormat(block);
    EXPECT_NEAR(block[0], 1.0, 1e-5) << "W";
    EXPECT_NEAR(block[1], std::sin(az) * std::cos(el), 1e-5) << "Y";
    EXPECT_NEAR(block[2], std::sin(el), 1e-5) << "Z";
    EXPECT_NEAR(block[3], std::cos(az) * std::cos(el), 1e-5) << "X";
    for (int c = 4; c < kMaxAudioChannels; ++c) EXPECT_EQ(g[std::size_t(c)], 0.0f) << "channel " << c;
}

INSTANTIATE_TEST_SUITE_P(Directions, AmbisonicMicrophone,
                         ::testing::Values(Direction{"Front", 0, 0, 1}, Direction{"Left", 90, 0, 3},
                                           Direction{"Right", -90, 0, 0.5}, Direction{"Behind", 180, 0, 2},
                                           Direction{"Above", 0, 90, 10}, Direction{"Below", 0, -90, 1},
                                           Direction{"FrontLeftUp", 45, 35.264, 4},
                                           Direction{"BackRightSlightlyDown", -150, -20, 7}),
                         [](const auto& info) { return std::string(info.param.name); });

// A sound that is not spatial, or sits at the listener's centre, is W alone.
TEST(AmbisonicMicrophone, NonSpatialAndCentredSoundsAreOmnidirectional) {
    for (const auto& [where, spatial] : {std::pair{Vec3(3, 1, 2), false}, std::pair{Vec3(0, 0, 0), true}}) {
        const ChannelGains g = tetrahedralGains(where, spatial);
        std::vector<float> block = {g[0], g[1], g[2], g[3]};
        aFormatToBFormat(block);
        EXPECT_EQ(block, (std::vector<float>{1, 0, 0, 0}));
    }
}

}  // namespace
}  // namespace halocast
