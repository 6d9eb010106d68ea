// MULBA007 and MULBA008: the end scroller's two pictures, one tall credits roll split in
// two, both in the first picture's palette. The background rises out of black at the top
// of the first and sinks back into black at the bottom of the second, so the roll starts
// and ends on the black pages round it.
#include <algorithm>
#include <cmath>
#include <vector>

#include "tools/art/art.h"

namespace art {

namespace {

constexpr int back0 = 1, back1 = 63;
constexpr int silver0 = 64, silver1 = 127;
constexpr int gold0 = 128, gold1 = 191;
constexpr int glow0 = 192, glow1 = 255;

constexpr int roll_h = 400;

struct Line {
    int y;          // centre row in the whole roll
    const char* text;
    int kind;       // 0 big gold title, 1 gold heading, 2 silver line, 3 rule
};

const Line lines[] = {
    {44, "MULBA", 0},
    {78, "A ZOX PRODUCTION", 2},
    {96, "", 3},
    {118, "CODE AND DESIGN", 1},
    {136, "THE ZOX CREW", 2},
    {162, "GRAPHICS", 1},
    {180, "PAINTED BY OUR OWN CODE", 2},
    {206, "MUSIC", 1},
    {224, "FOR THE GRAVIS ULTRASOUND", 2},
    {252, "", 3},
    {274, "GREETINGS TO", 1},
    {294, "THE NIGHT OWLS   PIXEL PIRATES", 2},
    {310, "SILICON DREAMS   BYTE BUSTERS", 2},
    {326, "VECTOR VANDALS   COPPER KINGS", 2},
    {342, "RASTER BLASTERS   MODE X MASTERS", 2},
    {368, "SEE YOU AT THE NEXT PARTY", 1},
};

}  // namespace

std::pair<Named, Named> scroller_pictures(const Fonts& fonts) {
    Indexed roll(320, roll_h);
    Palette p;
    p.ramp(back0, back1, {{0, {0, 0, 0}}, {0.4, {2, 3, 14}}, {0.75, {10, 8, 28}}, {1, {30, 24, 46}}});
    p.ramp(silver0, silver1, {{0, {4, 5, 10}}, {0.45, {24, 28, 40}}, {0.8, {48, 52, 60}}, {1, {63, 63, 63}}});
    p.ramp(gold0, gold1, {{0, {10, 4, 0}}, {0.35, {38, 18, 2}}, {0.7, {60, 44, 12}}, {1, {63, 63, 46}}});
    p.ramp(glow0, glow1, {{0, {0, 4, 10}}, {0.3, {4, 20, 40}}, {0.6, {40, 10, 48}}, {0.85, {63, 30, 40}}, {1, {63, 60, 50}}});

    // The background: a soft violet glow that swells in the middle of the roll, with a
    // faint marbling; the stars come last, where no lettering is near.
    for (int y = 0; y < roll_h; ++y) {
        const double swell = dsin(pi * (y + 0.5) / roll_h);
        for (int x = 0; x < 320; ++x) {
            const double marble = fbm(x / 90.0, y / 60.0, 5, 77);
            const double side = 1 - 0.5 * dpow(std::fabs(x - 159.5) / 160, 2);
            const double t = clamp01(swell * swell * (0.25 + 0.45 * marble) * side);
            roll.at(x, y) = ramp_index(back0, back1, t, x, y);
        }
    }
    // Copper bars behind the title, as the raster effects of old painted them: round
    // bars of light that fade out towards the sides.
    for (const auto& [centre, half] : {std::pair{27.0, 4.0}, std::pair{44.0, 5.0}, std::pair{61.0, 4.0}}) {
        for (int y = static_cast<int>(centre - half); y <= static_cast<int>(centre + half); ++y) {
            const double u = (y + 0.5 - centre) / half;
            if (std::fabs(u) >= 1) continue;
            const double round = dsqrt(1 - u * u);
            for (int x = 0; x < 320; ++x) {
                const double side = 1 - dpow(std::fabs(x - 159.5) / 160, 3);
                const double t = clamp01(round * round * side * (0.55 + 0.45 * (1 - std::fabs(u))));
                if (t > 0.08) roll.at(x, y) = ramp_index(glow0, glow1, t * 0.5, x, y, 0.5);
            }
        }
    }

    const auto shade = [&roll](int x, int y, double d) {
        const int v = roll.at(x, y);
        if (v >= glow0 && v <= glow1) return ramp_index(glow0, glow1, double(v - glow0) / (glow1 - glow0) * (1 - 0.7 * d), x, y);
        if (v < back0 || v > back1) return static_cast<uint8_t>(v);
        return ramp_index(back0, back1, double(v - back0) / (back1 - back0) * (1 - 0.9 * d), x, y);
    };
    std::vector<TextBox> boxes;  // what the stars keep away from
    for (const auto& l : lines) {
        if (l.kind == 3) {
            boxes.push_back(TextBox{40, l.y - 1, 240, 3});
            // A glowing rule, bright in the middle.
            for (int x = 40; x < 280; ++x) {
                const double u = (x - 160) / 120.0;
                const double t = clamp01(1 - u * u);
                roll.at(x, l.y) = ramp_index(glow0, glow1, t, x, l.y);
                roll.at(x, l.y + 1) = ramp_index(glow0, glow1, t * 0.55, x, l.y + 1);
                roll.at(x, l.y - 1) = ramp_index(glow0, glow1, t * 0.35, x, l.y - 1);
            }
            continue;
        }
        TextStyle st;
        int first = silver0, last = silver1;
        const Font* font = &fonts.sans;
        if (l.kind == 0) {
            st.px = 46;
            st.bevel = 3;
            st.tracking = 4;
            st.shadow_dx = 3;
            st.shadow_dy = 4;
            st.shadow_blur = 2;
            first = gold0;
            last = gold1;
            font = &fonts.serif;
        } else if (l.kind == 1) {
            st.px = 13;
            st.bevel = 1;
            st.tracking = 3;
            st.shadow_dx = 1;
            st.shadow_dy = 2;
            st.shadow_blur = 1;
            first = gold0;
            last = gold1;
        } else {
            st.px = 12;
            st.bevel = 1;
            st.tracking = 1;
            st.lo = 0.2;
            st.shadow_dx = 1;
            st.shadow_dy = 2;
            st.shadow_blur = 1;
        }
        // Widened for the screen, a long line could run off it: it closes up its letters
        // first, then takes a smaller size, until it fits with a margin of 8 pixels.
        while (font->text(l.text, st.px, st.tracking, 0, st.stretch).w > 304) {
            if (st.tracking > 0) --st.tracking;
            else --st.px;
        }
        boxes.push_back(paint_text(roll, *font, l.text, 160, l.y, first, last, st, shade));
    }

    // Stars in the dark, none within a few pixels of a line of lettering (a dot between two
    // letters reads as a stray full stop), on the copper bars or at the roll's black ends.
    boxes.push_back(TextBox{0, 22, 320, 44});
    Rng rng(7007);
    for (int placed = 0, tries = 0; placed < 260 && tries < 5000; ++tries) {
        const int x = rng.below(320), y = rng.below(roll_h);
        const double brightness = rng.range(0.35, 0.95);
        constexpr int margin = 6;
        const bool near_text = std::any_of(boxes.begin(), boxes.end(), [&](const TextBox& b) {
            return x >= b.x0 - margin && x < b.x0 + b.w + margin && y >= b.y0 - margin && y < b.y0 + b.h + margin;
        });
        if (near_text || y < 4 || y >= roll_h - 4) continue;  // the roll's ends stay black
        const double edge = dsin(pi * (y + 0.5) / roll_h);
        roll.at(x, y) = ramp_index(silver0, silver1, brightness * (0.4 + 0.6 * edge), x, y, 0);
        ++placed;
    }

    std::pair<Named, Named> out;
    out.first.name = "MULBA007";
    out.second.name = "MULBA008";
    out.first.palette = p;
    out.second.palette = p;
    out.first.image = Indexed(320, 200);
    out.second.image = Indexed(320, 200);
    std::copy(roll.px.begin(), roll.px.begin() + 64000, out.first.image.px.begin());
    std::copy(roll.px.begin() + 64000, roll.px.end(), out.second.image.px.begin());
    return out;
}

}  // namespace art
