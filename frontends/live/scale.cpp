/*
 * Scales a picture of palette indices into a rectangle of 32-bit pixels, clipped to the target.
 * prepare works out which source column each output column shows, and scale then walks the visible
 * rows, looks colours up through that table and copies a finished row when the next one shows the
 * same source row. The table is kept in the object between calls, so one Scaler must not be used
 * by two threads at once.
 */
#include "frontends/live/scale.h"

#include <algorithm>
#include <cstring>

#include "frontends/common/nearest.h"

namespace zox::live {

void Scaler::prepare(int src_w, int dest_w) {
    // The table depends on the two widths alone, so it is rebuilt only when the source or the
    // window changes size.
    if (src_w == src_w_ && dest_w == dest_w_) return;
    columns_.resize(static_cast<size_t>(dest_w));
    for (int x = 0; x < dest_w; ++x)
        columns_[static_cast<size_t>(x)] = static_cast<uint32_t>(nearest_source(x, src_w, dest_w));
    src_w_ = src_w;
    dest_w_ = dest_w;
}

void Scaler::scale(const uint8_t* src, int src_w, int src_h, const uint32_t* palette, uint32_t* dst, int dst_w,
                   int dst_h, int pitch, const Rect& dest) {
    if (src_w <= 0 || src_h <= 0 || dest.w <= 0 || dest.h <= 0) return;
    prepare(src_w, dest.w);
    // The visible part of dest.
    const int x0 = std::max(dest.x, 0), x1 = std::min<int64_t>(static_cast<int64_t>(dest.x) + dest.w, dst_w);
    const int y0 = std::max(dest.y, 0), y1 = std::min<int64_t>(static_cast<int64_t>(dest.y) + dest.h, dst_h);
    if (x0 >= x1 || y0 >= y1) return;
    // Skips the columns cut off at the left: with dest.x = -10 the first visible pixel uses entry
    // 10.
    const uint32_t* const map = columns_.data() + (x0 - dest.x);
    const int n = x1 - x0;
    const uint32_t* previous = nullptr;
    int64_t previous_row = -1;
    for (int y = y0; y < y1; ++y) {
        const int64_t sy = nearest_source(static_cast<int64_t>(y) - dest.y, src_h, dest.h);
        uint32_t* out = dst + static_cast<size_t>(y) * static_cast<size_t>(pitch) + x0;
        if (sy == previous_row) {
            // The copy is taken from the target itself, so nothing may be drawn over it until all
            // rows are done.
            std::memcpy(out, previous, static_cast<size_t>(n) * 4);
            continue;
        }
        const uint8_t* in = src + static_cast<size_t>(sy) * static_cast<size_t>(src_w);
        int x = 0;
        for (; x + 8 <= n; x += 8) {
            const uint32_t* m = map + x;
            const uint32_t c0 = palette[in[m[0]]], c1 = palette[in[m[1]]], c2 = palette[in[m[2]]], c3 = palette[in[m[3]]];
            const uint32_t c4 = palette[in[m[4]]], c5 = palette[in[m[5]]], c6 = palette[in[m[6]]], c7 = palette[in[m[7]]];
            out[x] = c0; out[x + 1] = c1; out[x + 2] = c2; out[x + 3] = c3;
            out[x + 4] = c4; out[x + 5] = c5; out[x + 6] = c6; out[x + 7] = c7;
        }
        // The last n % 8 pixels, one by one.
        for (; x < n; ++x) out[x] = palette[in[map[x]]];
        previous = out;
        previous_row = sy;
    }
}

}  // namespace zox::live
