#pragma once
// How a command reports that it cannot go on: one line on stderr, "error: " first, and
// an exit status.

#include <cstdio>
#include <optional>
#include <string>

namespace halocast {

inline void fail(const std::string& line) { std::fprintf(stderr, "error: %s\n", line.c_str()); }

// The steps before a run's first frame return an exit status when they fail (2 for bad
// input, 1 when the GPU cannot be had), after one line on stderr; nullopt to go on.
using Failure = std::optional<int>;

}  // namespace halocast
