// MULBA003 and MULBA006, the two still pictures: a fractal landscape at dusk, drawn with
// a column-by-column height-field caster, and ray-traced spheres over a chequered floor.
#include <algorithm>
#include <cmath>

#include "tools/art/art.h"

namespace art {

namespace {

// ---- MULBA003: the landscape --------------------------------------------------------------

constexpr int grass0 = 1, grass1 = 40;
constexpr int rock0 = 41, rock1 = 72;
constexpr int snow0 = 73, snow1 = 95;
constexpr int water0 = 96, water1 = 127;
constexpr int dusk0 = 128, dusk1 = 223;
constexpr int text0 = 224, text1 = 255;

// Must be a power of two, because Terrain::at() wraps with a bit mask, and a multiple of each
// period in make_terrain(), so that noise cells span whole map units: 512 / 128 = 4.
constexpr int map_size = 512;

struct Terrain {
    std::vector<float> h;  // 0..1
    // The mask folds coordinates outside the map back onto it, negative ones too: x = -1 reads
    // column 511 and x = 512 column 0, so the caster may march past an edge.
    float at(int x, int y) const { return h[size_t(y & (map_size - 1)) * map_size + size_t(x & (map_size - 1))]; }
    // Cubic (Catmull-Rom) between the lattice heights: smooth slopes and a smooth gradient
    // even where one map cell covers many pixels near the camera.
    double sample(double x, double y) const {
        const double fx = std::floor(x), fy = std::floor(y);
        const int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
        const double tx = x - fx, ty = y - fy;
        const auto cubic = [](double a, double b, double c, double d, double t) {
            // Gives exactly b at t = 0 and c at t = 1; a and d only shape the slopes. In between
            // it can overshoot, so sample() may leave 0..1 slightly.
            return b + 0.5 * t * (c - a + t * (2 * a - 5 * b + 4 * c - d + t * (3 * (b - c) + d - a)));
        };
        double row[4];
        for (int j = 0; j < 4; ++j) {
            const int yy = iy - 1 + j;
            row[j] = cubic(at(ix - 1, yy), at(ix, yy), at(ix + 1, yy), at(ix + 2, yy), tx);
        }
        return cubic(row[0], row[1], row[2], row[3], ty);
    }
};

// Ridged fractal mountains that tile every map_size cells.
Terrain make_terrain() {
    Terrain t;
    t.h.resize(size_t(map_size) * map_size);
    const int periods[6] = {4, 8, 16, 32, 64, 128};
    for (int y = 0; y < map_size; ++y) {
        for (int x = 0; x < map_size; ++x) {
            double sum = 0, amp = 1, norm = 0;
            for (int o = 0; o < 6; ++o) {
                const int per = periods[o];
                const double cell = double(map_size) / per;
                const double gx = x / cell, gy = y / cell;
                const double fx = std::floor(gx), fy = std::floor(gy);
                const int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
                double tx = gx - fx, ty = gy - fy;
                tx = tx * tx * (3 - 2 * tx);
                ty = ty * ty * (3 - 2 * ty);
                const auto lat = [&](int a, int b) {
                    // Each lattice value comes from a generator seeded by its own wrapped position
                    // and octave, so neighbouring cells agree on a shared corner without a table.
                    // The wrap makes the map tile: with per = 4, column 4 seeds like column 0.
                    Rng r(uint64_t((a % per + per) % per) * 7919u + uint64_t((b % per + per) % per) * 104729u +
                          uint64_t(o) * 1000003u + 77u);
                    return r.uniform();
                };
                const double v = mix(mix(lat(ix, iy), lat(ix + 1, iy), tx), mix(lat(ix, iy + 1), lat(ix + 1, iy + 1), tx), ty);
                // Folds the noise about its middle: v = 0.5 gives 1, while 0 and 1 give 0.
                // Squaring then narrows the crests.
                const double ridged = 1 - std::fabs(2 * v - 1);
                sum += amp * (o < 2 ? v : ridged * ridged);
                norm += amp;
                amp *= 0.5;
            }
            // The six weights add up to 1.96875; dividing by them keeps heights within 0..1, the
            // scale on which the water, rock and snow levels are set.
            t.h[size_t(y) * map_size + size_t(x)] = static_cast<float>(sum / norm);
        }
    }
    return t;
}

void landscape(Indexed& img, const Fonts& fonts) {
    const Terrain terrain = make_terrain();
    const int horizon = 78;
    // Sky first.
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            const double v = clamp01(double(y) / (horizon + 30));
            const double sunglow = 0.25 * dexp(-((x - 230.0) * (x - 230.0) / (pixel_aspect * pixel_aspect) +
                                                 (y - 77.0) * (y - 77.0) * 4.0) / 5000.0);
            const double clouds = 0.12 * smoothstep(0.55, 0.8, fbm(x / 60.0, y / 12.0, 5, 31)) * (1 - v);
            // The sun's disc, round on the screen.
            const double sdx = (x + 0.5 - 230.0) / pixel_aspect, sdy = y + 0.5 - 77.0;
            const double disc = sdx * sdx + sdy * sdy < 11.0 * 11.0 ? 1.0 : 0.0;
            // The glow stops short of the disc's own colour, so the disc keeps a clean edge.
            const double glow = std::min(0.97, dpow(v, 1.3) + sunglow - clouds);
            img.at(x, y) = ramp_index(dusk0, dusk1, disc > 0 ? 1.0 : clamp01(glow), x, y);
        }
    }
    // The caster: each column marches away from the camera, nearest spans first.
    const double cam_x = 180, cam_y = 40, cam_h = 0.72 * 110 + 30, heading = 0.35;
    const double scale = 110;  // terrain height in map units
    const double water_level = 0.33;
    const Vec3 sun = normalize({0.6, 0.55, -0.6});
    for (int x = 0; x < 320; ++x) {
        const double a = heading + (x - 160) / 320.0 * 1.1;
        const double dx = dsin(a), dy = -dcos(a);
        int ybuf = 200;
        double z = 1;
        double prev_lit = -1;  // the shade of the nearer sample, to blend each span into
        while (z < 700 && ybuf > 0) {
            const double mx = cam_x + dx * z, my = cam_y + dy * z;
            double h = terrain.sample(mx, my);
            const bool water = h < water_level;
            const double hh = water ? water_level : h;
            const double screen = (cam_h - hh * scale) / z * 160.0 + horizon;
            const int top = std::max(0, static_cast<int>(std::floor(screen)));
            if (top < ybuf) {
                const double e = 0.5;
                const double gx = (terrain.sample(mx + e, my) - terrain.sample(mx - e, my)) * scale * 0.5;
                const double gy = (terrain.sample(mx, my + e) - terrain.sample(mx, my - e)) * scale * 0.5;
                const Vec3 n = normalize({-gx, 1.0, -gy});
                const double light = clamp01(0.25 + 0.85 * dot(n, sun));
                const double fog = clamp01((z - 120) / 560.0);
                const double haze = 0.75 * fog;  // lifts the far slopes towards the evening light
                // Fine detail: rocks and tufts that the coarse map does not carry.
                const double detail = 0.14 * (fbm(mx * 0.9, my * 0.9, 3, 21) - 0.5) * (1 - fog);
                const double lit = clamp01(mix(light + detail, 0.8, haze));
                const double lit_near = prev_lit < 0 ? lit : prev_lit;
                for (int y = top; y < ybuf; ++y) {
                    // Down the span the shade runs from this sample's to the nearer one's.
                    const double along = ybuf - top > 1 ? double(y - top) / (ybuf - top) : 0.0;
                    const double shade = mix(lit, lit_near, along);
                    uint8_t c;
                    if (water) {
                        // The water mirrors the evening sky, with the sun's glitter in a
                        // broken streak below it.
                        const double ym = std::max(0.0, 2.0 * 88 - y);
                        const double sky = dpow(clamp01(ym / (horizon + 30)), 1.3);
                        const double ripple = dsin(z * 0.9 + 3 * value_noise(mx * 0.15, my * 0.15, 12));
                        const double glitter = dexp(-std::fabs(x - 230.0) / (6 + 0.12 * (y - 88.0))) *
                                               clamp01(0.4 + 0.6 * ripple);
                        double tw = 0.15 + 0.65 * sky + 0.08 * ripple + 0.5 * glitter;
                        // Far off, the water mirrors the bright sky just above the far
                        // ridges, the colour they dissolve into, not the violet higher up.
                        tw = mix(tw, 0.86 + 0.1 * fog, smoothstep(0.45, 0.75, fog));
                        c = ramp_index(water0, water1, clamp01(tw), x, y);
                    } else if (h > 0.72 + 0.05 * value_noise(mx * 0.2, my * 0.2, 3)) {
                        c = ramp_index(snow0, snow1, shade, x, y);
                    } else if (h > 0.5 + 0.06 * value_noise(mx * 0.3, my * 0.3, 5) || n.y < 0.55) {
                        c = ramp_index(rock0, rock1, shade * 0.95, x, y);
                    } else {
                        c = ramp_index(grass0, grass1, shade * 0.9, x, y);
                    }
                    // The farthest ridges dissolve into the sky's horizon colours.
                    const double far = clamp01((fog - 0.75) / 0.25);
                    if (far > bayer(x, y)) c = ramp_index(dusk0, dusk1, 0.84 + 0.12 * fog, x, y);
                    img.at(x, y) = c;
                }
                ybuf = top;
                prev_lit = lit;
            }
            // Fine steps near the camera, where one step spans many rows.
            z += 0.12 + z * 0.01;
        }
    }
    TextStyle st;
    st.px = 40;
    st.bevel = 3;
    st.tracking = 4;
    st.shadow_dx = 3;
    st.shadow_dy = 3;
    st.shadow_blur = 2;
    const auto shade = [&img](int x, int y, double d) {
        const int v = img.at(x, y);
        if (v < dusk0 || v > dusk1) return static_cast<uint8_t>(v);
        const double t = double(v - dusk0) / (dusk1 - dusk0) * (1 - 0.6 * d);
        return ramp_index(dusk0, dusk1, t, x, y);
    };
    paint_text(img, fonts.serif, "ZOX", 160, 28, text0, text1, st, shade);
    // The subtitle in plain bright capitals over a soft dark shadow, so that every letter
    // keeps its shape at this size.
    TextStyle small;
    small.px = 11;
    small.bevel = 1;
    small.tracking = 2;
    small.lo = 0.78;
    small.gloss = 0;
    small.shadow_dx = 1;
    small.shadow_dy = 1;
    small.shadow_blur = 1;
    paint_text(img, fonts.sans, "WORLDS BEYOND THE GRID", 160, 54, text0, text1, small, shade);
}

