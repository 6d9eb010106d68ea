// MULBA004: the web cube's face, a spider's web of silver wire in a bevelled frame, with
// dew drops; colour 0 is a hole. Entry 0 of the palette is the colour of the empty screen.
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
    p.set(0, {3, 2, 12});  // the empty screen: a deep night blue
    p.ramp(wire0, wire1, {{0, {4, 6, 14}}, {0.45, {20, 28, 40}}, {0.8, {44, 52, 60}}, {1, {63, 63, 63}}});

    Rng rng(4004);
    const double cx = 66, cy = 61;
    constexpr int spokes = 10;
    double angle[spokes];
    for (int i = 0; i < spokes; ++i) angle[i] = (i + rng.range(-0.2, 0.2)) * 2 * pi / spokes;
    // Where each spoke meets the inside of the frame (inner edge at 8 .. 120).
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
    for (int i = 0; i < spokes; ++i) segs.push_back({cx, cy, ex[i], ey[i], 2.0});
    // The capture spiral: rings of straight threads from spoke to spoke, sagging a little.
    std::vector<std::pair<double, double>> drops;
    for (int ring = 0; ring < 7; ++ring) {
        const double base = 12 + ring * 10.5;
        for (int i = 0; i < spokes; ++i) {
            const int j = (i + 1) % spokes;
            const double ri = std::min(base + 2.0 * dsin(i * 1.7 + ring), reach[i] - 2);
            const double rj = std::min(base + 2.0 * dsin(j * 1.7 + ring) + 10.5 / spokes, reach[j] - 2);
            if (ri < 6 || rj < 6) continue;
            const Segment s{cx + dcos(angle[i]) * ri, cy + dsin(angle[i]) * ri, cx + dcos(angle[j]) * rj,
                            cy + dsin(angle[j]) * rj, 1.55};
            segs.push_back(s);
            if (rng.uniform() < 0.12) {
                const double u = rng.range(0.25, 0.75);
                drops.emplace_back(mix(s.ax, s.bx, u), mix(s.ay, s.by, u));
            }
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
            if (d < 8) {
                const bool upper_left = std::min(px, py) <= std::min(128 - px, 128 - py);
                const double bevel = dsin(pi * d / 8);
                double t = upper_left ? 0.55 + 0.45 * bevel : 0.25 + 0.35 * bevel;
                if (d > 7) t *= 0.7;
                c = ramp_index(wire0, wire1, t, x, y);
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
                const double t = clamp01((1 - best * best) * (0.45 + 0.55 * along) + 0.08);
                c = ramp_index(wire0, wire1, t, x, y);
            }
            // Dew: small glassy drops with a glint.
            for (const auto& [dx, dy] : drops) {
                const double rx = (px - dx) / 3.4, ry = (py - dy) / 3.4;
                const double r2 = rx * rx + ry * ry;
                if (r2 >= 1) continue;
                const Vec3 nrm{rx, ry, dsqrt(1 - r2)};
                const double specular = dpow(std::max(0.0, dot(nrm, light)), 12);
                c = ramp_index(wire0, wire1, clamp01(0.3 + 0.2 * nrm.z + 0.7 * specular), x, y);
            }
            img.at(x, y) = c;
        }
    }
    // The hub where the spokes meet.
    for (int y = 0; y < 128; ++y) {
        for (int x = 0; x < 128; ++x) {
            const double rx = (x + 0.5 - cx) / 5.5, ry = (y + 0.5 - cy) / 5.5;
            const double r2 = rx * rx + ry * ry;
            if (r2 < 1) img.at(x, y) = ramp_index(wire0, wire1, clamp01(0.75 - 0.3 * r2 - 0.2 * rx - 0.2 * ry), x, y);
        }
    }
    return n;
}

}  // namespace art
