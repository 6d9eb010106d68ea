/*
 * Computes whole-pixel rectangles and scale factors; initial_window reuses fit_4_3 on the reduced
 * desktop, then centres again on the full one.
 */
#include "frontends/live/geometry.h"

#include <algorithm>
#include <cstdint>

namespace zox::live {

Rect fit_4_3(int w, int h) {
    if (w <= 0 || h <= 0) return {};
    Rect r;
    // Products are 64-bit so large sizes cannot overflow. A height of 602 gives 2409 / 3 = 803
    // wide.
    if (static_cast<int64_t>(w) * 3 >= static_cast<int64_t>(h) * 4) {
        r.h = h;
        r.w = static_cast<int>((static_cast<int64_t>(h) * 4 + 1) / 3);  // rounded to the nearest pixel
        r.w = std::min(r.w, w);
    } else {
        r.w = w;
        r.h = static_cast<int>((static_cast<int64_t>(w) * 3 + 2) / 4);
        r.h = std::min(r.h, h);
    }
    r.x = (w - r.w) / 2;
    r.y = (h - r.h) / 2;
    return r;
}

IntegerScale integer_prescale(int src_w, int src_h, const Rect& dest) {
    // For 320x200 into 1152x864, 3.6 and 4.32 truncate to 3 and 4.
    IntegerScale s;
    if (src_w > 0) s.x = std::max(1, dest.w / src_w);
    if (src_h > 0) s.y = std::max(1, dest.h / src_h);
    return s;
}

Rect initial_window(int desk_w, int desk_h) {
    Rect r = fit_4_3(static_cast<int>(desk_w * 0.8), static_cast<int>(desk_h * 0.8));
    if (r.w < 320 || r.h < 240) r = {0, 0, 320, 240};
    r.x = (desk_w - r.w) / 2;
    r.y = (desk_h - r.h) / 2;
    return r;
}

}  // namespace zox::live