// ---- MULBA006: the spheres ----------------------------------------------------------------

constexpr int sky0 = 1, sky1 = 63;
constexpr int dark0 = 64, dark1 = 127;
constexpr int light0 = 128, light1 = 191;
constexpr int gold0 = 192, gold1 = 255;

struct Sphere {
    Vec3 c;
    double r;
    bool gold;
};

// Each centre is as high as its radius, so the balls rest on the floor plane y = 0. trace() loops
// over exactly four, so a change in their number must be made there too.
const Sphere spheres[] = {
    {{0, 1.3, 0}, 1.3, false},
    {{-2.6, 0.8, 1.2}, 0.8, true},
    {{2.3, 0.65, -0.6}, 0.65, false},
    {{1.1, 0.35, -2.0}, 0.35, true},
};
// Points towards the light, and must have unit length because hit_sphere() takes it as a ray
// direction.
const Vec3 light_dir = normalize({-0.5, 0.8, -0.35});

struct Hit {
    int ramp;  // 0 sky, 1 dark tile, 2 light tile
    double t;  // brightness
    bool gold = false;
};

// Distance along the ray to the sphere, or -1 for a miss. With d of unit length the quadratic's
// leading term is 1 and drops out.
double hit_sphere(const Sphere& s, Vec3 o, Vec3 d) {
    const Vec3 oc = o - s.c;
    const double b = dot(oc, d), c = dot(oc, oc) - s.r * s.r;
    const double disc = b * b - c;
    if (disc < 0) return -1;
    const double q = dsqrt(disc);
    double t = -b - q;
    // A ray leaving the surface has one root near zero; the margin skips it, so a reflection
    // doesn't strike the very point it starts from. For a start inside the sphere the far root
    // counts.
    if (t < 1e-4) t = -b + q;
    return t > 1e-4 ? t : -1;
}

