#pragma once
// Panning: the gain of a mono signal on each output channel, by where the sound comes
// from as the listener faces.
//
// Layouts by channel count (the order SDL and WAV files use): 1 mono; 2 (and 3, with an
// LFE) a stereo pair; 4 front left, front right, back left, back right; 5, 6, 7 and 8
// the same four speakers at 0, 1, 3, 4 (five channels) or 0, 1, 4, 5 (5.1 and up), the
// centre, LFE and side channels left silent. Stereo pans by the sine of the heading
// (front and back alike), four speakers pairwise between neighbours at ±45° and
// ±135°, both at constant power. A direction of length 0 sits in the middle; a sound
// that is not spatial plays at gain 1 on the front pair (the only channel in mono).

#include "platform/scene/Transform.h"

#include <array>

namespace halocast {

constexpr int kMaxAudioChannels = 8;
using ChannelGains = std::array<float, kMaxAudioChannels>;

// `direction`: the source in the listener's space (x right, z forward; y is ignored).
ChannelGains panGains(int channels, const Vec3& direction, bool spatial);

}  // namespace halocast
