#include "platform/image/Half.h"

namespace halocast::detail {

namespace {
constexpr std::array<float, 65536> buildHalfToFloat() {
    std::array<float, 65536> table{};
    for (std::uint32_t h = 0; h < 65536; ++h) table[h] = halfToFloatBits(Half(h));
    return table;
}
}  // namespace

// Constant-initialised, so it is valid before any dynamic initialiser runs.
constinit const std::array<float, 65536> halfToFloatTable = buildHalfToFloat();

}  // namespace halocast::detail
