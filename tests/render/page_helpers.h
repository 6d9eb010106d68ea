// Looking at spare_page0 after a filler has run.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "display/modex_0.h"

namespace render_test {

// Columns painted on row y: every pixel that differs from the background byte.
inline std::vector<int> painted_columns(int y, uint8_t background) {
    std::vector<int> cols;
    for (int x = 0; x < 320; x++)
        if (spare_page0[320 * y + x] != background) cols.push_back(x);
    return cols;
}

// Columns first .. last inclusive, or empty when last < first.
inline std::vector<int> run_of(int first, int last) {
    std::vector<int> v;
    for (int x = first; x <= last; x++) v.push_back(x);
    return v;
}

inline int painted_count(uint8_t background) {
    int n = 0;
    for (uint32_t i = 0; i < spare_page_memory; i++) n += spare_page0[i] != background;
    return n;
}

inline void fill_page0(uint8_t b) { std::memset(spare_page0, b, spare_page_memory); }

}  // namespace render_test
