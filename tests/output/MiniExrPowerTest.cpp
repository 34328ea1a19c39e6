// The writer's power against its definition, std::pow(s, 2.2f), bit for bit: a dense
// sample of every sign and exponent; every float is checked in MiniExrPowerEveryFloatTest.cpp.

#include "PowerCheck.h"

#include <gtest/gtest.h>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

using namespace powercheck;
using halocast::MiniEXR::HalfHelper;

namespace {

TEST(MiniExrPower, EverySignAndExponentMatchesStdPow) {
    // For each of the 512 sign-and-exponent values: runs of consecutive mantissas at the
    // ends and at random places, so that blocks mix fast and slow samples as frames do.
    std::mt19937 random(5);
    std::uint64_t bad = 0;
    for (std::uint32_t top = 0; top < 512; ++top) {
        bad += mismatches(std::uint64_t(top) << 23, 2000);
        bad += mismatches((std::uint64_t(top) << 23) + 0x7FFFFF - 1999, 2000);
        for (int i = 0; i < 4; ++i) bad += mismatches((std::uint64_t(top) << 23) + (random() & 0x7FF000), 2000);
    }
    EXPECT_EQ(bad, 0u);
}

TEST(MiniExrPower, HalfValuesAndFramesOfThemMatchStdPow) {
    // Blocks made only of values a half holds take the table; mixed blocks the estimate.
    std::vector<float> samples, expected;
    std::mt19937 random(9);
    for (std::uint32_t h = 0; h < 65536; ++h) samples.push_back(HalfHelper::HalfToSingle(std::uint16_t(h)));
    for (int i = 0; i < 1000; ++i) samples.push_back(std::uniform_real_distribution<float>(0.0f, 200.0f)(random));
    for (float s : samples) expected.push_back(std::pow(s, 2.2f));
    Writer::Raise(samples);
    for (std::size_t i = 0; i < samples.size(); ++i)
        ASSERT_EQ(bitsOf(samples[i]), bitsOf(expected[i])) << "sample " << i;
}

}  // namespace
