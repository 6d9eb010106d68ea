// MULBA004: the web cube's face, a spider's web of blue wire in a slim bevelled frame;
// colour 0 is a hole. Entry 0 of the palette is the colour of the empty screen.
//
// The cube shows the face 88 to 123 pixels wide, six faces seen through each other, so the
// web is drawn for that size: seven spokes and two rings, each strand about five texels
// thick, shaded smoothly across its width without dithering, in a deep electric blue:
// vivid, yet not much brighter than the night behind it. Thin wire, dithered shading and
// bright silver at this size turn into noise that crawls as the cube turns.
#include <algorithm>
#include <cmath>

#include "tools/art/art.h"

namespace art {

namespace {

constexpr int wire0 = 1, wire1 = 32;

struct Segment {
    double ax, ay, bx, by, half;
};

// Distance from (px, py) to the segment and the position along it (0..1).
double seg_distance(const Segment& s, double px, double py) {
    const double dx = s.bx - s.ax, dy = s.by - s.ay;
    const double len2 = dx * dx + dy * dy;
    double u = len2 > 0 ? ((px - s.ax) * dx + (py - s.ay) * dy) / len2 : 0;
    u = clamp01(u);
    const double ex = s.ax + u * dx - px, ey = s.ay + u * dy - py;
    return dsqrt(ex * ex + ey * ey);
}

}  // namespace

Named web_texture(const Fonts& fonts) {
    (void)fonts;
    Named n;
    n.name = "MULBA004";
    n.image = Indexed(128, 128);
    Palette& p = n.palette;
    p.set(0, {5, 5, 16});  // the empty screen: a deep night blue
    p.ramp(wire0, wire1, {{0, {5, 5, 16}}, {0.5, {6, 9, 42}}, {0.85, {12, 17, 63}}, {1, {30, 36, 63}}});

    Rng rng(4004);
    const double cx = 64, cy = 62;
    constexpr int spokes = 7;
    double angle[spokes];
    for (int i = 0; i < spokes; ++i) angle[i] = (i + 0.5 + rng.range(-0.12, 0.12)) * 2 * pi / spokes;
    // Where each spoke meets the inside of the frame (inner edge at 7 .. 121).
    double ex[spokes], ey[spokes], reach[spokes];
    for (int i = 0; i < spokes; ++i) {
        const double dx = dcos(angle[i]), dy = dsin(angle[i]);
        double t = 1e9;
        if (dx > 1e-9) t = std::min(t, (121 - cx) / dx);
        if (dx < -1e-9) t = std::min(t, (7 - cx) / dx);
        if (dy > 1e-9) t = std::min(t, (121 - cy) / dy);
        if (dy < -1e-9) t = std::min(t, (7 - cy) / dy);
        ex[i] = cx + dx * t;
        ey[i] = cy + dy * t;
        reach[i] = t;
    }
    std::vector<Segment> segs;
    for (int i = 0; i < spokes; ++i) segs.push_back({cx, cy, ex[i], ey[i], 2.6});
    // The capture spiral: two rings of straight threads from spoke to spoke.
    for (int ring = 0; ring < 2; ++ring) {
        const double base = 22 + ring * 21.0;
        for (int i = 0; i < spokes; ++i) {
            const int j = (i + 1) % spokes;
            const double ri = std::min(base + 1.5 * dsin(i * 1.7 + ring), reach[i] - 4);
            const double rj = std::min(base + 1.5 * dsin(j * 1.7 + ring) + 21.0 / spokes, reach[j] - 4);
            segs.push_back({cx + dcos(angle[i]) * ri, cy + dsin(angle[i]) * ri, cx + dcos(angle[j]) * rj,
                            cy + dsin(angle[j]) * rj, 2.3});
        }
    }
    const Vec3 light = normalize({-0.6, -0.7, 0.9});
    Indexed& img = n.image;
    for (int y = 0; y < 128; ++y) {
        for (int x = 0; x < 128; ++x) {
            const double px = x + 0.5, py = y + 0.5;
            uint8_t c = 0;
            // The frame: a bevelled bar round the face, lit from the top left.
            const double d = std::min({px, py, 128 - px, 128 - py});
            if (d < 7) {
                const bool upper_left = std::min(px, py) <= std::min(128 - px, 128 - py);
                const double bevel = dsin(pi * d / 7);
                // Round in section, so the cube's edges fade into the dark round them.
                const double t = (upper_left ? 0.75 : 0.55) * bevel;
                c = ramp_index(wire0, wire1, t, x, y, 0);
            }
            // The threads: round wire, a bright core and darker flanks.
            double best = 1e9;
            const Segment* near = nullptr;
            for (const auto& s : segs) {
                const double dist = seg_distance(s, px, py) / s.half;
                if (dist < best) {
                    best = dist;
                    near = &s;
                }
            }
            if (c == 0 && near && best < 1) {
                const double tx = near->bx - near->ax, ty = near->by - near->ay;
                const double len = dsqrt(tx * tx + ty * ty);
                const double along = std::fabs((-ty * light.x + tx * light.y) / (len > 0 ? len : 1));
                const double t = clamp01((1 - best * best) * (0.55 + 0.3 * along));
                c = ramp_index(wire0, wire1, t, x, y, 0);
            }
            img.at(x, y) = c;
        }
    }
    // The hub where the spokes meet.
    for (int y = 0; y < 128; ++y) {
        for (int x = 0; x < 128; ++x) {
            const double rx = (x + 0.5 - cx) / 5.0, ry = (y + 0.5 - cy) / 5.0;
            const double r2 = rx * rx + ry * ry;
            if (r2 < 1) img.at(x, y) = ramp_index(wire0, wire1, clamp01(0.6 - 0.25 * r2 - 0.2 * rx - 0.2 * ry), x, y, 0);
        }
    }
    return n;
}

}  // namespace art
