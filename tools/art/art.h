// The painting kit of the show's art generators: deterministic maths, a seeded random
// source, float fields, lettering from TrueType fonts, 6-bit palettes with ramps, ordered
// dithering and PNG previews. Every picture of the show is painted with these.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tools/common/zoxfile.h"

namespace art {

// The show's pictures are drawn for a 4:3 screen: its 320×200 pixels are 1.2 times taller
// than wide, so a round thing is 1.2 pixels wide for every pixel of height.
constexpr double pixel_aspect = 1.2;

// ---- maths that give the same bits on every host ----------------------------------------
// Only +, -, *, / and sqrt (all exactly rounded) are used below, so no libm version can
// change a picture.
constexpr double pi = 3.14159265358979323846;
double dsin(double x);
double dcos(double x);
double dexp(double x);
double dlog(double x);  // x > 0
double dpow(double x, double y);  // x >= 0
double datan2(double y, double x);
double dsqrt(double x);

inline double clamp01(double v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }
inline double mix(double a, double b, double t) { return a + (b - a) * t; }
inline double smoothstep(double e0, double e1, double x) {
    const double t = clamp01((x - e0) / (e1 - e0));
    return t * t * (3 - 2 * t);
}

struct Vec3 {
    double x = 0, y = 0, z = 0;
};
inline Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator*(Vec3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline double dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline double length(Vec3 a) { return dsqrt(dot(a, a)); }
inline Vec3 normalize(Vec3 a) {
    const double l = length(a);
    return l > 0 ? a * (1.0 / l) : a;
}
inline Vec3 reflect(Vec3 d, Vec3 n) { return d - n * (2 * dot(d, n)); }

// ---- a seeded random source (splitmix64) --------------------------------------------------
struct Rng {
    uint64_t state;
    explicit Rng(uint64_t seed) : state(seed) {}
    uint64_t next();
    double uniform();             // [0, 1)
    int below(int n);             // 0 .. n-1
    double range(double a, double b) { return a + (b - a) * uniform(); }
};

// Smooth value noise on a lattice hashed from the seed; fbm sums octaves.
double value_noise(double x, double y, uint32_t seed);
double fbm(double x, double y, int octaves, uint32_t seed);

// ---- float fields -------------------------------------------------------------------------
struct Field {
    int w = 0, h = 0;
    std::vector<float> v;
    Field() = default;
    Field(int width, int height, float fill = 0) : w(width), h(height), v(size_t(width) * size_t(height), fill) {}
    float& at(int x, int y) { return v[size_t(y) * size_t(w) + size_t(x)]; }
    float at(int x, int y) const { return v[size_t(y) * size_t(w) + size_t(x)]; }
    float get(int x, int y) const;             // clamped to the edges
    float sample(double x, double y) const;    // bilinear, clamped
};
Field box_blur(const Field& f, int radius, int passes = 3);
// Copies `src` into `dst` with its top-left at (x0, y0), keeping the larger value.
void stamp_max(Field& dst, const Field& src, int x0, int y0);

// ---- lettering ----------------------------------------------------------------------------
class Font {
public:
    explicit Font(const std::filesystem::path& file);
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;
    // Coverage of `text` set at `pixel_height` (the em size) with `tracking` extra pixels
    // between letters, cropped to the ink plus `pad` pixels all round; `stretch` widens
    // the letters (pixel_aspect for lettering that reads true on the screen).
    Field text(const std::string& text, int pixel_height, int tracking = 0, int pad = 0, double stretch = 1.0) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

struct Fonts {
    explicit Fonts(const std::filesystem::path& dir);
    Font sans;   // DejaVu Sans Bold
    Font serif;  // DejaVu Serif Bold
    Font mono;   // DejaVu Sans Mono Bold
};

// Where the fonts are read from unless a generator is told otherwise.
std::filesystem::path default_font_dir();

// The command line both generators take: OUT [--fonts DIR] [--preview DIR]. Returns false
// (after printing "usage: NAME OPERAND [--fonts DIR] [--preview DIR]") when it does not fit.
struct GeneratorArgs {
    std::string out, preview;
    std::filesystem::path fonts_dir = default_font_dir();
};
bool parse_generator_args(int argc, char** argv, const char* name, const char* operand, GeneratorArgs& args);

// The relief of lettering: height from a blurred coverage, lit from the top left.
struct Relief {
    Field cover;    // 0..1 ink coverage
    Field height;   // 0..1
    Field nx, ny;   // surface normal's x and y (z follows)
};
Relief make_relief(const Field& cover, int bevel);

// Brightness 0..1 of chrome lettering: a bright sky in the upper half, a dark horizon
// at `horizon` (0 top .. 1 bottom of the field), the lit ground below, bent by the
// relief's normals, with a diffuse bevel and a specular glint from the top left.
Field chrome(const Relief& r, double horizon = 0.52, double gloss = 1.0);

// Adds a four-pointed sparkle centred at (cx, cy) to a brightness field.
void sparkle(Field& f, double cx, double cy, double radius, double strength);

// Composites a brightness layer through its coverage onto `dst` at (x0, y0).
void composite(Field& dst, const Field& cover, const Field& bright, int x0, int y0);

// ---- palettes and indexed pictures --------------------------------------------------------
struct Rgb {
    double r = 0, g = 0, b = 0;  // 0..63
};
struct Key {
    double t;
    Rgb c;
};

struct Palette {
    std::array<uint8_t, 768> v{};  // 6-bit components
    void set(int i, Rgb c);
    Rgb get(int i) const;
    // Entries first..last along the keys (t from 0 at first to 1 at last), smoothly.
    void ramp(int first, int last, const std::vector<Key>& keys);
    std::vector<uint8_t> to_8bit() const;  // the file's 8-bit palette, which reads back exactly
};

Rgb lerp(Rgb a, Rgb b, double t);
Rgb eval_keys(const std::vector<Key>& keys, double t);

struct Indexed {
    int w = 0, h = 0;
    std::vector<uint8_t> px;
    Indexed() = default;
    Indexed(int width, int height, uint8_t fill = 0) : w(width), h(height), px(size_t(width) * size_t(height), fill) {}
    uint8_t& at(int x, int y) { return px[size_t(y) * size_t(w) + size_t(x)]; }
    uint8_t at(int x, int y) const { return px[size_t(y) * size_t(w) + size_t(x)]; }
};

// The 8×8 ordered-dither threshold at (x, y), in (0, 1).
double bayer(int x, int y);
// An index of the ramp first..last for t in 0..1, ordered-dithered between neighbours.
uint8_t ramp_index(int first, int last, double t, int x, int y, double strength = 1.0);

// Chrome lettering painted into `img` in the ramp first..last (first darkest), centred on
// (cx, cy); edges are dithered against what lies beneath. If `shadow` is given, the
// pixels a soft drop shadow falls on are repainted by shadow(x, y, darkness 0..1).
struct TextStyle {
    int px = 20;
    int tracking = 0;
    int bevel = 2;
    double horizon = 0.52;
    double gloss = 1.0;
    double lo = 0.0, hi = 1.0;  // brightness kept within this part of the ramp
    int shadow_dx = 0, shadow_dy = 0, shadow_blur = 0;
    double stretch = pixel_aspect;  // letter width for the 4:3 screen; 1 on a texture
};
struct TextBox {
    int x0 = 0, y0 = 0, w = 0, h = 0;
};
TextBox paint_text(Indexed& img, const Font& font, const std::string& text, double cx, double cy, int first, int last,
                   const TextStyle& style, const std::function<uint8_t(int, int, double)>& shadow = {});

zoxfile::Picture to_picture(const Indexed& img, const Palette& pal);

// ---- previews -----------------------------------------------------------------------------
// Writes an RGB PNG of `img` in `pal`, each pixel sx wide and the rows stretched by sy
// (320×200 at sx 2, sy 2.4 gives the 640×480 of a VGA monitor).
void write_png(const std::filesystem::path& path, const Indexed& img, const Palette& pal, int sx, double sy);

// ---- the show's pictures ------------------------------------------------------------------
struct Named {
    std::string name;
    Indexed image;
    Palette palette;
};

Named cube_textures(const Fonts& fonts);     // MULBA000
Named shield_backdrop(const Fonts& fonts);   // MULBA001
Named shield_faces(const Fonts& fonts);      // MULBA002
Named showpiece_one(const Fonts& fonts);     // MULBA003
Named web_texture(const Fonts& fonts);       // MULBA004
Named torus_backdrop(const Fonts& fonts);    // MULBA005
Named showpiece_two(const Fonts& fonts);     // MULBA006
std::pair<Named, Named> scroller_pictures(const Fonts& fonts);  // MULBA007, MULBA008

std::vector<Named> all_pictures(const Fonts& fonts);

// The intro's logo: 320×281 in 0 and 240..253, and its 6-bit palette.
struct Logo {
    Indexed image;
    Palette palette;
};
Logo make_logo(const Fonts& fonts);
// xmax, ymax and the run-length stream, as the in-memory unpacker reads it.
std::vector<uint8_t> pack_logo(const Indexed& image);
// The C++ source that defines pcx, pcx_size and palette.
std::string logo_source(const std::vector<uint8_t>& packed, const Palette& palette);

}  // namespace art
