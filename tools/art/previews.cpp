/*
 * Writes each picture as a PNG in its own palette, then composes extra views that change a
 * picture's colours or place it on a screen. Those views look pictures up by name, so a list
 * lacking one ends in an exception after the plain PNGs are written. Drawing and recolouring
 * happen on copies.
 */
#include "tools/art/previews.h"

#include <algorithm>
#include <stdexcept>

namespace art {

namespace {

const Named& find(const std::vector<Named>& pictures, const std::string& name) {
    for (const auto& p : pictures)
        if (p.name == name) return p;
    throw std::runtime_error("no picture " + name);
}

void screen_png(const std::filesystem::path& path, const Indexed& img, const Palette& pal) {
    if (img.w >= 320) {
        write_png(path, img, pal, 2, 2.4);
    } else {
        write_png(path, img, pal, 3, 3.6);
    }
}

// The plasma scene's palette after `steps` rotations, over the shield scene's DAC.
Palette plasma_view(const Palette& backdrop, const Palette& faces, int steps) {
    Palette pal;
    for (int i = 0; i < 32; ++i) {
        pal.set(i, {0, 0, 0});
        pal.set(32 + i, {0, 0, double(i >> 1)});
        pal.set(64 + i, {double(i), double(i >> 1), double(31 - (i >> 1))});
        pal.set(96 + i, {63, double(32 + (i >> 1)), 0});
    }
    pal.set(128, faces.get(128));
    for (int s = 0; s < steps; ++s) {
        // The colour of entry 0 is saved in 127, so the shift lands it in 126, while 127 takes the
        // colour of 128, which stays put. Entries 0..126 thus turn as a ring: after 40 steps entry
        // 24 shows the first colour of the ramp at 64.
        pal.set(127, pal.get(0));
        for (int i = 0; i < 128; ++i) pal.set(i, pal.get(i + 1));
    }
    for (int i = 129; i < 256; ++i) pal.set(i, backdrop.get(i));
    // After the turns entry 0 holds a ramp colour, {26, 13, 18} after 90 steps, so black must be
    // set last.
    pal.set(0, {0, 0, 0});
    return pal;
}

}  // namespace

void write_previews(const std::vector<Named>& pictures, const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir);
    for (const auto& p : pictures) screen_png(dir / (p.name + ".png"), p.image, p.palette);

    // The shield: the backdrop as it first shows (0..55 lit), then faded in with a face on it.
    const Named& back = find(pictures, "MULBA001");
    const Named& faces = find(pictures, "MULBA002");
    Palette start = back.palette;
    for (int i = 1; i <= 32; ++i) start.set(i, faces.palette.get(i));
    // Copied before 56..255 are blanked below, so it keeps the backdrop's colours there.
    Palette full = start;
    start.set(0, {0, 0, 0});
    full.set(0, {0, 0, 0});
    for (int i = 56; i < 256; ++i) start.set(i, {0, 0, 0});
    screen_png(dir / "shield-start.png", back.image, start);
    for (int f = 0; f < 2; ++f) {
        Indexed shot = back.image;
        for (int y = 0; y < 128; ++y)
            for (int x = 0; x < 128; ++x) {
                // The two faces lie one above the other, 128 rows each; value 0 leaves the
                // backdrop showing.
                const uint8_t t = faces.image.at(x, f * 128 + y);
                if (t != 0) shot.at(96 + x, 29 + y) = t;
            }
        screen_png(dir / ("shield-face" + std::to_string(f) + ".png"), shot, full);
    }
    for (int steps : {1, 40, 90}) {
        screen_png(dir / ("shield-plasma-" + std::to_string(steps) + ".png"), back.image,
                   plasma_view(back.palette, faces.palette, steps));
    }

    // The torus: a shaded ring in the ramp 141..240 over the backdrop.
    const Named& torus = find(pictures, "MULBA005");
    Indexed ring = torus.image;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            const double dx = (x - 160) / 1.0, dy = (y - 110) / 0.6;
            const double r = dsqrt(dx * dx + dy * dy);
            if (r < 30 || r > 62) continue;
            const double tube = (r - 46) / 16;  // -1..1 across the tube
            // Light grows towards the bottom of the ring and the middle of the tube: mid-tube
            // gives about 0.9 at the bottom (index 230) and 0.3 at the top (index 170). The tube's
            // edges at the top fall below 0, hence the clamp that keeps them in the ramp.
            const double near = 0.5 + 0.5 * (dy / r) * 0.6 + 0.4 * dsqrt(std::max(0.0, 1 - tube * tube)) - 0.3;
            ring.at(x, y) = static_cast<uint8_t>(141 + std::clamp(static_cast<int>(near * 99), 0, 99));
        }
    // A bar of the whole ramp beside the ring, from 141 at row 20 to 240 at row 179.
    for (int y = 20; y < 180; ++y)
        for (int x = 300; x < 312; ++x) ring.at(x, y) = static_cast<uint8_t>(141 + (y - 20) * 99 / 159);
    screen_png(dir / "torus-ramp.png", ring, torus.palette);

    // The web on the empty screen.
    const Named& web = find(pictures, "MULBA004");
    Indexed screen(320, 200, 0);
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) screen.at(96 + x, 36 + y) = web.image.at(x, y);
    screen_png(dir / "web-screen.png", screen, web.palette);

    // The end scroller's roll: both pictures in the first one's palette.
    const Named& a = find(pictures, "MULBA007");
    const Named& b = find(pictures, "MULBA008");
    Indexed roll(320, 400);
    std::copy(a.image.px.begin(), a.image.px.end(), roll.px.begin());
    // 64000 is 320 x 200, so the second picture starts at row 200.
    std::copy(b.image.px.begin(), b.image.px.end(), roll.px.begin() + 64000);
    write_png(dir / "scroll-roll.png", roll, a.palette, 2, 2.4);
}

}  // namespace art
