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
// With `glow`, a faint halo of light surrounds the letters.
void put_chrome(Field& dst, const Font& font, const std::string& text, int px, int tracking, double cx, double cy,
                int bevel, double horizon, double gloss = 1.0, double glow = 0.0) {
    const Field cover = font.text(text, px, tracking, bevel + 4);
    const Relief relief = make_relief(cover, bevel);
    const Field bright = chrome(relief, horizon, gloss);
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

}  // namespace

Logo make_logo(const Fonts& fonts) {
    Field l(logo_w, logo_h);

    // Title band, rows 1..66: the group's tag above the demo's name.
    put_rule(l, 3, 160, 150, 0.55);
    put_chrome(l, fonts.sans, "Z O X", 15, 5, 160, 11, 1, 0.5, 0.7, 0.12);
    put_chrome(l, fonts.serif, "MULBA", 56, 3, 160, 42, 3, 0.54, 1.0, 0.22);
    sparkle(l, 84, 25, 12, 0.95);
    sparkle(l, 250, 59, 7, 0.75);

    // Caption 2, rows 67..105 (the second shown).
    put_chrome(l, fonts.sans, "A PC DEMO", 29, 2, 160, 81, 2, 0.5, 1.0, 0.15);
    put_chrome(l, fonts.sans, "IN 256 COLOURS", 12, 4, 160, 98, 1, 0.5, 0.55);

    // Caption 3, rows 106..170.
    put_chrome(l, fonts.sans, "CODE  GRAPHICS  MUSIC", 14, 1, 160, 116, 1, 0.5, 0.55);
    put_rule(l, 125, 160, 120, 0.45);
    put_chrome(l, fonts.serif, "BY ZOX", 46, 3, 160, 148, 3, 0.54, 1.0, 0.2);
    sparkle(l, 214, 133, 8, 0.7);

    // Caption 4, rows 171..236.
    put_chrome(l, fonts.sans, "BEST HEARD ON A", 13, 3, 160, 179, 1, 0.5, 0.55);
    put_chrome(l, fonts.sans, "GRAVIS", 40, 4, 160, 203, 2, 0.52, 1.0, 0.18);
    put_chrome(l, fonts.sans, "ULTRASOUND", 15, 6, 160, 227, 1, 0.5, 0.65);

    // Caption 1, rows 240..278 (the first shown).
    put_chrome(l, fonts.serif, "ZOX", 29, 4, 160, 255, 2, 0.54, 1.0, 0.2);
    put_chrome(l, fonts.sans, "PRESENTS", 12, 7, 160, 272, 1, 0.5, 0.65);
    sparkle(l, 188, 248, 5, 0.6);

    Logo logo;
    logo.image = Indexed(logo_w, logo_h);
    for (int y = 0; y < logo_h; ++y) {
        // Rows the zoom never shows: 0, 237..239 and 279..280.
        const bool shown = (y >= 1 && y <= 236) || (y >= 240 && y <= 278);
        for (int x = 0; x < logo_w; ++x) {
            logo.image.at(x, y) = shown ? grey_index(clamp01(l.at(x, y)) * 63.0) : 0;
        }
    }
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
