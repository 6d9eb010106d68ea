#include "tools/art/art.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#ifndef ZOX_ART_FONT_DIR
// Used when the build does not define its own directory. Fonts appends its three file names to it.
#define ZOX_ART_FONT_DIR "/usr/share/fonts/truetype/dejavu"
#endif

namespace art {

// ---- maths --------------------------------------------------------------------------------

double dsqrt(double x) { return x <= 0 ? 0 : std::sqrt(x); }

namespace {
// sin on [-pi/4, pi/4] and cos on the same, by their series.
double sin_core(double x) {
    // Each term comes from the one before, so no factorial or power is computed. Twelve terms
    // reach x^23/23!, about 1.5e-25 at pi/4, far below what a double can resolve near the result.
    const double x2 = x * x;
    double term = x, sum = x;
    for (int n = 1; n < 12; ++n) {
        term = -term * x2 / double((2 * n) * (2 * n + 1));
        sum += term;
    }
    return sum;
}
double cos_core(double x) {
    const double x2 = x * x;
    double term = 1, sum = 1;
    for (int n = 1; n < 12; ++n) {
        term = -term * x2 / double((2 * n - 1) * (2 * n));
        sum += term;
    }
    return sum;
}
}  // namespace

// Reduces the angle to its nearest quarter turn, then picks the series and sign that fit. For x =
// 3, q is 2 and r is about -0.1416, so the result is -sin_core(-0.1416), about 0.1411.
double dsin(double x) {
    // Quarter turns: x = q * pi/2 + r with |r| <= pi/4.
    const double q = std::floor(x / (pi / 2) + 0.5);
    const double r = x - q * (pi / 2);
    // Masking also folds negative quarter turns correctly: q = -1 becomes 3, and sin(r - pi/2) is
    // indeed -cos(r).
    const long long k = static_cast<long long>(q) & 3;
    switch (k) {
        case 0: return sin_core(r);
        case 1: return cos_core(r);
        case 2: return -sin_core(r);
        default: return -cos_core(r);
    }
}

double dcos(double x) { return dsin(x + pi / 2); }

// Splits x into k * ln2 + r with |r| at most about 0.35, sums the series for e^r and scales by
// 2^k. For x = 1, k is 1 and r about 0.307, giving 1.359 * 2 = 2.718.
double dexp(double x) {
    if (x < -700) return 0;
    // e^700 is about 1e304 and still fits a double, so capping here keeps the result finite.
    if (x > 700) x = 700;
    const double ln2 = 0.69314718055994530942;
    const double k = std::floor(x / ln2 + 0.5);
    const double r = x - k * ln2;
    double term = 1, sum = 1;
    for (int n = 1; n < 22; ++n) {
        term = term * r / n;
        sum += term;
    }
    return std::ldexp(sum, static_cast<int>(k));
}

// Zero and negative input give a finite floor instead of minus infinity; dexp turns that value
// into 0.
double dlog(double x) {
    if (x <= 0) return -745;
    int e = 0;
    double m = std::frexp(x, &e);  // x = m * 2^e, m in [0.5, 1)
    // Moving m into about 0.707 to 1.414 keeps |s| below 0.172, so the series in s^2 converges
    // fast. For x = 8, frexp gives m = 0.5 and e = 4; this makes them 1 and 3, s is 0, and the
    // result is 3 * ln2.
    if (m < 0.70710678118654752) {
        m *= 2;
        e -= 1;
    }
    const double s = (m - 1) / (m + 1);
    const double s2 = s * s;
    double term = s, sum = s;
    for (int n = 1; n < 30; ++n) {
        term *= s2;
        sum += term / (2 * n + 1);
    }
    return 2 * sum + e * 0.69314718055994530942;
}

// A base of zero or less yields 0 whatever the exponent, so chrome can pass a clamped 0 without
// reaching the logarithm.
double dpow(double x, double y) {
    if (x <= 0) return 0;
    return dexp(y * dlog(x));
}

// Works on the smaller side over the larger, so t never exceeds 1, then undoes each reduction in
// reverse order. For y = 1, x = -1, t goes 1, 0.4142, 0.1989; four times its arctangent is pi/4,
// and the negative x makes that 3pi/4.
double datan2(double y, double x) {
    // Without this the ratio below would be 0/0.
    if (x == 0 && y == 0) return 0;
    const double ax = std::fabs(x), ay = std::fabs(y);
    const bool swap = ay > ax;
    double t = swap ? ax / ay : ay / ax;  // 0..1
    // Two halvings of the angle bring t below tan(pi/16).
    t = t / (1 + dsqrt(1 + t * t));
    // tan(a/2) equals t / (1 + sqrt(1 + t*t)), so each such line halves the angle. The factor 4
    // after the series pays both halvings back and must change with their number.
    t = t / (1 + dsqrt(1 + t * t));
    const double t2 = t * t;
    double term = t, sum = t;
    for (int n = 1; n < 16; ++n) {
        term = -term * t2;
        sum += term / (2 * n + 1);
    }
    double a = 4 * sum;
    if (swap) a = pi / 2 - a;
    if (x < 0) a = pi - a;
    return y < 0 ? -a : a;
}

// ---- random and noise ---------------------------------------------------------------------

uint64_t Rng::next() {
    // The state moves by a fixed step and the mixing works on a copy, so the sequence follows from
    // the seed alone. Unsigned arithmetic wraps by definition.
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Keeps the top 53 bits and divides by 2^53, so each value is exact in a double and the largest is
// 1 - 2^-53, never 1.
double Rng::uniform() { return double(next() >> 11) * (1.0 / 9007199254740992.0); }

// For n of zero or less it returns 0 without drawing, so the generator's state does not advance.
int Rng::below(int n) { return n <= 0 ? 0 : static_cast<int>(next() % static_cast<uint64_t>(n)); }

namespace {
// Coordinates are cast to unsigned before multiplying because signed overflow would be undefined;
// negative lattice points hash as well as positive ones.
uint32_t hash2(int32_t x, int32_t y, uint32_t seed) {
    uint32_t h = seed * 0x27d4eb2du ^ static_cast<uint32_t>(x) * 0x85ebca6bu ^ static_cast<uint32_t>(y) * 0xc2b2ae35u;
    h ^= h >> 15;
    h *= 0x2c1b3c6du;
    h ^= h >> 12;
    h *= 0x297a2d39u;
    h ^= h >> 15;
    return h;
}
// The top 24 bits over 2^24 give a value in [0, 1).
double lattice(int32_t x, int32_t y, uint32_t seed) { return (hash2(x, y, seed) >> 8) * (1.0 / 16777216.0); }
}  // namespace

double value_noise(double x, double y, uint32_t seed) {
    const double fx = std::floor(x), fy = std::floor(y);
    const auto ix = static_cast<int32_t>(fx), iy = static_cast<int32_t>(fy);
    double tx = x - fx, ty = y - fy;
    // This curve has zero slope at 0 and 1, so neighbouring cells meet without a visible crease.
    tx = tx * tx * (3 - 2 * tx);
    ty = ty * ty * (3 - 2 * ty);
    const double a = lattice(ix, iy, seed), b = lattice(ix + 1, iy, seed);
    const double c = lattice(ix, iy + 1, seed), d = lattice(ix + 1, iy + 1, seed);
    return mix(mix(a, b, tx), mix(c, d, tx), ty);
}

// Needs at least one octave, since the sum is divided by the total amplitude. With three octaves
// that total is 0.5 + 0.25 + 0.125 = 0.875, and the division brings the result back to the 0 to 1
// range of value_noise.
double fbm(double x, double y, int octaves, uint32_t seed) {
    double sum = 0, amp = 0.5, norm = 0;
    for (int i = 0; i < octaves; ++i) {
        // A separate seed per octave keeps the finer layers from repeating the coarse pattern at a
        // smaller scale.
        sum += amp * value_noise(x, y, seed + 101u * static_cast<uint32_t>(i));
        norm += amp;
        amp *= 0.5;
        x *= 2.03;
        y *= 2.03;
    }
    return sum / norm;
}

// ---- fields -------------------------------------------------------------------------------

float Field::get(int x, int y) const {
    x = std::clamp(x, 0, w - 1);
    y = std::clamp(y, 0, h - 1);
    return at(x, y);
}

// Values sit on whole coordinates: sample(1.25, 0) is three quarters of column 1 and one quarter
// of column 2. All four corners go through get, so points beyond the border take edge values.
float Field::sample(double x, double y) const {
    const double fx = std::floor(x), fy = std::floor(y);
    const int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
    const double tx = x - fx, ty = y - fy;
    const double a = get(ix, iy), b = get(ix + 1, iy), c = get(ix, iy + 1), d = get(ix + 1, iy + 1);
    return static_cast<float>(mix(mix(a, b, tx), mix(c, d, tx), ty));
}

// Each pass averages along rows from a into b, then along columns from b back into a, which equals
// a square box at far less cost. The second buffer is needed because averaging in place would read
// neighbours already blurred. A radius of zero or less returns a plain copy.
Field box_blur(const Field& f, int radius, int passes) {
    Field a = f;
    if (radius <= 0) return a;
    Field b(f.w, f.h);
    const double inv = 1.0 / (2 * radius + 1);
    for (int p = 0; p < passes; ++p) {
        for (int y = 0; y < a.h; ++y) {
            for (int x = 0; x < a.w; ++x) {
                double s = 0;
                // Reading through get repeats the edge pixels, so the divisor stays 2 * radius + 1
                // everywhere and a flat field stays flat up to its border.
                for (int k = -radius; k <= radius; ++k) s += a.get(x + k, y);
                b.at(x, y) = static_cast<float>(s * inv);
            }
        }
        for (int y = 0; y < a.h; ++y) {
            for (int x = 0; x < a.w; ++x) {
                double s = 0;
                for (int k = -radius; k <= radius; ++k) s += b.get(x, y + k);
                a.at(x, y) = static_cast<float>(s * inv);
            }
        }
    }
    return a;
}

// Parts that fall outside dst are clipped. Taking the larger value keeps overlaps from adding up:
// 0.6 over 0.5 stays 0.6.
void stamp_max(Field& dst, const Field& src, int x0, int y0) {
    for (int y = 0; y < src.h; ++y) {
        const int dy = y0 + y;
        if (dy < 0 || dy >= dst.h) continue;
        for (int x = 0; x < src.w; ++x) {
            const int dx = x0 + x;
            if (dx < 0 || dx >= dst.w) continue;
            dst.at(dx, dy) = std::max(dst.at(dx, dy), src.at(x, y));
        }
    }
}

// ---- fonts --------------------------------------------------------------------------------

struct Font::Impl {
    // Owned by the Font. The face is created from the library, so it has to be released first.
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
};

Font::Font(const std::filesystem::path& file) : impl_(std::make_unique<Impl>()) {
    if (FT_Init_FreeType(&impl_->lib) != 0) throw std::runtime_error("cannot start FreeType");
    if (FT_New_Face(impl_->lib, file.string().c_str(), 0, &impl_->face) != 0) {
        // The destructor does not run when a constructor throws, so the library must be released
        // by hand here.
        FT_Done_FreeType(impl_->lib);
        throw std::runtime_error("cannot read the font " + file.string());
    }
}

Font::~Font() {
    FT_Done_Face(impl_->face);
    FT_Done_FreeType(impl_->lib);
}

Field Font::text(const std::string& str, int pixel_height, int tracking, int pad, double stretch) const {
    FT_Face face = impl_->face;
    FT_Set_Pixel_Sizes(face, static_cast<FT_UInt>(std::floor(pixel_height * stretch + 0.5)),
                       static_cast<FT_UInt>(pixel_height));
    // First pass: the pen positions, so the canvas is wide enough.
    int pen = 0;
    for (unsigned char c : str) {
        if (FT_Load_Char(face, c, FT_LOAD_DEFAULT) != 0) continue;
        pen += static_cast<int>(face->glyph->advance.x >> 6) + tracking;
    }
    const int margin = pixel_height;
    const int cw = pen + 2 * margin;
    const int ch = pixel_height * 2 + 2 * margin;
    const int baseline = margin + pixel_height + pixel_height / 4;
    Field canvas(cw, ch);
    pen = margin;
    for (unsigned char c : str) {
        if (FT_Load_Char(face, c, FT_LOAD_RENDER) != 0) continue;
        const FT_GlyphSlot g = face->glyph;
        const FT_Bitmap& bm = g->bitmap;
        for (unsigned r = 0; r < bm.rows; ++r) {
            for (unsigned col = 0; col < bm.width; ++col) {
                const int x = pen + g->bitmap_left + static_cast<int>(col);
                const int y = baseline - g->bitmap_top + static_cast<int>(r);
                if (x < 0 || y < 0 || x >= cw || y >= ch) continue;
                const float v = bm.buffer[r * static_cast<unsigned>(bm.pitch) + col] / 255.0f;
                canvas.at(x, y) = std::max(canvas.at(x, y), v);
            }
        }
        pen += static_cast<int>(g->advance.x >> 6) + tracking;
    }
    int x0 = cw, y0 = ch, x1 = -1, y1 = -1;
    for (int y = 0; y < ch; ++y) {
        for (int x = 0; x < cw; ++x) {
            if (canvas.at(x, y) > 0) {
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x);
                y1 = std::max(y1, y);
            }
        }
    }
    if (x1 < 0) return Field(1 + 2 * pad, 1 + 2 * pad);
    Field out(x1 - x0 + 1 + 2 * pad, y1 - y0 + 1 + 2 * pad);
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) out.at(x - x0 + pad, y - y0 + pad) = canvas.at(x, y);
    return out;
}

