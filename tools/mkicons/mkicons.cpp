// mkicons DIR [--fonts DIR]: the desktop icons, painted from the intro's logo.
//
// Writes DIR/NxN/apps/zox-mulba.png (RGBA) for the usual hicolor sizes: the logo's big "ZOX"
// above its "MULBA" title, cut from the logo as the intro shows it (rows 1.2 times as tall
// as wide, as on a VGA monitor), on a dark tile with rounded corners.
#include <png.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/art/art.h"

namespace {

constexpr int kSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};
constexpr double kRowShape = 1.2;  // a VGA pixel in 320x200 is 1.2 times as tall as wide

struct Rgb8 {
    double r = 0, g = 0, b = 0;  // 0..255
};

// The logo as 8-bit colours.
struct Picture {
    int w = 0, h = 0;
    std::vector<Rgb8> px;
    Rgb8 at(int x, int y) const {
        x = std::clamp(x, 0, w - 1);
        y = std::clamp(y, 0, h - 1);
        return px[size_t(y) * size_t(w) + size_t(x)];
    }
    double brightness(int x, int y) const {
        const Rgb8 c = at(x, y);
        return std::max({c.r, c.g, c.b});
    }
};

struct Box {
    int x0 = 0, y0 = 0, x1 = -1, y1 = -1;  // inclusive
    int w() const { return x1 - x0 + 1; }
    int h() const { return y1 - y0 + 1; }
};

// Lettering is what stands out from the black: a little above the darkest greys.
constexpr double kInk = 24;

// The tallest run of inked rows that starts within [first, last], cut to its inked columns.
Box tallest_line(const Picture& p, int first, int last) {
    // A row of lettering has more than a sparkle's one-pixel ray in it.
    auto inked = [&](int y) {
        int n = 0;
        for (int x = 0; x < p.w; ++x) n += p.brightness(x, y) > kInk;
        return n > 2;
    };
    Box best;
    for (int y = 0; y < p.h;) {
        if (!inked(y)) {
            ++y;
            continue;
        }
        // The logo's chrome is striped by single black rows: a line of lettering bridges them.
        int end = y;
        while (end + 1 < p.h && (inked(end + 1) || (end + 2 < p.h && inked(end + 2)))) ++end;
        if (y >= first && y <= last && end - y > best.y1 - best.y0) best = {0, y, 0, end};
        y = end + 1;
    }
    if (best.y1 < best.y0) throw std::runtime_error("the logo has no lettering in rows " + std::to_string(first) + ".." +
                                                    std::to_string(last));
    best.x0 = p.w;
    best.x1 = -1;
    for (int y = best.y0; y <= best.y1; ++y)
        for (int x = 0; x < p.w; ++x)
            if (p.brightness(x, y) > kInk) {
                best.x0 = std::min(best.x0, x);
                best.x1 = std::max(best.x1, x);
            }
    return best;
}

// Bilinear sample of the picture at (x, y) in pixel units (pixel centres at +0.5).
Rgb8 sample(const Picture& p, double x, double y) {
    x -= 0.5;
    y -= 0.5;
    const int ix = static_cast<int>(x < 0 ? x - 1 : x), iy = static_cast<int>(y < 0 ? y - 1 : y);
    const double fx = x - ix, fy = y - iy;
    const Rgb8 a = p.at(ix, iy), b = p.at(ix + 1, iy), c = p.at(ix, iy + 1), d = p.at(ix + 1, iy + 1);
    auto lerp2 = [&](double va, double vb, double vc, double vd) {
        return (va * (1 - fx) + vb * fx) * (1 - fy) + (vc * (1 - fx) + vd * fx) * fy;
    };
    return {lerp2(a.r, b.r, c.r, d.r), lerp2(a.g, b.g, c.g, d.g), lerp2(a.b, b.b, c.b, d.b)};
}

// One piece of the icon: a box of the logo drawn into a rectangle of the unit square.
struct Placed {
    Box from;
    double x, y, w, h;  // in the unit square
};

struct Rgba {
    double r = 0, g = 0, b = 0, a = 0;
};

// The icon at one point of the unit square: the tile, and the lettering over it.
Rgba paint(const Picture& logo, const std::vector<Placed>& pieces, double u, double v) {
    // A square tile with rounded corners, dark blue-black, lighter at the top.
    constexpr double radius = 0.18;
    const double cx = std::clamp(u, radius, 1 - radius), cy = std::clamp(v, radius, 1 - radius);
    const double dx = u - cx, dy = v - cy;
    if (dx * dx + dy * dy > radius * radius) return {};
    Rgba c{30 - 24 * v, 30 - 24 * v, 48 - 38 * v, 255};
    for (const Placed& p : pieces) {
        if (u < p.x || u >= p.x + p.w || v < p.y || v >= p.y + p.h) continue;
        const Rgb8 s = sample(logo, p.from.x0 + (u - p.x) / p.w * p.from.w(), p.from.y0 + (v - p.y) / p.h * p.from.h());
        // The logo's lettering lies on black: keep whichever is brighter.
        c.r = std::max(c.r, s.r);
        c.g = std::max(c.g, s.g);
        c.b = std::max(c.b, s.b);
    }
    return c;
}

