// MULBA001, the shield's backdrop, and MULBA002, the shield's two faces.
//
// The backdrop is a sunset over a neon grid. Its colours are laid out for the two scenes
// that show it: the grid (33..55) is lit from the start; the sky (56..126) fades in with
// the rest and later, under the plasma scene's cycling colours, rolls like copper bars;
// the sun, the mountains and the floor (129..255) keep their colours throughout.
//
// The faces are heraldic shields in gold (1..12), blue (13..22) and red (23..32), with
// colour 0 round them, where the backdrop shows through.
#include <algorithm>
#include <cmath>

#include "tools/art/art.h"

namespace art {

namespace {

constexpr int gold0 = 1, gold1 = 12;
constexpr int blue0 = 13, blue1 = 22;
constexpr int red0 = 23, red1 = 32;

constexpr int grid0 = 33, grid1 = 55;
constexpr int sky0 = 56, sky1 = 126;
constexpr int sky_levels = sky1 - sky0 + 1;  // 71

// The sky's shade k (0 darkest) is stored in colour sky0 + (9k mod 71). Under the
// backdrop's own palette the order makes no difference, but when the plasma scene cycles
// colours 1..126 through its ramps, neighbouring shades lie nine colours apart and the
// sky breaks into rolling bands, like copper bars, instead of a few wide slabs.
int sky_colour(int level) { return sky0 + (level * 9) % sky_levels; }
uint8_t sky_index(double t, int x, int y) {
    return static_cast<uint8_t>(sky_colour(ramp_index(0, sky_levels - 1, t, x, y, 0.6)));
}
constexpr int floor0 = 129, floor1 = 191;
constexpr int hill0 = 192, hill1 = 223;
constexpr int sun0 = 224, sun1 = 255;

void face_palette(Palette& p) {
    p.ramp(gold0, gold1, {{0, {14, 6, 0}}, {0.5, {46, 30, 6}}, {0.85, {62, 52, 20}}, {1, {63, 63, 48}}});
    p.ramp(blue0, blue1, {{0, {0, 2, 12}}, {0.6, {6, 16, 44}}, {1, {30, 44, 63}}});
    p.ramp(red0, red1, {{0, {12, 0, 2}}, {0.6, {44, 6, 8}}, {1, {63, 34, 30}}});
}

// ---- the faces ----------------------------------------------------------------------------

// Half the width of the shield at row y (0 above the top and below the point).
double half_width(double y) {
    const double top = 7, shoulder = 58, tip = 123;
    if (y < top || y > tip) return 0;
    if (y <= shoulder) return 56;
    const double u = (y - shoulder) / (tip - shoulder);
    return 56 * (1 - dpow(u, 2.1));
}

// Distance from (x, y) inside the outline to the outline, by its sampled boundary.
Field outline_distance() {
    std::vector<std::pair<double, double>> edge;
    for (int i = 0; i <= 400; ++i) {
        const double y = 7 + (123.0 - 7) * i / 400.0;
        const double hw = half_width(y);
        edge.emplace_back(64 - hw, y);
        edge.emplace_back(64 + hw, y);
    }
    for (int i = 0; i <= 112; ++i) edge.emplace_back(8 + i, 7);
    Field d(128, 128, -1);
    for (int y = 0; y < 128; ++y) {
        for (int x = 0; x < 128; ++x) {
            const double px = x + 0.5, py = y + 0.5;
            if (std::fabs(px - 64) >= half_width(py)) continue;
            double best = 1e9;
            for (const auto& [ex, ey] : edge) best = std::min(best, (px - ex) * (px - ex) + (py - ey) * (py - ey));
            d.at(x, y) = static_cast<float>(dsqrt(best));
        }
    }
    return d;
}

// One face: a raised gold rim, a field in `field0..field1` and a gold emblem.
void paint_face(Indexed& img, int y0, const Field& dist, const Field& emblem, int field0, int field1, uint32_t seed) {
    constexpr double rim = 7;
    Field height(128, 128);
    for (int y = 0; y < 128; ++y) {
        for (int x = 0; x < 128; ++x) {
            const double d = dist.at(x, y);
            if (d < 0) continue;
            double h = d < rim ? 0.55 + 0.45 * dsin(pi * d / rim) : 0.35;
            if (d >= rim) h += 0.02 * fbm(x * 0.15, y * 0.15, 3, seed) + 0.6 * emblem.at(x, y);
            height.at(x, y) = static_cast<float>(h);
        }
    }
    const Vec3 light = normalize({-0.6, -0.8, 1.0});
    const Vec3 half = normalize(light + Vec3{0, 0, 1});
    for (int y = 0; y < 128; ++y) {
        for (int x = 0; x < 128; ++x) {
            const double d = dist.at(x, y);
            if (d < 0) {
                img.at(x, y0 + y) = 0;
                continue;
            }
            const double gx = (height.get(x + 1, y) - height.get(x - 1, y)) * 6;
            const double gy = (height.get(x, y + 1) - height.get(x, y - 1)) * 6;
            const Vec3 n = normalize({-gx, -gy, 1});
            const double diffuse = clamp01(dot(n, light));
            const double specular = dpow(std::max(0.0, dot(n, half)), 30);
            const bool gold = d < rim || emblem.at(x, y) > 0.5;
            if (gold) {
                // Polished gold: a vertical sheen plus the light on the bevels.
                const double sheen = 0.5 + 0.25 * dcos((y + x * 0.4) * 0.09);
                const double t = clamp01(0.15 + 0.55 * diffuse * sheen + 0.7 * specular);
                img.at(x, y0 + y) = ramp_index(gold0, gold1, t, x, y0 + y);
            } else {
                // The field: lighter at the top, a fine weave, shadowed under the rim.
                const double weave = 0.06 * dsin((x + y) * 0.8) * dsin((x - y) * 0.8);
                const double under = smoothstep(rim, rim + 4, d);
                const double t = clamp01((0.75 - y / 300.0 + weave) * (0.55 + 0.45 * under) * (0.6 + 0.5 * diffuse));
                img.at(x, y0 + y) = ramp_index(field0, field1, t, x, y0 + y);
            }
        }
    }
}

Field emblem_field(const Font& font, const std::string& text, int px, double cy) {
    Field e(128, 128);
    const Field t = font.text(text, px, 1, 0);
    const Field soft = box_blur(t, 1, 1);
    stamp_max(e, soft, 64 - soft.w / 2, static_cast<int>(cy - soft.h / 2.0));
    return e;
}

// ---- the backdrop -------------------------------------------------------------------------

constexpr int horizon = 120;

double ridge(double x, int layer) {
    // Mountain height above the horizon at column x, lower towards the middle where the
    // sun sets; layer 0 is the far range, layer 1 the near one.
    const double open = 0.45 + 0.55 * smoothstep(0, 1, std::fabs(x - 160) / 170.0);
    if (layer == 0) return (14 + 30 * fbm(x / 60.0, 3.7, 5, 17)) * open;
    return (4 + 22 * fbm(x / 45.0, 9.1, 5, 29)) * (0.3 + 0.7 * open);
}

}  // namespace

Named shield_faces(const Fonts& fonts) {
    Named n;
    n.name = "MULBA002";
    n.image = Indexed(128, 256);
    face_palette(n.palette);
    // Entry 128 lights colours 127 and 128 while the plasma cycles: the plasma's amber.
    n.palette.set(128, {63, 47, 0});
    const Field dist = outline_distance();
    paint_face(n.image, 0, dist, emblem_field(fonts.serif, "ZOX", 36, 54), blue0, blue1, 5);
    paint_face(n.image, 128, dist, emblem_field(fonts.serif, "M", 62, 58), red0, red1, 9);
    // The second face is the plate's back: it is seen from behind, so it is stored
    // mirrored and reads the right way round (lit from the top left) when it shows.
    for (int y = 128; y < 256; ++y) std::reverse(n.image.px.begin() + y * 128, n.image.px.begin() + y * 128 + 128);
    return n;
}

Named shield_backdrop(const Fonts& fonts) {
    (void)fonts;
    Named n;
    n.name = "MULBA001";
    n.image = Indexed(320, 200);
    Palette& p = n.palette;
    face_palette(p);  // entries 1..32 show the faces' colours on screen
    p.ramp(grid0, grid1, {{0, {2, 4, 10}}, {0.5, {8, 28, 46}}, {1, {40, 63, 63}}});
    const std::vector<Key> sky = {{0, {1, 0, 6}}, {0.35, {14, 2, 26}}, {0.65, {40, 8, 34}}, {0.88, {60, 30, 20}}, {1, {63, 52, 26}}};
    for (int k = 0; k < sky_levels; ++k) p.set(sky_colour(k), eval_keys(sky, double(k) / (sky_levels - 1)));
    p.set(127, p.get(sky_colour(sky_levels - 1)));
    p.set(128, p.get(sky_colour(sky_levels - 1)));
    p.ramp(floor0, floor1, {{0, {0, 0, 2}}, {0.5, {6, 2, 16}}, {0.85, {22, 6, 30}}, {1, {44, 18, 34}}});
    p.ramp(hill0, hill1, {{0, {2, 0, 6}}, {0.5, {10, 3, 20}}, {1, {34, 14, 40}}});
    p.ramp(sun0, sun1, {{0, {63, 12, 34}}, {0.5, {63, 34, 18}}, {1, {63, 63, 34}}});

    Indexed& img = n.image;
    const double sun_x = 160, sun_y = 80, sun_r = 50;
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            uint8_t c;
            if (y < horizon) {
                // Sky, darkest at the top; a glow round the sun.
                // Distances across count 1/pixel_aspect: the sun is round on the screen.
                const double dx = (x + 0.5 - sun_x) / pixel_aspect, dy = y + 0.5 - sun_y;
                const double r = dsqrt(dx * dx + dy * dy);
                const double glow = 0.22 * dexp(-std::max(0.0, r - sun_r) / 40.0);
                const double t = clamp01(dpow(double(y) / horizon, 1.4) + glow);
                c = sky_index(t, x, y);
                // The sun: striped in its lower half, as the old posters had it.
                if (r < sun_r) {
                    const double v = (y - (sun_y - sun_r)) / (2 * sun_r);
                    bool cut = false;
                    if (v > 0.45) {
                        // Slits that widen towards the horizon.
                        const double band = (v - 0.45) / 0.55;  // 0..1
                        const double period = 8.0;
                        const double phase = std::fmod(y - (sun_y - sun_r) + 200.0, period);
                        cut = phase < 1.2 + band * 3.8;
                    }
                    if (!cut) c = ramp_index(sun0, sun1, 1 - v * 0.95, x, y, 0.6);
                }
                // Two ranges of mountains in front of the sun: the far one pale with haze,
                // the near one dark, their ridges catching the low light.
                const double far_top = horizon - ridge(x, 0);
                const double near_top = horizon - ridge(x, 1);
                if (y >= near_top) {
                    const double slope = ridge(x + 1.5, 1) - ridge(x - 1.5, 1);
                    const double rim = dexp(-(y - near_top) / 2.5) * clamp01(0.5 - slope * 0.3);
                    const double tone = 0.08 + 0.22 * fbm(x * 0.15, y * 0.3, 3, 4) + 0.5 * rim;
                    c = ramp_index(hill0, hill1, clamp01(tone), x, y);
                } else if (y >= far_top) {
                    const double slope = ridge(x + 1.5, 0) - ridge(x - 1.5, 0);
                    const double depth = (y - far_top) / std::max(1.0, horizon - far_top);
                    const double tone = 0.45 + 0.25 * clamp01(0.5 - slope * 0.4) - 0.2 * depth +
                                        0.1 * fbm(x * 0.1, y * 0.2, 3, 6);
                    c = ramp_index(hill0, hill1, clamp01(tone), x, y);
                }
            } else {
                // The floor: haze near the horizon, the sun's reflection, a perspective grid.
                const double dz = y - horizon + 0.5;
                const double z = 900.0 / dz;  // distance
                const double wx = (x - 160 + 0.5) * z / 150.0;
                const double haze = dexp(-dz / 18.0);
                const double refl = 0.5 * dexp(-std::fabs(x - sun_x) / 22.0) * dexp(-dz / 40.0) *
                                    (0.75 + 0.25 * dsin(dz * 1.3 + fbm(x * 0.1, dz * 0.3, 2, 8) * 6));
                const double t = clamp01(0.15 + 0.75 * haze + refl);
                c = ramp_index(floor0, floor1, t, x, y);
                // Grid lines: every 6 units across and along, each drawn by its distance
                // in pixels, the world distance over the gradient's length on the screen
                // (a line that runs shallow across the floor changes fastest downwards,
                // and a width taken along the row alone breaks it into dots).
                const double fx = std::fabs(wx / 6 - std::floor(wx / 6 + 0.5)) * 6;
                const double fz = std::fabs(z / 6 - std::floor(z / 6 + 0.5)) * 6;
                const double dz_dy = z * z / 900.0;                 // world units per row along
                const double gx_x = z / 150.0, gx_y = (x - 160 + 0.5) / 150.0 * dz_dy;
                const double gx = dsqrt(gx_x * gx_x + gx_y * gx_y);  // across: per pixel
                // Lines 0.1 units wide, and never thinner than about a pixel and a half.
                const double lx = clamp01(1.25 - std::max(0.0, fx - 0.05) / gx / 0.8);
                const double lz = clamp01(1.25 - std::max(0.0, fz - 0.05) / dz_dy / 0.75);
                const double line = std::max(lx, lz) * smoothstep(2, 22, dz);
                if (line > 0.35) {
                    const double near = clamp01(dz / 80.0);
                    c = ramp_index(grid0, grid1, clamp01(0.25 + 0.75 * near) * line, x, y);
                }
            }
            img.at(x, y) = c;
        }
    }
    // A sprinkle of stars high in the sky, in the sun's fixed colours.
    Rng rng(1995);
    for (int i = 0; i < 60; ++i) {
        const int x = rng.below(320), y = rng.below(60);
        if (img.at(x, y) >= sky0 && img.at(x, y) <= sky1) img.at(x, y) = static_cast<uint8_t>(sun1 - rng.below(6));
    }
    return n;
}

}  // namespace art