Fonts::Fonts(const std::filesystem::path& dir)
    : sans(dir / "DejaVuSans-Bold.ttf"), serif(dir / "DejaVuSerif-Bold.ttf"), mono(dir / "DejaVuSansMono-Bold.ttf") {}

std::filesystem::path default_font_dir() { return ZOX_ART_FONT_DIR; }

// Takes the blurred coverage as a height map and turns its slopes into unit normals. At a letter's
// left edge the height rises to the right, so nx is negative and the surface faces left, towards
// the light that chrome uses.
Relief make_relief(const Field& cover, int bevel) {
    Relief r;
    r.cover = cover;
    r.height = box_blur(cover, bevel, 2);
    r.nx = Field(cover.w, cover.h);
    r.ny = Field(cover.w, cover.h);
    // A wider blur flattens the slopes, and scaling by the bevel makes up for it. With bevel 0 the
    // factor is 0 and the whole relief is flat.
    const double k = 1.2 * bevel;
    for (int y = 0; y < cover.h; ++y) {
        for (int x = 0; x < cover.w; ++x) {
            // With bevel 2 and neighbours at 0.25 and 0.75 this gives 0.5 * 0.5 * 2.4 = 0.6, which
            // normalises to nx of about -0.51.
            const double dx = (r.height.get(x + 1, y) - r.height.get(x - 1, y)) * 0.5 * k;
            const double dy = (r.height.get(x, y + 1) - r.height.get(x, y - 1)) * 0.5 * k;
            const Vec3 n = normalize({-dx, -dy, 1});
            r.nx.at(x, y) = static_cast<float>(n.x);
            r.ny.at(x, y) = static_cast<float>(n.y);
        }
    }
    return r;
}

