// The flat polygon filler: one colour into spare_page0, every row intersected with all four
// edges afresh.
#include "render/flat.h"

#include <algorithm>
#include <cstring>

#include "display/modex_0.h"

namespace {
inline int16_t w16(int32_t v) { return static_cast<int16_t>(v); }
}  // namespace

// Fills x_start .. x_end-1 of row y. The callers in the demo keep x_start <= x_end <= 320 and
// y <= 199. Any other call stays inside the page: the run starts at the 16-bit offset
// 320·y + x_start and wraps around the 64 KB page, and a run with x_end < x_start is empty.
void draw_13h_hline(uint16_t x_start, uint16_t x_end, uint16_t y, uint8_t color) {
    if (x_end <= x_start) return;
    const uint32_t n = static_cast<uint32_t>(x_end - x_start);
    const uint32_t at = static_cast<uint16_t>(320u * y + x_start);
    const uint32_t first = std::min(n, spare_page_memory - at);
    std::memset(spare_page0 + at, color, first);
    if (first < n) std::memset(spare_page0, color, (n - first) & 0xFFFFu);
}

void draw_13h_poly(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t x3, int16_t y3,
                   int16_t x4, int16_t y4, int16_t color) {
    int16_t mny = y1, mxy = y1;
    if (y2 < mny) mny = y2;
    if (y3 < mny) mny = y3;
    if (y4 < mny) mny = y4;
    if (y2 > mxy) mxy = y2;
    if (y3 > mxy) mxy = y3;
    if (y4 > mxy) mxy = y4;
    if (mny > 199 || mxy < 0) return;
    if (mny < 0) mny = 0;
    if (mxy > 199) mxy = 199;

    const int16_t mul1 = w16(x1 - x4), div1 = w16(y1 - y4);
    const int16_t mul2 = w16(x2 - x1), div2 = w16(y2 - y1);
    const int16_t mul3 = w16(x3 - x2), div3 = w16(y3 - y2);
    const int16_t mul4 = w16(x4 - x3), div4 = w16(y4 - y3);

    // The edges in visiting order: start vertex, far end row, mul, div.
    struct edge {
        int16_t xs, ys, ye, mul, div;
    };
    const edge e[4] = {
        {x4, y4, y1, mul1, div1},
        {x1, y1, y2, mul2, div2},
        {x2, y2, y3, mul3, div3},
        {x3, y3, y4, mul4, div4},
    };

    for (int16_t yc = mny; yc <= mxy; yc++) {
        int16_t mnx = 320, mxx = -1;
        for (const edge& g : e) {
            if (g.ys == g.ye) continue;
            int16_t lo = g.ys < g.ye ? g.ys : g.ye;
            int16_t hi = g.ys < g.ye ? g.ye : g.ys;
            if (yc < lo || yc > hi) continue;
            // 16-bit product, truncating signed division. The ends differ, so div is not 0;
            // the one quotient that leaves 16 bits (-32768 / -1) wraps like the sum.
            int16_t p = w16(w16(yc - g.ys) * g.mul);
            int16_t x = w16(g.xs + static_cast<int32_t>(p) / g.div);
            if (x < mnx) mnx = x;
            if (x > mxx) mxx = x;
        }
        if (mnx < 0) mnx = 0;
        if (mxx > 319) mxx = 319;
        if (mnx <= mxx)
            draw_13h_hline(static_cast<uint16_t>(mnx), static_cast<uint16_t>(mxx),
                           static_cast<uint16_t>(yc), static_cast<uint8_t>(color));
    }
}
