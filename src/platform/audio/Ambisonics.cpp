#include "platform/audio/Ambisonics.h"

#include <cmath>

namespace halocast {

ChannelGains tetrahedralGains(const Vec3& direction, bool spatial) {
    ChannelGains g{};
    const float length = std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
    g[0] = g[1] = g[2] = g[3] = 0.5f;
    if (!spatial || !(length > 0.0f)) return g;
    // √3 n·u for n = (±1, ±1, ±1) / √3 is the signed sum of u's components.
    const float x = direction.x / length, y = direction.y / length, z = direction.z / length;
    g[0] = 0.5f * (1.0f - x + y + z);  // left, front, up
    g[1] = 0.5f * (1.0f + x - y + z);  // right, front, down
    g[2] = 0.5f * (1.0f - x - y - z);  // left, back, down
    g[3] = 0.5f * (1.0f + x + y - z);  // right, back, up
    return g;
}

void aFormatToBFormat(std::span<float> s) {
    for (std::size_t i = 0; i + 4 <= s.size(); i += 4) {
        const float a = s[i], b = s[i + 1], c = s[i + 2], d = s[i + 3];
        s[i] = ((b + (a + c)) + d) * 0.5f;
        s[i + 1] = ((a - d) - (b - c)) * 0.5f;
        s[i + 2] = ((a - c) + (d - b)) * 0.5f;
        s[i + 3] = ((a - c) + (b - d)) * 0.5f;
    }
}

}  // namespace halocast