bool in_shadow(Vec3 p) {
    for (const auto& s : spheres)
        if (hit_sphere(s, p, light_dir) > 0) return true;
    return false;
}

Hit trace(Vec3 o, Vec3 d, int depth) {
    double best = 1e9;
    int which = -1;
    for (int i = 0; i < 4; ++i) {
        const double t = hit_sphere(spheres[i], o, d);
        if (t > 0 && t < best) {
            best = t;
            which = i;
        }
    }
    const double tp = d.y < 0 ? -o.y / d.y : -1;
    if (which >= 0 && (tp < 0 || best < tp)) {
        const Sphere& s = spheres[which];
        const Vec3 p = o + d * best;
        const Vec3 n = normalize(p - s.c);
        Hit h{0, 0.9};
        if (depth < 4) h = trace(p, reflect(d, n), depth + 1);
        const double specular = dpow(std::max(0.0, dot(reflect(d, n), light_dir)), 60);
        h.t = clamp01(h.t * 0.85 + specular * 0.8);
        if (s.gold) h.gold = true;
        return h;
    }
    if (tp > 0) {
        const Vec3 p = o + d * tp;
        const double u = std::floor(p.x / 1.5), v = std::floor(p.z / 1.5);
        const bool light = (static_cast<long long>(u + v) & 1) == 0;
        const double dist = length(p - o);
        // How much of a tile one pixel covers here, seen from the eye: once it nears half
        // a tile the chequer can only alias, so the tiles give way to the haze before that.
        const double footprint = depth == 0 ? dist * (1.0 / 256.0) / std::max(0.02, -d.y) : 0.0;
        const double blur = smoothstep(0.2, 0.55, footprint / 1.5);
        double b = 0.85 - 0.1 * dist / 20;
        if (in_shadow(p)) b *= 0.45;
        // A faint mirror finish on the tiles.
        Hit h{light ? 2 : 1, 0};
        if (depth < 3) {
            Vec3 r = reflect(d, {0, 1, 0});
            Hit refl = trace(p, r, depth + 1);
            b = b * 0.85 + (refl.ramp == 0 ? 0 : refl.t * 0.12);
        }
        // Far tiles dissolve into the haze of the horizon: the top of each tile ramp
        // is the horizon's colour.
        const double haze = std::max(dpow(clamp01((dist - 10) / 45), 0.8), blur);
        h.t = mix(clamp01(b) * (light ? 0.82 : 0.55), 1.0, haze);
        return h;
    }
    // Sky: pale at the horizon, deep blue above, with a layer of fair-weather cloud.
    const double up = std::max(0.0, d.y);
    double t = 1 - dpow(up, 0.6) * 1.1;
    if (up > 0.01) {
        const double k = 40 / up;
        const double cloud = fbm(o.x * 0.02 + d.x * k * 0.02 + 3.1, d.z * k * 0.02 + 7.7, 5, 606);
        t += 0.45 * smoothstep(0.5, 0.78, cloud) * clamp01(up * 6);
    }
    return {0, clamp01(t)};
}

