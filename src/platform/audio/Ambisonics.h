#pragma once
// The conversion of four capsule signals of a tetrahedral microphone (A-format: left-
// front-up, right-front-down, left-back-down, right-back-up) into first-order B-format
// components W, Y, Z and X (ambisonic channel order), each scaled by 0.5.

#include "platform/audio/Panning.h"

#include <span>

namespace halocast {

// The gains of the four capsules of a virtual tetrahedral microphone at the listener for
// a mono sound from `direction` (the listener's space: x right, y up, z forward), in the
// order aFormatToBFormat() reads them: left-front-up, right-front-down, left-back-down,
// right-back-up. Each capsule n (a unit vector) picks up 0.5 (1 + √3 n·u) of the sound
// from the unit direction u, so that aFormatToBFormat() turns the four into first-order
// ambisonics with SN3D normalisation: W = 1, Y = u's leftward part, Z = its upward part,
// X = its forward part. A sound that is not spatial, or comes from the listener's
// centre, has 0.5 on every capsule: W alone.
ChannelGains tetrahedralGains(const Vec3& direction, bool spatial);

// In place, group by group: every complete group of four consecutive samples a, b, c, d
// (indices 0-3, 4-7, ...) becomes ((b + (a + c)) + d) * 0.5, ((a - d) - (b - c)) * 0.5,
// ((a - c) + (d - b)) * 0.5 and ((a - c) + (b - d)) * 0.5, in single precision and in
// exactly this order of operations. Samples of a last, incomplete group stay as they are.
// The block's channel count plays no part. Allocates nothing; any thread.
void aFormatToBFormat(std::span<float> interleaved);

}  // namespace halocast
