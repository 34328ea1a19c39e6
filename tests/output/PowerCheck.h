#pragma once
// Checks of the writer's power against std::pow(s, 2.2f) over ranges of float bit patterns.

#include "output/MiniExr.h"

#include <gtest/gtest.h>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

namespace powercheck {

using Writer = halocast::MiniEXR::MiniEXR;

inline std::uint32_t bitsOf(float f) {
    std::uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

inline float floatOf(std::uint32_t b) {
    float f;
    std::memcpy(&f, &b, 4);
    return f;
}

// Raises the floats with bits [first, first + count) and counts those that differ from
// std::pow; reports the first few.
inline std::uint64_t mismatches(std::uint64_t first, std::uint64_t count) {
    std::atomic<std::uint64_t> bad{0};
    constexpr std::uint64_t kChunk = 1 << 16;
    tbb::parallel_for(tbb::blocked_range<std::uint64_t>(0, (count + kChunk - 1) / kChunk), [&](const auto& chunks) {
        std::vector<float> samples;
        for (std::uint64_t c = chunks.begin(); c != chunks.end(); ++c) {
            const std::uint64_t a = first + c * kChunk, n = std::min(kChunk, first + count - a);
            samples.resize(n);
            for (std::uint64_t i = 0; i < n; ++i) samples[i] = floatOf(std::uint32_t(a + i));
            Writer::Raise(samples);
            for (std::uint64_t i = 0; i < n; ++i) {
                const float expected = std::pow(floatOf(std::uint32_t(a + i)), 2.2f);
                if (bitsOf(samples[i]) != bitsOf(expected)) {
                    if (bad++ < 5)
                        ADD_FAILURE() << std::hex << "float bits 0x" << (a + i) << ": 0x" << bitsOf(samples[i])
                                      << " instead of 0x" << bitsOf(expected);
                }
            }
        }
    });
    return bad;
}

}  // namespace powercheck