void spheres_picture(Indexed& img, const Fonts& fonts) {
    const Vec3 eye{0.4, 2.6, -8.5};
    const Vec3 target{0, 1.0, 0};
    const Vec3 fwd = normalize(target - eye);
    const Vec3 right = normalize(cross({0, 1, 0}, fwd));
    const Vec3 up = cross(fwd, right);
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            double sum[4] = {0, 0, 0, 0};
            int count[4] = {0, 0, 0, 0};
            for (int s = 0; s < 16; ++s) {
                const double sx = (x + 0.125 + 0.25 * (s & 3) - 160) / 160.0;
                // The pixels of mode 13h are taller than wide: 320×200 fills a 4:3 screen,
                // so a row steps pixel_aspect times as far as a column.
                const double sy = -(y + 0.125 + 0.25 * (s >> 2) - 100) / 160.0 * pixel_aspect;
                const Vec3 d = normalize(fwd * 1.6 + right * sx + up * sy);
                const Hit h = trace(eye, d, 0);
                const int k = h.gold ? 3 : h.ramp;
                sum[k] += h.t;
                ++count[k];
            }
            int k = 0;
            for (int i = 1; i < 4; ++i)
                if (count[i] > count[k]) k = i;
            const double t = sum[k] / count[k];
            static const int first[4] = {sky0, dark0, light0, gold0};
            static const int last[4] = {sky1, dark1, light1, gold1};
            img.at(x, y) = ramp_index(first[k], last[k], t, x, y);
        }
    }
    // The title stands against the deep blue of the upper sky in a dark halo, so the gold
    // reads clearly even where its chrome mirrors the pale sky.
    TextStyle st;
    st.px = 20;
    st.bevel = 2;
    st.tracking = 3;
    st.shadow_dx = 1;
    st.shadow_dy = 2;
    st.shadow_blur = 2;
    const auto shade = [&img](int x, int y, double d) {
        const int v = img.at(x, y);
        for (const auto& [f, l] : {std::pair{sky0, sky1}, std::pair{dark0, dark1}, std::pair{light0, light1}}) {
            if (v >= f && v <= l) return ramp_index(f, l, double(v - f) / (l - f) * (1 - 0.9 * clamp01(d * 1.6)), x, y);
        }
        return static_cast<uint8_t>(v);
    };
    paint_text(img, fonts.serif, "ZOX 1995", 160, 20, gold0, gold1, st, shade);
}

}  // namespace

