// MULBA005: the torus's backdrop, deep space with a nebula, stars and a ringed planet.
// Palette entries 141..240 are the torus's shading, dark copper far (141) to white-hot
// gold near (240); the picture itself never uses them.
#include <algorithm>
#include <cmath>

#include "tools/art/art.h"

namespace art {

namespace {

constexpr int space0 = 1, space1 = 100;
constexpr int planet0 = 101, planet1 = 140;
constexpr int shade0 = 141, shade1 = 240;
constexpr int text0 = 241, text1 = 255;

}  // namespace

Named torus_backdrop(const Fonts& fonts) {
    Named n;
    n.name = "MULBA005";
    n.image = Indexed(320, 200);
    Palette& p = n.palette;
    p.ramp(space0, space1, {{0, {0, 0, 3}}, {0.35, {4, 3, 18}}, {0.65, {18, 6, 30}}, {0.85, {40, 16, 36}}, {1, {62, 50, 56}}});
    p.ramp(planet0, planet1, {{0, {1, 3, 6}}, {0.4, {6, 18, 24}}, {0.75, {22, 44, 44}}, {1, {52, 63, 58}}});
    p.ramp(shade0, shade1, {{0, {3, 1, 0}}, {0.25, {18, 6, 1}}, {0.5, {40, 18, 4}}, {0.75, {58, 38, 10}}, {0.88, {63, 52, 26}},
                            {1, {63, 63, 54}}});
    p.ramp(text0, text1, {{0, {8, 8, 14}}, {0.5, {32, 34, 44}}, {0.85, {54, 56, 62}}, {1, {63, 63, 63}}});

    Indexed& img = n.image;
    // The nebula: folded noise, brightest along a diagonal band.
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            const double u = x / 320.0, v = y / 200.0;
            const double warp = fbm(u * 3 + 1.7, v * 3 - 0.4, 4, 55);
            const double cloud = fbm(u * 4 + warp * 1.5, v * 4 + warp, 6, 91);
            const double band = dexp(-dpow(std::fabs((v - 0.25) - (u - 0.5) * 0.55) * 3.2, 2));
            const double t = clamp01(dpow(cloud, 2.2) * 1.6 * (0.35 + 0.9 * band));
            img.at(x, y) = ramp_index(space0, space1, t * 0.92, x, y);
        }
    }
    // Stars: single points, a few with a cross of light.
    Rng rng(5005);
    for (int i = 0; i < 220; ++i) {
        const int x = rng.below(320), y = rng.below(200);
        const double b = rng.range(0.55, 1.0);
        img.at(x, y) = ramp_index(space0, space1, b, x, y, 0);
        if (b > 0.95) {
            for (int k = 1; k <= 2; ++k) {
                const uint8_t c = ramp_index(space0, space1, b - 0.2 * k, x, y, 0);
                if (x - k >= 0) img.at(x - k, y) = c;
                if (x + k < 320) img.at(x + k, y) = c;
                if (y - k >= 0) img.at(x, y - k) = c;
                if (y + k < 200) img.at(x, y + k) = c;
            }
        }
    }
    // The planet, top left, lit from the right, with a tilted ring.
    const double pcx = 56, pcy = 46, pr = 34;
    const Vec3 sun = normalize({0.8, 0.3, 0.5});
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            // Across, distances count 1/pixel_aspect: the planet is round on the screen.
            const double dx = (x + 0.5 - pcx) / pixel_aspect, dy = (y + 0.5 - pcy);
            // The ring: an ellipse in the plane tilted by the aspect 0.28.
            const double rx = dx * 0.96 + dy * 0.28, ry = (-dx * 0.28 + dy * 0.96) / 0.28;
            const double rr = dsqrt(rx * rx + ry * ry);
            const bool ring = rr > pr * 1.35 && rr < pr * 2.05;
            const bool front = ry > 0;
            const double d2 = dx * dx + dy * dy;
            const auto ring_colour = [&]() {
                const double bands = 0.5 + 0.5 * dsin(rr * 0.9) * dsin(rr * 0.23);
                return ramp_index(planet0, planet1, clamp01(0.25 + 0.5 * bands), x, y);
            };
            if (d2 < pr * pr) {
                const Vec3 nrm{dx / pr, dy / pr, dsqrt(std::max(0.0, 1 - d2 / (pr * pr)))};
                const double lit = clamp01(dot(nrm, sun));
                const double stripes = 0.12 * dsin(dy * 0.45 + 2 * fbm(x * 0.08, y * 0.3, 3, 7));
                img.at(x, y) = ramp_index(planet0, planet1, clamp01(0.05 + 0.9 * lit + stripes * lit), x, y);
                if (ring && front) img.at(x, y) = ring_colour();
            } else if (ring) {
                img.at(x, y) = ring_colour();
            }
        }
    }
    TextStyle st;
    st.px = 22;
    st.bevel = 2;
    st.tracking = 3;
    st.shadow_dx = 2;
    st.shadow_dy = 2;
    st.shadow_blur = 1;
    const auto shade = [&img](int x, int y, double d) {
        const int v = img.at(x, y);
        if (v < space0 || v > space1) return static_cast<uint8_t>(v);
        return ramp_index(space0, space1, double(v - space0) / (space1 - space0) * (1 - 0.8 * d), x, y);
    };
    paint_text(img, fonts.serif, "ZOX", 276, 182, text0, text1, st, shade);
    return n;
}

}  // namespace art
