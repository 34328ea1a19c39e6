/*
 * Turns a direction into channel gains by the first route that fits: mono, not spatial, stereo
 * pair, or a ring of four speakers. Only the speakers speakersOf() names are written, so the other
 * channels keep their starting zero. Nothing is kept between calls.
 */
#include "platform/audio/Panning.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace halocast {

namespace {

// Indices of front left, front right, back left and back right; -1 where a layout has
// no such speaker.
struct Speakers {
    int fl, fr, bl, br;
};

Speakers speakersOf(int channels) {
    switch (channels) {
        case 1: return {0, -1, -1, -1};
        case 2:
        case 3: return {0, 1, -1, -1};
        case 4: return {0, 1, 2, 3};
        case 5: return {0, 1, 3, 4};
        default: return {0, 1, 4, 5};
    }
}

}  // namespace

ChannelGains panGains(int channels, const Vec3& direction, bool spatial) {
    ChannelGains g{};
    if (channels < 1) return g;
    const Speakers s = speakersOf(std::min(channels, kMaxAudioChannels));
    if (s.fr < 0) {
        g[0] = 1.0f;
        return g;
    }
    if (!spatial) {
        g[std::size_t(s.fl)] = g[std::size_t(s.fr)] = 1.0f;
        return g;
    }
    constexpr double pi = std::numbers::pi;
    const bool centred = direction.x == 0.0f && direction.z == 0.0f;
    const double heading = centred ? 0.0
                                   : std::atan2(double(direction.x), double(direction.z));  // 0 ahead, +pi/2 right
    if (s.bl < 0) {
        // The sine maps to an angle from 0 to pi/2: straight ahead gives 0.707 on both, pi/2 to
        // the right gives 0 and 1.
        const double p = centred ? 0.0 : std::sin(heading);
        g[std::size_t(s.fl)] = float(std::cos((p + 1.0) * pi / 4.0));
        g[std::size_t(s.fr)] = float(std::sin((p + 1.0) * pi / 4.0));
        return g;
    }
    if (centred) {
        for (int i : {s.fl, s.fr, s.bl, s.br}) g[std::size_t(i)] = 0.5f;
        return g;
    }
    // Around from front left (0) through front right, back right and back left.
    const int ring[4] = {s.fl, s.fr, s.br, s.bl};
    double phi = std::fmod(heading + pi / 4.0, 2.0 * pi);
    if (phi < 0) phi += 2.0 * pi;
    const double quarter = pi / 2.0;
    // Rounding can bring phi up to 2 pi, where the quotient is 4; the cap keeps the index inside
    // ring. A heading of pi/2 gives phi 3 pi/4, k 1 and f 0.5: front right and back right at 0.707
    // each.
    const int k = std::min(3, int(phi / quarter));
    const double f = (phi - k * quarter) / quarter;
    g[std::size_t(ring[k])] += float(std::cos(f * quarter));
    g[std::size_t(ring[(k + 1) % 4])] += float(std::sin(f * quarter));
    return g;
}

}  // namespace halocast
