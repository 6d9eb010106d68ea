// MULBA000: the texture-mapped cube's three 128×128 faces, stacked. Image 0 (the group's
// tag on a Julia set) and image 1 (the demo's name on a sunburst) are also shown flat;
// image 2, a Mandelbrot in fire colours, covers the other four faces.
#include <algorithm>
#include <cmath>

#include "tools/art/art.h"

namespace art {

namespace {

// The four ramps are disjoint and leave entry 0 unused, so an index alone tells which material a
// pixel is; the shadow callbacks below rely on that.
constexpr int blue0 = 1, blue1 = 63;
constexpr int gold0 = 64, gold1 = 127;
constexpr int burst0 = 128, burst1 = 191;
constexpr int fire0 = 192, fire1 = 255;

// A bevelled gold frame `width` pixels wide round the square at rows y0..y0+127.
void frame(Indexed& img, int y0, int width) {
    for (int y = 0; y < 128; ++y) {
        for (int x = 0; x < 128; ++x) {
            const int d = std::min({x, y, 127 - x, 127 - y});
            if (d >= width) continue;
            // The upper and left sides catch the light, the lower and right ones do not.
            const bool upper_left = (d == x || d == y) && d != 127 - x && d != 127 - y;
            // A corner pixel equally near a lit and an unlit side counts as unlit: (2, 125) has d
            // = 2 from both the left and the bottom, so it gets 0.4.
            double t = upper_left ? 0.9 : 0.4;
            // Runs from 0 at the rim to 1 at the inner edge, so `width` must be at least 2. At
            // width 5 the sine peaks at d = 2, which rounds the bar.
            const double lip = double(d) / (width - 1);
            t *= 0.75 + 0.25 * dsin(lip * pi);
            if (d == width - 1) t *= 0.6;
            img.at(x, y0 + y) = ramp_index(gold0, gold1, t, x, y0 + y);
        }
    }
}

// Iterates z = z² + c from the given start and returns a fractional escape count, or -1 if z stays
// bounded for max_iter steps. Starts must lie well inside radius 16, as an immediate escape could
// also come out negative and read as bounded.
double julia(double zx, double zy, double cx, double cy, int max_iter) {
    int n = 0;
    for (; n < max_iter; ++n) {
        const double x2 = zx * zx, y2 = zy * zy;
        if (x2 + y2 > 256) break;
        // zy goes first because it needs the old zx; the squares were saved above for the same
        // reason.
        zy = 2 * zx * zy + cy;
        zx = x2 - y2 + cx;
    }
    if (n == max_iter) return -1;
    const double r2 = zx * zx + zy * zy;
    // The double logarithm removes the bands between whole counts: |z| = 20 gives log2(ln 20) =
    // 1.58, and one step later |z| is near 400 and gives 2.58, cancelling the extra count.
    return n + 1 - dlog(dlog(r2) * 0.5) / dlog(2.0);
}

void image0(Indexed& img, const Fonts& fonts) {
    // A deep blue Julia set behind the group's tag.
    for (int y = 0; y < 128; ++y) {
        for (int x = 0; x < 128; ++x) {
            const double zx = (x - 64 + 0.5) / 40.0, zy = (y - 64 + 0.5) / 40.0;
            const double mu = julia(zx, zy, -0.8, 0.156, 200);
            // Counts of 60 and more reach full brightness, and a count of 15 gives 0.25^0.7 =
            // 0.38. Bounded points get a fixed near-white blue.
            double t = mu < 0 ? 0.95 : clamp01(dpow(mu / 60.0, 0.7));
            const double rx = (x - 63.5) / 64, ry = (y - 63.5) / 64;
            t *= 1 - 0.35 * (rx * rx + ry * ry);
            img.at(x, y) = ramp_index(blue0, blue1, t, x, y);
        }
    }
    // The cube's faces are square in space, so their lettering keeps the font's own shape.
    TextStyle big;
    big.stretch = 1;
    big.px = 40;
    big.bevel = 3;
    big.tracking = 1;
    big.shadow_dx = 3;
    big.shadow_dy = 3;
    big.shadow_blur = 2;
    // Darkens the background already in the picture, so the Julia set must be painted before the
    // lettering. Index 32 at darkness 0.5 has t = 31/62 * 0.6 = 0.3; pixels outside the blue ramp
    // keep their index.
    const auto shade = [&img](int x, int y, double d) {
        const int v = img.at(x, y);
        if (v < blue0 || v > blue1) return static_cast<uint8_t>(v);
        const double t = double(v - blue0) / (blue1 - blue0) * (1 - 0.8 * d);
        return ramp_index(blue0, blue1, t, x, y);
    };
    paint_text(img, fonts.serif, "ZOX", 64, 58, gold0, gold1, big, shade);
    TextStyle small;
    small.stretch = 1;
    small.px = 11;
    small.bevel = 1;
    small.tracking = 3;
    small.lo = 0.3;
    paint_text(img, fonts.sans, "PRESENTS", 64, 95, gold0, gold1, small);
    // The frame comes last so that it covers whatever reaches the outer five pixels.
    frame(img, 0, 5);
}

void image1(Indexed& img, const Fonts& fonts) {
    // A sunburst in violet and amber behind the demo's name.
    const int y0 = 128;
    for (int y = 0; y < 128; ++y) {
        for (int x = 0; x < 128; ++x) {
            const double dx = x - 63.5, dy = y - 34.5;
            const double r = dsqrt(dx * dx + dy * dy) / 90.0;
            const double a = datan2(dy, dx);
            // A whole number of rays makes the cosine meet itself where the angle jumps from pi to
            // -pi, so no seam shows.
            const double ray = 0.5 + 0.5 * dcos(a * 12);
            // The rays fade in between 4.5 and 27 pixels from the centre, where they would
            // otherwise crowd to a point.
            const double t = clamp01(1.0 - r * 1.05 - 0.2 * ray * smoothstep(0.05, 0.3, r));
            img.at(x, y0 + y) = ramp_index(burst0, burst1, t, x, y0 + y);
        }
    }
    const auto shade = [&img](int x, int y, double d) {
        const int v = img.at(x, y);
        if (v < burst0 || v > burst1) return static_cast<uint8_t>(v);
        const double t = double(v - burst0) / (burst1 - burst0) * (1 - 0.85 * d);
        return ramp_index(burst0, burst1, t, x, y);
    };
    TextStyle big;
    big.stretch = 1;
    big.px = 25;
    big.bevel = 2;
    big.shadow_dx = 2;
    big.shadow_dy = 3;
    big.shadow_blur = 2;
    paint_text(img, fonts.serif, "MULBA", 64, y0 + 62, gold0, gold1, big, shade);
    TextStyle small;
    small.stretch = 1;
    small.px = 10;
    small.bevel = 1;
    small.tracking = 2;
    small.lo = 0.25;
    small.shadow_dx = 1;
    small.shadow_dy = 1;
    small.shadow_blur = 1;
    paint_text(img, fonts.sans, "A ZOX DEMO", 64, y0 + 90, gold0, gold1, small, shade);
    frame(img, y0, 5);
}

void image2(Indexed& img) {
    // The seahorse valley of the Mandelbrot set, burning.
    const int y0 = 256;
    const double cx = -0.76, cy = 0.0, span = 3.0;
    for (int y = 0; y < 128; ++y) {
        for (int x = 0; x < 128; ++x) {
            double acc = 0;
            int inside = 0;
            // Four samples per pixel, at offsets 0.25 and 0.75 each way: bit 0 of s picks the
            // column, bit 1 the row.
            for (int s = 0; s < 4; ++s) {
                const double px = cx + ((x + 0.25 + 0.5 * (s & 1)) / 128.0 - 0.5) * span;
                const double py = cy + ((y + 0.25 + 0.5 * (s >> 1)) / 128.0 - 0.5) * span;
                double zx = 0, zy = 0;
                int n = 0;
                const int max_iter = 600;
                for (; n < max_iter; ++n) {
                    const double x2 = zx * zx, y2 = zy * zy;
                    if (x2 + y2 > 256) break;
                    zy = 2 * zx * zy + py;
                    zx = x2 - y2 + px;
                }
                if (n == max_iter) {
                    ++inside;
                    // A bounded sample adds nothing but still counts in the division by four, so
                    // pixels on the set's edge darken smoothly towards its black inside.
                    continue;
                }
                const double mu = n + 1 - dlog(dlog(zx * zx + zy * zy) * 0.5) / dlog(2.0);
                // The logarithm spreads out the low counts: a mu of 8.2 gives about 0.5^1.6 =
                // 0.33, and from about 45 the result stays at 1. No sample in this view escapes
                // early enough to bring mu to 0 or below.
                acc += dpow(clamp01((dlog(mu) - 0.4) / 3.4), 1.6);
            }
            const double t = inside == 4 ? 0 : acc / 4.0;
            img.at(x, y0 + y) = ramp_index(fire0, fire1, t, x, y0 + y);
        }
    }
    frame(img, y0, 4);
}

}  // namespace

Named cube_textures(const Fonts& fonts) {
    Named n;
    n.name = "MULBA000";
    n.image = Indexed(128, 384);
    Palette& p = n.palette;
    // Keys run from dark to bright because the painters pass brightness as the position along a
    // ramp.
    p.ramp(blue0, blue1, {{0, {0, 0, 6}}, {0.45, {4, 10, 34}}, {0.8, {18, 40, 60}}, {1, {52, 60, 63}}});
    p.ramp(gold0, gold1, {{0, {10, 4, 0}}, {0.35, {40, 20, 4}}, {0.7, {60, 46, 14}}, {1, {63, 63, 50}}});
    p.ramp(burst0, burst1, {{0, {4, 0, 10}}, {0.4, {28, 4, 34}}, {0.75, {58, 22, 24}}, {1, {63, 54, 30}}});
    p.ramp(fire0, fire1, {{0, {0, 0, 0}}, {0.25, {24, 2, 6}}, {0.5, {56, 12, 0}}, {0.75, {63, 42, 4}}, {1, {63, 63, 48}}});
    image0(n.image, fonts);
    image1(n.image, fonts);
    image2(n.image);
    return n;
}

}  // namespace art
