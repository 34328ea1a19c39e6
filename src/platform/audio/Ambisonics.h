#pragma once
// The conversion of four capsule signals of a tetrahedral microphone (A-format: left-
// front-up, right-front-down, left-back-down, right-back-up) into first-order B-format
// components W, Y, Z and X (ambisonic channel order), each scaled by 0.5.

#include <span>

namespace halocast {

// In place, group by group: every complete group of four consecutive samples a, b, c, d
// (indices 0-3, 4-7, ...) becomes ((b + (a + c)) + d) * 0.5, ((a - d) - (b - c)) * 0.5,
// ((a - c) + (d - b)) * 0.5 and ((a - c) + (b - d)) * 0.5, in single precision and in
// exactly this order of operations. Samples of a last, incomplete group stay as they are.
// The block's channel count plays no part. Allocates nothing; any thread.
void aFormatToBFormat(std::span<float> interleaved);

}  // namespace halocast
