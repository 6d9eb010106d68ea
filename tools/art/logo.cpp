// The intro's logo: five captions in chrome greys on black, one per band of the intro's
// band table. Rows 1..66 of the title band and the rows the zoom shows of each caption
// band carry the lettering; rows the zoom never shows stay black.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "tools/art/art.h"

namespace art {

namespace {

constexpr int logo_w = 320;
constexpr int logo_h = 281;

// Lettering set at `px`, centred on (cx, cy), in chrome brightness.
// With `glow`, a faint halo of light surrounds the letters; `lift` raises the darkest
// reflections towards white by that part.
void put_chrome(Field& dst, const Font& font, const std::string& text, int px, int tracking, double cx, double cy,
                int bevel, double horizon, double gloss = 1.0, double glow = 0.0, double lift = 0.0) {
    const Field cover = font.text(text, px, tracking, bevel + 4, pixel_aspect);
    const Relief relief = make_relief(cover, bevel);
    Field bright = chrome(relief, horizon, gloss);
    for (auto& v : bright.v) v = static_cast<float>(lift + (1 - lift) * v);
    const int x0 = static_cast<int>(std::floor(cx - cover.w / 2.0 + 0.5));
    const int y0 = static_cast<int>(std::floor(cy - cover.h / 2.0 + 0.5));
    if (glow > 0) {
        const Field halo = box_blur(cover, 2, 2);
        for (int y = 0; y < halo.h; ++y)
            for (int x = 0; x < halo.w; ++x) {
                const int dx = x0 + x, dy = y0 + y;
                if (dx < 0 || dy < 0 || dx >= dst.w || dy >= dst.h) continue;
                dst.at(dx, dy) = std::max(dst.at(dx, dy), static_cast<float>(glow * halo.at(x, y)));
            }
    }
    composite(dst, cover, bright, x0, y0);
}

// A thin bright line with soft ends, as a divider under a caption.
void put_rule(Field& dst, int y, double cx, double half_width, double strength) {
    for (int x = 0; x < dst.w; ++x) {
        const double d = std::fabs(x + 0.5 - cx) / half_width;
        if (d >= 1) continue;
        const double v = strength * (1 - d * d);
        dst.at(x, y) = static_cast<float>(std::max<double>(dst.at(x, y), v));
        if (y + 1 < dst.h) dst.at(x, y + 1) = static_cast<float>(std::max<double>(dst.at(x, y + 1), v * 0.35));
    }
}

// The nearest of the logo's fifteen values: black (0) or the greys 240 (63) .. 253 (3).
uint8_t grey_index(double level63) {
    static const int greys[14] = {63, 58, 54, 49, 44, 40, 35, 31, 26, 22, 17, 13, 8, 3};
    int best = 0;
    double best_d = level63;  // distance to black
    for (int i = 0; i < 14; ++i) {
        const double d = std::fabs(level63 - greys[i]);
        if (d < best_d) {
            best_d = d;
            best = 240 + i;
        }
    }
    return static_cast<uint8_t>(best);
}

// The intro's bands (first and last image row) in the order shown.
const int bands[5][2] = {{239, 278}, {66, 105}, {105, 170}, {170, 239}, {0, 66}};

// One caption on the screen as the intro shows it before its melt: the zoom's last step
// (scale 317, step 129/128) covers columns 2..319 of rows y_pos..y_pos + 65 with source rows
// 1..66 of the band, and every narrower step before it lies under it.
struct Caption {
    int first, last;
    uint16_t y_pos;
    std::vector<uint8_t> screen = std::vector<uint8_t>(65536, 0);
};

Caption zoomed(const Indexed& image, int band) {
    Caption c;
    c.first = bands[band][0];
    c.last = bands[band][1];
    c.y_pos = static_cast<uint16_t>(100 - ((c.last - c.first) >> 1));
    for (int k = 0; k <= 65; ++k) {
        const int r = k + 1;  // the band's row
        if (r > c.last - c.first) break;
        for (int x = 2; x <= 319; ++x) c.screen[size_t((c.y_pos + k) * 320 + x)] = image.at(((x - 2) * 129) >> 7, c.first + r);
    }
    return c;
}

// Where the melt first stores a green colour (239 or 255) within its first `steps` steps,
// as a rank in the order of its stores (later stores rank higher); -1 when it stores none.
long first_green(std::vector<uint8_t> screen, int steps) {
    auto at = [&](int x, int y) -> uint8_t& { return screen[static_cast<uint16_t>(320 * y + x)]; };
    long rank = 0, first = -1;
    auto put = [&](int x, int y, int s) {
        const uint8_t v = static_cast<uint8_t>((s >> 2) == 0 ? 0 : (s >> 2) - 1);
        at(x, y) = v;
        ++rank;
        if (v != 239 && v != 255) return true;
        first = rank;
        return false;
    };
    for (int k = 0; k < steps; ++k) {
        for (int y = 65; y <= 134; ++y)
            for (int x = 160; x >= 1; --x)
                if (!put(x, y, at(x + 2, y) + at(x + 1, y - 1) + at(x + 4, y) + at(x - 1, y + 1))) return first;
        for (int y = 65; y <= 134; ++y)
            for (int x = 160; x <= 319; ++x)
                if (!put(x, y, at(x - 2, y) + at(x + 1, y - 1) + at(x - 4, y) + at(x - 1, y + 1))) return first;
    }
    return first;
}

// The screen position of a store's rank, and its melt step.
void store_at(long rank, int& x, int& y, int& step) {
    const long per_pass = 70L * 160;
    --rank;
    step = static_cast<int>(rank / (2 * per_pass));
    const long in_step = rank % (2 * per_pass);
    const bool right = in_step >= per_pass;
    const long in_pass = in_step % per_pass;
    y = 65 + static_cast<int>(in_pass / 160);
    x = right ? 160 + static_cast<int>(in_pass % 160) : 160 - static_cast<int>(in_pass % 160);
}

// Mends the lettering until no melt step of any caption stores a green colour. Where the first
// green comes, the shade of one lettering pixel nearby (within the reach of the melt's pull in
// that step) moves by up to three steps, or a pixel of the darkest shades turns black, whichever
// change puts the first green furthest off. The melt's own arithmetic is the intro's; only the
// art gives way, by as little as it must.
void mend_melt(Indexed& image) {
    for (int band = 0; band < 5; ++band) {
        const Caption base = zoomed(image, band);
        for (int steps = 6;;) {
            const long now = first_green(zoomed(image, band).screen, steps);
            if (now < 0) {
                if (steps == 50) break;
                steps = 50;
                continue;
            }
            int gx, gy, gk;
            store_at(now, gx, gy, gk);
            int best_x = -1, best_y = -1, best_v = 0;
            long best = now;
            for (int reach = 1; reach <= 3 && best_x < 0; ++reach) {
                const int spread = (4 + 4 * gk) * reach;
                for (int sy = gy - 1 - (gk + 1) * reach; sy <= gy + 1 + reach; ++sy) {
                    const int r = sy - base.y_pos + 1;
                    if (r < 1 || r > base.last - base.first) continue;
                    for (int sx = std::max(2, gx - spread); sx <= std::min(319, gx + spread); ++sx) {
                        const int ix = ((sx - 2) * 129) >> 7, iy = base.first + r;
                        const uint8_t old = image.at(ix, iy);
                        if (old == 0) continue;
                        for (int d : {1, -1, 2, -2, 3, -3, 100}) {
                            // Or, for the darkest shades (brightness 17 and less of 63), black.
                            const int v = d == 100 ? (old >= 250 ? 0 : -1) : old + d;
                            if (v != 0 && (v < 240 || v > 253)) continue;
                            image.at(ix, iy) = static_cast<uint8_t>(v);
                            long n = first_green(zoomed(image, band).screen, steps);
                            image.at(ix, iy) = old;
                            if (n < 0) n = 1L << 40;
                            if (n > best) {
                                best = n;
                                best_x = ix;
                                best_y = iy;
                                best_v = v;
                            }
                        }
                    }
                }
            }
            if (best_x < 0) throw std::runtime_error("the logo's melt cannot be mended without a green pixel");
            image.at(best_x, best_y) = static_cast<uint8_t>(best_v);
        }
    }
}

}  // namespace

// Small lettering, flat and crisp: a hinted coverage sharpened to a hard edge with one step
// of smoothing, at `level` brightness.
void put_flat(Field& dst, const Font& font, const std::string& text, int px, int tracking, double cx, double cy,
              double level) {
    const Field cover = font.text(text, px, tracking, 1, pixel_aspect);
    const int x0 = static_cast<int>(std::floor(cx - cover.w / 2.0 + 0.5));
    const int y0 = static_cast<int>(std::floor(cy - cover.h / 2.0 + 0.5));
    for (int y = 0; y < cover.h; ++y)
        for (int x = 0; x < cover.w; ++x) {
            const int dx = x0 + x, dy = y0 + y;
            if (dx < 0 || dy < 0 || dx >= dst.w || dy >= dst.h) continue;
            const double c = smoothstep(0.2, 0.7, cover.at(x, y));
            dst.at(dx, dy) = static_cast<float>(std::max<double>(dst.at(dx, dy), level * c));
        }
}

Logo make_logo(const Fonts& fonts) {
    // The big chrome words and the small flat lines are painted apart: the chrome is cut by a
    // black row every fourth row (striped chrome), which keeps the intro's melt from averaging
    // a wide plain of shades into the green entry 239; the small lines are plain white.
    Field l(logo_w, logo_h), flat(logo_w, logo_h);
    const double lift = 0.5;  // the chrome's darkest reflections halfway to white

    // Title band, rows 1..66: the group's tag above the demo's name.
    put_rule(flat, 3, 160, 150, 0.55);
    put_flat(flat, fonts.sans, "Z O X", 13, 5, 160, 11, 1.0);
    put_chrome(l, fonts.serif, "MULBA", 56, 3, 160, 42, 3, 0.54, 1.0, 0.22, lift);
    sparkle(l, 84, 25, 12, 0.95);
    sparkle(l, 250, 59, 7, 0.75);

    // Caption 2, rows 67..105 (the second shown).
    put_chrome(l, fonts.sans, "A PC DEMO", 29, 2, 160, 81, 2, 0.5, 1.0, 0.15, lift);
    put_flat(flat, fonts.sans, "IN 256 COLOURS", 12, 3, 160, 98, 1.0);

    // Caption 3, rows 106..170.
    put_flat(flat, fonts.sans, "CODE  GRAPHICS  MUSIC", 13, 1, 160, 116, 1.0);
    put_rule(flat, 125, 160, 120, 0.45);
    put_chrome(l, fonts.serif, "BY ZOX", 46, 3, 160, 148, 3, 0.54, 1.0, 0.2, lift);
    sparkle(l, 214, 133, 8, 0.7);

    // Caption 4, rows 171..236.
    put_flat(flat, fonts.sans, "BEST HEARD ON A", 12, 3, 160, 179, 1.0);
    put_chrome(l, fonts.sans, "GRAVIS", 40, 4, 160, 203, 2, 0.52, 1.0, 0.18, lift);
    put_flat(flat, fonts.sans, "ULTRASOUND", 13, 5, 160, 227, 1.0);

    // Caption 1, rows 240..278 (the first shown).
    put_chrome(l, fonts.serif, "ZOX", 29, 4, 160, 255, 2, 0.54, 1.0, 0.2, lift);
    put_flat(flat, fonts.sans, "PRESENTS", 12, 6, 160, 272, 1.0);
    sparkle(l, 188, 248, 5, 0.6);

    Logo logo;
    logo.image = Indexed(logo_w, logo_h);
    constexpr int stripe = 4;
    for (int y = 0; y < logo_h; ++y) {
        // Rows the zoom never shows: 0, 237..239 and 279..280.
        const bool shown = (y >= 1 && y <= 236) || (y >= 240 && y <= 278);
        for (int x = 0; x < logo_w; ++x) {
            const double chrome_v = y % stripe == stripe - 1 ? 0.0 : l.at(x, y);
            const double v = std::max<double>(chrome_v, flat.at(x, y));
            logo.image.at(x, y) = shown ? grey_index(clamp01(v) * 63.0) : 0;
        }
    }
    mend_melt(logo.image);
    static const uint8_t table[17][3] = {{0, 63, 0},  {63, 63, 63}, {58, 58, 58}, {54, 54, 54}, {49, 49, 49}, {44, 44, 44},
                                         {40, 40, 40}, {35, 35, 35}, {31, 31, 31}, {26, 26, 26}, {22, 22, 22}, {17, 17, 17},
                                         {13, 13, 13}, {8, 8, 8},    {3, 3, 3},    {0, 0, 0},    {0, 63, 0}};
    for (int i = 0; i < 17; ++i) logo.palette.set(239 + i, {double(table[i][0]), double(table[i][1]), double(table[i][2])});
    return logo;
}

std::vector<uint8_t> pack_logo(const Indexed& image) {
    std::vector<uint8_t> out;
    const auto word = [&out](int w) {
        out.push_back(static_cast<uint8_t>(w & 0xFF));
        out.push_back(static_cast<uint8_t>((w >> 8) & 0xFF));
    };
    word(image.w - 1);
    word(image.h - 1);
    const auto data = zoxfile::encode_rle(image.px.data(), image.px.size());
    out.insert(out.end(), data.begin(), data.end());
    if (out.size() > 65536) throw std::runtime_error("the packed logo does not fit a 64 KB block");
    return out;
}

std::string logo_source(const std::vector<uint8_t>& packed, const Palette& palette) {
    std::string s;
    s += "// Generated by mklogo: the intro's logo, packed, and its palette.\n";
    s += "#include \"scenes/mulbarix.h\"\n\n";
    s += "const uint32_t pcx_size = " + std::to_string(packed.size()) + ";\n\n";
    const auto bytes = [&s](const uint8_t* p, size_t n) {
        char buf[8];
        for (size_t i = 0; i < n; ++i) {
            std::snprintf(buf, sizeof buf, "%u,", unsigned(p[i]));
            s += buf;
            if (i % 24 == 23) s += '\n';
        }
        s += '\n';
    };
    s += "const uint8_t pcx[65536] = {\n";
    bytes(packed.data(), packed.size());
    s += "};\n\nconst uint8_t palette[768] = {\n";
    bytes(palette.v.data(), palette.v.size());
    s += "};\n";
    return s;
}

}  // namespace art
