// The logo intro.
#include "scenes/intro.h"

#include <cstring>

#include "demo/midas2.h"
#include "display/modex_0.h"
#include "pictures/unpack.h"
#include "platform/dos.h"
#include "scenes/mulbarix.h"
#include "scenes/scenes.h"

namespace intro_scene {

const uint16_t specs[10] = {239, 278, 66, 105, 105, 170, 170, 239, 0, 66};
uint16_t specs_id = 0;
uint16_t specs_y_pos = 0;

void scale_13h_bitmap(const uint8_t* the_buffer, uint16_t x_pos, uint16_t y_pos, uint16_t width,
                      uint16_t heigth, uint16_t new_width) {
    // A zoom to width 0 has no step; it draws its single column from each row's first byte.
    const uint16_t step =
        new_width == 0 ? 0 : static_cast<uint16_t>(static_cast<uint16_t>(width * 128u) / new_width);
    const uint16_t left = static_cast<uint16_t>(x_pos + width / 2 - new_width / 2);
    const uint16_t last_row = static_cast<uint16_t>(y_pos + heigth);
    const uint16_t last_col = static_cast<uint16_t>(left + new_width);

    // The counters are wider than the 16-bit bounds, so a bound of 65535 ends the loop
    // instead of never being passed.
    // A row's pokes go as one run when they all fit before the next retrace.
    const uint32_t row_pokes = last_col >= left ? last_col - left + 1u : 0u;
    uint16_t y_pp = 0;
    for (uint32_t ytemp = y_pos; ytemp <= last_row; ++ytemp) {
        y_pp = static_cast<uint16_t>(y_pp + width);
        uint16_t x_pp = 0;
        const uint16_t x_offset = static_cast<uint16_t>(ytemp * 320u);
        uint8_t* const screen = row_pokes ? a000_run(row_pokes) : nullptr;
        for (uint32_t xtemp = left; xtemp <= last_col; ++xtemp) {
            const uint16_t pp_temp = static_cast<uint16_t>(x_pp >> 7);
            const uint8_t color = the_buffer[static_cast<uint16_t>(y_pp + pp_temp)];
            const uint16_t at = static_cast<uint16_t>(x_offset + xtemp);
            if (screen)
                screen[at] = color;
            else
                poke_a000(at, color);
            x_pp = static_cast<uint16_t>(x_pp + step);
        }
    }
}

namespace {

inline uint8_t p(int x, int y) { return peek_a000(static_cast<uint16_t>(320 * y + x)); }

// The average of four samples, one index darker unless it is already 0.
inline uint8_t melt(int s) {
    uint16_t v = static_cast<uint16_t>(s >> 2);
    if (v != 0) --v;
    return static_cast<uint8_t>(v);
}

// Left half of row y, outwards from the centre: the samples to the right pull the
// lettering left.
void melt_left(int y) {
    for (int x = 160; x >= 1; --x) {
        const int s = p(x + 2, y) + p(x + 1, y - 1) + p(x + 4, y) + p(x - 1, y + 1);
        poke_a000(static_cast<uint16_t>(320 * y + x), melt(s));
    }
}

// Right half: the samples to the left pull it right.
void melt_right(int y) {
    for (int x = 160; x <= 319; ++x) {
        const int s = p(x - 2, y) + p(x + 1, y - 1) + p(x - 4, y) + p(x - 1, y + 1);
        poke_a000(static_cast<uint16_t>(320 * y + x), melt(s));
    }
}

// The same half rows inside a run of accesses (a000_run), on the screen itself. The samples
// from the row's own side (two and four pixels back the way the row runs) are the row's
// last stores or, at its start, the bytes there; they are kept at hand rather than read
// back, which is what reading them would give. The sample two back, the one just stored
// but one, is added last, and melt(s) is taken as (s - 4) >> 2 but not below 0 (the same
// for every s), so that each stored value reaches the next but one in three steps.
inline uint8_t melt_in_run(int others_less_4, int two_back) {
    const int s = others_less_4 + two_back;
    return static_cast<uint8_t>(s > 0 ? s >> 2 : 0);
}

// One half row, from the centre outwards: `step` is -1 for the left half (columns 160 down
// to 1, pulled by the samples to its right) and +1 for the right half (160 up to 319).
// The four samples along the row are the last four stored, or not yet reached at the start.
template <int step>
void melt_half_in_run(uint8_t* screen, int y) {
    auto at = [&](int x, int row) -> uint8_t& { return screen[static_cast<uint16_t>(320 * row + x)]; };
    uint8_t x1 = at(160 - step, y), x2 = at(160 - 2 * step, y), x3 = at(160 - 3 * step, y),
            x4 = at(160 - 4 * step, y);  // p(x - k * step, y)
    for (int x = 160; x != (step < 0 ? 0 : 320); x += step) {
        const uint8_t v = melt_in_run(at(x + 1, y - 1) + at(x - 1, y + 1) + x4 - 4, x2);
        at(x, y) = v;
        x4 = x3;
        x3 = x2;
        x2 = x1;
        x1 = v;
    }
}

// A half row is 160 pixels of four reads and a write each.
constexpr uint32_t half_row_accesses = 160 * 5;

}  // namespace

void intro_fadeout() {
    for (int y = 65; y <= 134; ++y) {
        if (uint8_t* const screen = a000_run(half_row_accesses))
            melt_half_in_run<-1>(screen, y);
        else
            melt_left(y);
    }
    for (int y = 65; y <= 134; ++y) {
        if (uint8_t* const screen = a000_run(half_row_accesses))
            melt_half_in_run<1>(screen, y);
        else
            melt_right(y);
    }
}

}  // namespace intro_scene

using namespace intro_scene;

void intro() {
    bios_set_mode(0x13);
    for (int i = 0; i < 101; ++i) sync();

    for (int i = 0; i <= 63; ++i) set_rgb_reg(static_cast<uint8_t>(i), 0, 0, 0);
    for (int i = 63; i <= 239; ++i) {
        const uint8_t g = static_cast<uint8_t>((i - 63) >> 2);
        set_rgb_reg(static_cast<uint8_t>(i), g, g, g);
    }

    for (specs_id = 0; specs_id < 9; specs_id = static_cast<uint16_t>(specs_id + 2)) {
        fill_a000(0, 0, 64000);
        unpack(pcx, spare_page0, 0, specs[specs_id], 320, specs[specs_id + 1]);
        for (int i = 239; i <= 255; ++i)
            set_rgb_reg(static_cast<uint8_t>(i), palette[3 * i], palette[3 * i + 1],
                        palette[3 * i + 2]);

        wait_for_pos(static_cast<int16_t>(specs_id + 2));

        specs_y_pos = static_cast<uint16_t>(
            100 - (static_cast<uint16_t>(specs[specs_id + 1] - specs[specs_id]) >> 1));
        for (uint16_t scale = 1; scale <= 320; scale = static_cast<uint16_t>(scale + 4))
            scale_13h_bitmap(spare_page0, 0, specs_y_pos, 320, 65, scale);

        const int hold = specs_id == 8 ? 91 : 51;
        for (int i = 0; i < hold; ++i) sync();

        for (int i = 0; i < 50; ++i) {
            if (specs_id == 8) {
                wait_for_pos(10);
                wait_for_row(48);
            } else {
                wait_for_pos(static_cast<int16_t>(specs_id + 3));
            }
            intro_fadeout();
        }

        std::memset(spare_page0, 0, 64000);
    }
}

void reset_intro() {
    specs_id = 0;
    specs_y_pos = 0;
}
