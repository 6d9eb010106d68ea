// Nearest-neighbour scaling as both front ends do it, the window and the video alike: of
// `out` pixels across (or down), pixel i shows the source pixel under its centre, source
// index floor((i + 1/2) * src / out), worked out in whole numbers. Whole-number factors
// give every source pixel the same number of output pixels; others spread the wider and
// narrower ones evenly, the same way in every program.
#pragma once

#include <cstdint>

namespace zox {

// For 0 <= i < out, and src, out > 0: the source index, in [0, src).
constexpr int nearest_source(int64_t i, int src, int out) {
    return static_cast<int>((2 * i + 1) * src / (2 * static_cast<int64_t>(out)));
}

}  // namespace zox
