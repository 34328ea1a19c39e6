#include "platform/audio/Ambisonics.h"

namespace halocast {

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
