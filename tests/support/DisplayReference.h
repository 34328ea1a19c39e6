#pragma once
// Reference equations of the display side, written from their documents for tests to
// compare rendered pixels against: the sRGB encoding (IEC 61966-2-1) and the two tone
// curves of the "toneMapping" preference.

#include <algorithm>
#include <cmath>

#include <glm/glm.hpp>

namespace halocast::test {

// The sRGB encoding of a linear value (clamped to 0..1), as an 8-bit code.
inline int srgb8(double linear) {
    const double c = std::clamp(linear, 0.0, 1.0);
    const double encoded = c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
    return int(std::lround(encoded * 255));
}

// Khronos PBR Neutral, as Khronos publishes it: F90 = 0.04, Ks = 0.8 - F90, Kd = 0.15;
// x = min(R, G, B), f = x - x^2 / (4 F90) for x <= 2 F90 else F90, p = max(c - f),
// pn = 1 - (1 - Ks)^2 / (p + 1 - 2 Ks), g = 1 / (Kd (p - pn) + 1); c - f for p <= Ks,
// else (c - f) pn / p g + pn (1 - g).
inline glm::dvec3 pbrNeutral(glm::dvec3 c) {
    const double F90 = 0.04, Ks = 0.8 - F90, Kd = 0.15;
    const double x = std::min({c.r, c.g, c.b});
    const double f = x <= 2 * F90 ? x - x * x / (4 * F90) : F90;
    const glm::dvec3 shifted = c - f;
    const double p = std::max({shifted.r, shifted.g, shifted.b});
    if (p <= Ks) return shifted;
    const double pn = 1 - (1 - Ks) * (1 - Ks) / (p + 1 - 2 * Ks);
    const double g = 1 / (Kd * (p - pn) + 1);
    return shifted * (pn / p) * g + glm::dvec3(pn) * (1 - g);
}

// The ACES filmic curve's rational fit, x (2.51 x + 0.03) / (x (2.43 x + 0.59) + 0.14),
// clamped to 0..1.
inline glm::dvec3 acesFit(glm::dvec3 x) {
    return glm::clamp(x * (2.51 * x + 0.03) / (x * (2.43 * x + 0.59) + 0.14), 0.0, 1.0);
}

}  // namespace halocast::test