// ---- palettes -----------------------------------------------------------------------------

namespace {
// Rounds to the nearest step and clamps, so a colour that overshoots cannot wrap round in the byte
// or leave the 6-bit range.
uint8_t to6(double v) { return static_cast<uint8_t>(std::clamp(static_cast<int>(std::floor(v + 0.5)), 0, 63)); }
}  // namespace

void Palette::set(int i, Rgb c) {
    v[size_t(3 * i)] = to6(c.r);
    v[size_t(3 * i + 1)] = to6(c.g);
    v[size_t(3 * i + 2)] = to6(c.b);
}

Rgb Palette::get(int i) const { return {double(v[size_t(3 * i)]), double(v[size_t(3 * i + 1)]), double(v[size_t(3 * i + 2)])}; }

Rgb lerp(Rgb a, Rgb b, double t) { return {mix(a.r, b.r, t), mix(a.g, b.g, t), mix(a.b, b.b, t)}; }

// Keys must be in rising order of t. Values before the first or after the last key take that key's
// colour, and no keys give black. Between keys at 0.45 and 0.8, t = 0.625 is the even mix. Two
// keys at the same t make a hard step.
Rgb eval_keys(const std::vector<Key>& keys, double t) {
    if (keys.empty()) return {};
    if (t <= keys.front().t) return keys.front().c;
    for (size_t k = 1; k < keys.size(); ++k) {
        if (t <= keys[k].t) {
            const double span = keys[k].t - keys[k - 1].t;
            const double u = span > 0 ? (t - keys[k - 1].t) / span : 1;
            return lerp(keys[k - 1].c, keys[k].c, u);
        }
    }
    return keys.back().c;
}

