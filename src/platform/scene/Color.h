#pragma once
// Color: an RGBA colour as the scene stores it (four floats; linear or display values as
// the field that holds it says).

namespace halocast {

struct Color {
    float r = 0, g = 0, b = 0, a = 1;
    friend bool operator==(const Color&, const Color&) = default;
};

}  // namespace halocast
