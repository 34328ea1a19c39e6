// AmbsionicsFilter: four capsule signals of a tetrahedral microphone into first-order
// ambisonics, checked on the exact groups of its contract and on plane waves from a
// table of directions.

#include "playback/AmbsionicsFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace halocast {
namespace {

std::vector<float> filtered(std::vector<float> samples, int channels = 4) {
    AmbsionicsFilter f;
    f.onAudioFilter(samples, channels);
    return samples;
}

TEST(AmbsionicsFilter, ExactGroups) {
    EXPECT_EQ(filtered({1, 0, 0, 0}), (std::vector<float>{0.5f, 0.5f, 0.5f, 0.5f}));
    EXPECT_EQ(filtered({0, 1, 0, 0}), (std::vector<float>{0.5f, -0.5f, -0.5f, 0.5f}));
    EXPECT_EQ(filtered({0, 0, 1, 0}), (std::vector<float>{0.5f, 0.5f, -0.5f, -0.5f}));
    EXPECT_EQ(filtered({0, 0, 0, 1}), (std::vector<float>{0.5f, -0.5f, 0.5f, -0.5f}));
    EXPECT_EQ(filtered({1, 1, 1, 1}), (std::vector<float>{2, 0, 0, 0}));
    // The channel count is not consulted; a last incomplete group stays as it is.
    EXPECT_EQ(filtered({1, 0, 0, 0, 0, 1, 0, 0, 7, 9}, 2),
              (std::vector<float>{0.5f, 0.5f, 0.5f, 0.5f, 0.5f, -0.5f, -0.5f, 0.5f, 7, 9}));
    EXPECT_TRUE(filtered({}).empty());
}

// A plane wave from direction u reaches the cardioid capsules (left-front-up,
// right-front-down, left-back-down, right-back-up) as 0.5 * (1 + d . u). The filter
// turns that into W = 1 and (X, Y, Z) = u / sqrt(3), in the order W, Y, Z, X, with X
// forward, Y left and Z up.
struct DirectionCase {
    const char* name;
    float x, y, z;  // forward, left, up (normalised below)
};
void PrintTo(const DirectionCase& c, std::ostream* os) { *os << c.name; }

class AmbisonicDirection : public ::testing::TestWithParam<DirectionCase> {};

TEST_P(AmbisonicDirection, IsEncodedInTheFirstOrderComponents) {
    const auto& c = GetParam();
    const float n = std::sqrt(c.x * c.x + c.y * c.y + c.z * c.z);
    const float u[3] = {c.x / n, c.y / n, c.z / n};
    const float k = 1.0f / std::sqrt(3.0f);
    const float capsules[4][3] = {{k, k, k}, {k, -k, -k}, {-k, k, -k}, {-k, -k, k}};
    std::vector<float> s(4);
    for (int i = 0; i < 4; ++i)
        s[std::size_t(i)] = 0.5f * (1.0f + capsules[i][0] * u[0] + capsules[i][1] * u[1] + capsules[i][2] * u[2]);
    const auto b = filtered(s);
    EXPECT_NEAR(b[0], 1.0f, 1e-5f) << "W";
    EXPECT_NEAR(b[1] * std::sqrt(3.0f), u[1], 1e-5f) << "Y (left)";
    EXPECT_NEAR(b[2] * std::sqrt(3.0f), u[2], 1e-5f) << "Z (up)";
    EXPECT_NEAR(b[3] * std::sqrt(3.0f), u[0], 1e-5f) << "X (forward)";
}

INSTANTIATE_TEST_SUITE_P(Ambisonics, AmbisonicDirection,
                         ::testing::Values(DirectionCase{"Front", 1, 0, 0}, DirectionCase{"Back", -1, 0, 0},
                                           DirectionCase{"Left", 0, 1, 0}, DirectionCase{"Right", 0, -1, 0},
                                           DirectionCase{"Up", 0, 0, 1}, DirectionCase{"Down", 0, 0, -1},
                                           DirectionCase{"FrontLeftUpCapsule", 1, 1, 1},
                                           DirectionCase{"RightBackDown", -1, -1, -1},
                                           DirectionCase{"FrontRightAbove", 2, -1, 0.5f},
                                           DirectionCase{"BehindLeftBelow", -0.3f, 0.8f, -0.4f}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace halocast