void Palette::ramp(int first, int last, const std::vector<Key>& keys) {
    for (int i = first; i <= last; ++i) {
        // A ramp of a single entry would divide by zero, so it takes the first key instead.
        const double t = last > first ? double(i - first) / double(last - first) : 0;
        set(i, eval_keys(keys, t));
    }
}

std::vector<uint8_t> Palette::to_8bit() const {
    std::vector<uint8_t> out(768);
    // Repeating the top two bits at the bottom spreads 0..63 over the full 0..255: 63 becomes 255
    // and 32 becomes 130. Shifting right by two gives the 6-bit value back.
    for (size_t i = 0; i < 768; ++i) out[i] = static_cast<uint8_t>((v[i] << 2) | (v[i] >> 4));
    return out;
}

double bayer(int x, int y) {
    static const int m[8][8] = {
        {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
        {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},   {51, 19, 59, 27, 49, 17, 57, 25},
        {15, 47, 7, 39, 13, 45, 5, 37},  {63, 31, 55, 23, 61, 29, 53, 21}};
    // The mask tiles the matrix, for negative coordinates too. Adding a half keeps thresholds
    // between 0.0078 and 0.992, so a coverage of 1 passes at every position.
    return (m[y & 7][x & 7] + 0.5) / 64.0;
}

// Finds the fractional place in the ramp and lets the dither threshold choose the entry below or
// above. For 64..127 at t = 0.5 the place is 31.5, so pixels alternate between 95 and 96.
uint8_t ramp_index(int first, int last, double t, int x, int y, double strength) {
    const double f = clamp01(t) * (last - first);
    const double base = std::floor(f);
    const double frac = f - base;
    // Strength pulls the threshold towards 0.5: at 0.3 it stays within about 0.35 to 0.65, and at
    // 0 this is plain rounding.
    const double threshold = 0.5 + (bayer(x, y) - 0.5) * strength;
    int i = first + static_cast<int>(base) + (frac > threshold ? 1 : 0);
    i = std::clamp(i, first, last);
    return static_cast<uint8_t>(i);
}

zoxfile::Picture to_picture(const Indexed& img, const Palette& pal) {
    zoxfile::Picture p;
    p.width = img.w;
    p.height = img.h;
    p.pixels = img.px;
    p.palette = pal.to_8bit();
    return p;
}

// ---- previews -----------------------------------------------------------------------------

void write_png(const std::filesystem::path& path, const Indexed& img, const Palette& pal, int sx, double sy) {
    const int ow = img.w * sx;
    const int oh = static_cast<int>(std::floor(img.h * sy + 0.5));
    FILE* f = std::fopen(path.string().c_str(), "wb");
    if (!f) throw std::runtime_error("cannot write " + path.string());
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back to this point, so it must be set before the writing
    // calls below.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        throw std::runtime_error("cannot write " + path.string());
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(ow), static_cast<png_uint_32>(oh), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<uint8_t> row(size_t(ow) * 3);
    for (int y = 0; y < oh; ++y) {
        // With sy at 2.4, output rows 0 to 2 show source row 0, rows 3 and 4 show row 1, and so
        // on. The minimum keeps the last output row inside the image when the height was rounded
        // up.
        const int srcy = std::min(img.h - 1, static_cast<int>(y / sy));
        for (int x = 0; x < ow; ++x) {
            const uint8_t i = img.at(x / sx, srcy);
            for (int c = 0; c < 3; ++c) {
                const uint8_t v6 = pal.v[size_t(3 * i + c)];
                // The same widening as in to_8bit, so the preview shows the colours that
                // to_picture hands on.
                row[size_t(3 * x + c)] = static_cast<uint8_t>((v6 << 2) | (v6 >> 4));
            }
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

}  // namespace art

namespace art {

// Looks up a brightness by height in the field, as if the letters mirrored a landscape, then
// applies shading and glint. The divisions need a horizon above 0.03 and below 0.97.
Field chrome(const Relief& r, double horizon, double gloss) {
    Field out(r.cover.w, r.cover.h);
    const Vec3 light = normalize({-0.55, -0.7, 0.9});
    const Vec3 half = normalize(light + Vec3{0, 0, 1});
    for (int y = 0; y < out.h; ++y) {
        for (int x = 0; x < out.w; ++x) {
            const double nx = r.nx.at(x, y), ny = r.ny.at(x, y);
            // Relief stores no z, so it is rebuilt from the unit length; the maximum absorbs
            // rounding that would push the value below zero.
            const Vec3 n{nx, ny, dsqrt(std::max(0.0, 1 - nx * nx - ny * ny))};
            // A slope facing up has negative ny and reads further up the sky, which is what bends
            // the reflection along the bevels.
            const double v = (y + 0.5) / out.h + 0.35 * ny;
            double env;
            if (v < horizon - 0.03) {
                env = mix(1.0, 0.42, dpow(clamp01(v / (horizon - 0.03)), 0.8));
            } else if (v < horizon + 0.03) {
                env = 0.08;
            } else {
                // With the horizon at 0.52, v = 0.775 is halfway down the ground and gives about
                // 0.59.
                env = mix(0.18, 0.95, dpow(clamp01((v - horizon - 0.03) / (1 - horizon - 0.03)), 0.9));
            }
            const double diffuse = 0.55 + 0.45 * clamp01(dot(n, light) * 1.1);
            const double specular = dpow(std::max(0.0, dot(n, half)), 24) * 0.6 * gloss;
            // The factor (1 - n.z) is 0 where the surface faces the viewer, so the glint shows on
            // bevels and not on flat faces.
            out.at(x, y) = static_cast<float>(clamp01(env * diffuse + specular * (1 - n.z) * 6));
        }
    }
    return out;
}

// Each arm is a ridge that fades along its length and nine times faster across it; at radius 18 it
// is gone 2 pixels off the axis. Halfway along an arm the squared falloff leaves a quarter of the
// strength. The radius must be above zero.
void sparkle(Field& f, double cx, double cy, double radius, double strength) {
    const int x0 = static_cast<int>(std::floor(cx - radius)), x1 = static_cast<int>(std::ceil(cx + radius));
    const int y0 = static_cast<int>(std::floor(cy - radius)), y1 = static_cast<int>(std::ceil(cy + radius));
    for (int y = std::max(0, y0); y <= std::min(f.h - 1, y1); ++y) {
        for (int x = std::max(0, x0); x <= std::min(f.w - 1, x1); ++x) {
            const double dx = std::fabs(x - cx) / radius, dy = std::fabs(y - cy) / radius;
            const double arm_h = std::max(0.0, 1 - dx) * std::max(0.0, 1 - dy * 9);
            const double arm_v = std::max(0.0, 1 - dy) * std::max(0.0, 1 - dx * 9);
            const double core = std::max(0.0, 1 - dsqrt(dx * dx + dy * dy) * 3.5);
            const double s = strength * std::max({arm_h * arm_h, arm_v * arm_v, core});
            f.at(x, y) = static_cast<float>(std::min(1.0, f.at(x, y) + s));
        }
    }
}

void composite(Field& dst, const Field& cover, const Field& bright, int x0, int y0) {
    for (int y = 0; y < cover.h; ++y) {
        const int dy = y0 + y;
        if (dy < 0 || dy >= dst.h) continue;
        for (int x = 0; x < cover.w; ++x) {
            const int dx = x0 + x;
            if (dx < 0 || dx >= dst.w) continue;
            const double c = cover.at(x, y);
            // Coverage 0.25 with brightness 0.4 over 0.8 gives 0.6 + 0.1 = 0.7.
            dst.at(dx, dy) = static_cast<float>(dst.at(dx, dy) * (1 - c) + c * bright.at(x, y));
        }
    }
}

}  // namespace art

namespace art {

TextBox paint_text(Indexed& img, const Font& font, const std::string& text, double cx, double cy, int first, int last,
                   const TextStyle& st, const std::function<uint8_t(int, int, double)>& shadow) {
    const Field cover = font.text(text, st.px, st.tracking, st.bevel + 1, st.stretch);
    const Relief relief = make_relief(cover, st.bevel);
    const Field bright = chrome(relief, st.horizon, st.gloss);
    TextBox box;
    box.w = cover.w;
    box.h = cover.h;
    box.x0 = static_cast<int>(std::floor(cx - cover.w / 2.0 + 0.5));
    box.y0 = static_cast<int>(std::floor(cy - cover.h / 2.0 + 0.5));
    if (shadow && (st.shadow_dx != 0 || st.shadow_dy != 0 || st.shadow_blur > 0)) {
        const int pad = st.shadow_blur * 2 + 2;
        Field sh(cover.w + 2 * pad, cover.h + 2 * pad);
        for (int y = 0; y < cover.h; ++y)
            for (int x = 0; x < cover.w; ++x) sh.at(x + pad, y + pad) = cover.at(x, y);
        sh = box_blur(sh, st.shadow_blur, 2);
        for (int y = 0; y < sh.h; ++y) {
            for (int x = 0; x < sh.w; ++x) {
                const int dx = box.x0 + x - pad + st.shadow_dx, dy = box.y0 + y - pad + st.shadow_dy;
                if (dx < 0 || dy < 0 || dx >= img.w || dy >= img.h) continue;
                const double d = sh.at(x, y);
                if (d > 0.02) img.at(dx, dy) = shadow(dx, dy, clamp01(d));
            }
        }
    }
    for (int y = 0; y < cover.h; ++y) {
        for (int x = 0; x < cover.w; ++x) {
            const int dx = box.x0 + x, dy = box.y0 + y;
            if (dx < 0 || dy < 0 || dx >= img.w || dy >= img.h) continue;
            // Lettering keeps crisp edges (a dithered edge grows spurs on alternate rows
            // along every stem); small lettering also keeps calm shading.
            const bool small = st.px <= 14;
            const double c = cover.at(x, y);
            if (c <= 0 || c < (small ? 0.42 : 0.5)) continue;
            const double b = mix(st.lo, st.hi, bright.at(x, y));
            img.at(dx, dy) = ramp_index(first, last, b, dx, dy, small ? 0.3 : 1.0);
        }
    }
    return box;
}

}  // namespace art

namespace art {

// Accepts a single operand and stops at the first argument that does not fit. An option without
// its value falls through to the last branch, as does a second operand. On failure args may
// already be partly filled.
bool parse_generator_args(int argc, char** argv, const char* name, const char* operand, GeneratorArgs& args) {
    bool ok = true;
    for (int i = 1; i < argc && ok; ++i) {
        const std::string a = argv[i];
        if (a == "--fonts" && i + 1 < argc) {
            args.fonts_dir = argv[++i];
        } else if (a == "--preview" && i + 1 < argc) {
            args.preview = argv[++i];
        } else if (args.out.empty() && !a.empty() && a[0] != '-') {
            args.out = a;
        } else {
            ok = false;
        }
    }
    if (ok && !args.out.empty()) return true;
    std::fprintf(stderr, "usage: %s %s [--fonts DIR] [--preview DIR]\n", name, operand);
    return false;
}

}  // namespace art