void write_rgba_png(const std::filesystem::path& path, int size, const std::vector<uint8_t>& rgba) {
    FILE* f = std::fopen(path.string().c_str(), "wb");
    if (!f) throw std::runtime_error("cannot write " + path.string());
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        throw std::runtime_error("cannot write " + path.string());
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(size), static_cast<png_uint_32>(size), 8, PNG_COLOR_TYPE_RGB_ALPHA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 9);
    png_write_info(png, info);
    for (int y = 0; y < size; ++y) png_write_row(png, rgba.data() + size_t(y) * size_t(size) * 4);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    if (std::fclose(f) != 0) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

int main(int argc, char** argv) {
    art::GeneratorArgs args;
    if (!art::parse_generator_args(argc, argv, "mkicons", "DIR", args)) return 2;
    try {
        const art::Fonts fonts(args.fonts_dir);
        const art::Logo made = art::make_logo(fonts);
        Picture logo;
        logo.w = made.image.w;
        logo.h = made.image.h;
        for (uint8_t i : made.image.px) {
            auto c8 = [&](int k) {
                const int v = made.palette.v[size_t(3 * i + k)];
                return double((v << 2) | (v >> 4));
            };
            logo.px.push_back({c8(0), c8(1), c8(2)});
        }
        // The title band (rows 1..66) holds "MULBA"; the first caption (rows 240..278) "ZOX".
        const Box title = tallest_line(logo, 1, 66);
        const Box zox = tallest_line(logo, 240, 278);

        // Both as wide as the tile allows, ZOX a little narrower, stacked and centred; the
        // small icons, where MULBA could not be read, hold ZOX alone at the full width.
        constexpr double margin = 0.1, gap = 0.05;
        const double width = 1 - 2 * margin;
        const double title_h = width * title.h() * kRowShape / title.w();
        const double zox_w = width * 0.8;
        const double zox_h = zox_w * zox.h() * kRowShape / zox.w();
        const double top = (1 - (zox_h + gap + title_h)) / 2;
        const std::vector<Placed> large{{zox, (1 - zox_w) / 2, top, zox_w, zox_h},
                                        {title, margin, top + zox_h + gap, width, title_h}};
        const double alone_h = width * zox.h() * kRowShape / zox.w();
        const std::vector<Placed> small{{zox, margin, (1 - alone_h) / 2, width, alone_h}};

        for (int size : kSizes) {
            const std::vector<Placed>& pieces = size <= 32 ? small : large;
            // Enough points per pixel to average the logo's pixels that one icon pixel covers.
            const int n = std::max(4, 2 * (logo.w / size + 1));
            std::vector<uint8_t> rgba(size_t(size) * size_t(size) * 4);
            for (int y = 0; y < size; ++y) {
                for (int x = 0; x < size; ++x) {
                    Rgba sum;
                    for (int j = 0; j < n; ++j) {
                        for (int i = 0; i < n; ++i) {
                            const Rgba c = paint(logo, pieces, (x + (i + 0.5) / n) / size, (y + (j + 0.5) / n) / size);
                            sum.r += c.r * c.a;
                            sum.g += c.g * c.a;
                            sum.b += c.b * c.a;
                            sum.a += c.a;
                        }
                    }
                    uint8_t* out = &rgba[(size_t(y) * size_t(size) + size_t(x)) * 4];
                    if (sum.a > 0) {
                        out[0] = static_cast<uint8_t>(std::clamp(sum.r / sum.a + 0.5, 0.0, 255.0));
                        out[1] = static_cast<uint8_t>(std::clamp(sum.g / sum.a + 0.5, 0.0, 255.0));
                        out[2] = static_cast<uint8_t>(std::clamp(sum.b / sum.a + 0.5, 0.0, 255.0));
                    }
                    out[3] = static_cast<uint8_t>(std::clamp(sum.a / (n * n) + 0.5, 0.0, 255.0));
                }
            }
            const std::filesystem::path dir =
                std::filesystem::path(args.out) / (std::to_string(size) + "x" + std::to_string(size)) / "apps";
            std::filesystem::create_directories(dir);
            write_rgba_png(dir / "zox-mulba.png", size, rgba);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mkicons: %s\n", e.what());
        return 1;
    }
    return 0;
}
