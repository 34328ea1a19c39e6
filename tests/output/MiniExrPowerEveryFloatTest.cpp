// The writer's power against std::pow(s, 2.2f) for every float its estimate handles: the
// positive floats from 2^-57 to just below 2^58, whose powers are normal floats (the
// others go to std::pow itself, or to the table of half values; MiniExrPowerTest.cpp
// samples them densely).

#include "PowerCheck.h"

namespace {

TEST(MiniExrPowerEveryFloat, MatchesStdPow) {
    const std::uint64_t first = std::uint64_t(127 - 57) << 23, last = std::uint64_t(127 + 58) << 23;
    EXPECT_EQ(powercheck::mismatches(first, last - first), 0u);
}

}  // namespace