Named showpiece_one(const Fonts& fonts) {
    Named n;
    n.name = "MULBA003";
    n.image = Indexed(320, 200);
    Palette& p = n.palette;
    p.ramp(grass0, grass1, {{0, {1, 3, 1}}, {0.5, {8, 20, 6}}, {1, {30, 44, 16}}});
    p.ramp(rock0, rock1, {{0, {4, 2, 2}}, {0.5, {22, 16, 12}}, {1, {48, 40, 32}}});
    p.ramp(snow0, snow1, {{0, {18, 18, 26}}, {0.6, {44, 44, 52}}, {1, {63, 62, 60}}});
    p.ramp(water0, water1, {{0, {0, 1, 8}}, {0.35, {6, 8, 28}}, {0.65, {30, 14, 34}}, {0.88, {56, 34, 26}}, {1, {63, 60, 44}}});
    p.ramp(dusk0, dusk1, {{0, {2, 2, 12}}, {0.4, {14, 10, 34}}, {0.7, {44, 20, 36}}, {0.9, {62, 40, 24}}, {1, {63, 58, 40}}});
    p.ramp(text0, text1, {{0, {6, 4, 14}}, {0.45, {26, 30, 48}}, {0.8, {50, 54, 63}}, {1, {63, 63, 63}}});
    landscape(n.image, fonts);
    return n;
}

Named showpiece_two(const Fonts& fonts) {
    Named n;
    n.name = "MULBA006";
    n.image = Indexed(320, 200);
    Palette& p = n.palette;
    p.ramp(sky0, sky1, {{0, {0, 4, 20}}, {0.5, {10, 26, 50}}, {0.85, {40, 50, 63}}, {1, {60, 62, 63}}});
    // The keys at 0.55 here and 0.82 below are the brightest a near tile gets; beyond them both
    // ramps run to the same {50, 56, 63}, so distant tiles lose their contrast.
    p.ramp(dark0, dark1, {{0, {0, 0, 2}}, {0.35, {10, 8, 22}}, {0.55, {26, 22, 44}}, {1, {50, 56, 63}}});
    p.ramp(light0, light1, {{0, {4, 3, 2}}, {0.5, {40, 36, 30}}, {0.82, {63, 60, 54}}, {1, {50, 56, 63}}});
    p.ramp(gold0, gold1, {{0, {8, 3, 0}}, {0.4, {36, 20, 4}}, {0.8, {60, 48, 16}}, {1, {63, 63, 50}}});
    spheres_picture(n.image, fonts);
    return n;
}

}  // namespace art
