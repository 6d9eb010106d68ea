// Palette fades on the DAC. The fade-down reads back what the DAC shows; the fade-ups raise
// the working palette spare_pal0 one step toward a target and write it out.
#include "display/fade.h"

#include "display/modex_0.h"
#include "platform/dos.h"

namespace {

// One fade-up step over entries first..last toward `target`.
void fade_up_step(const uint8_t* target, int first, int last) {
    for (int i = first; i <= last; ++i) {
        for (int c = 0; c < 3; ++c) {
            uint8_t& working = spare_pal0[3 * i + c];
            if (working < target[3 * i + c]) ++working;
        }
        set_rgb_reg(static_cast<uint8_t>(i), spare_pal0[3 * i], spare_pal0[3 * i + 1], spare_pal0[3 * i + 2]);
    }
}

// A complete fade: 256 steps, each followed by two retrace waits (512 frames).
void fade_up_complete(const uint8_t* target) {
    for (int step = 0; step < 256; ++step) {
        fade_up_step(target, 0, 255);
        sync();
        sync();
    }
}

}  // namespace

void fade_down_screen_asm() {
    for (int pass = 0; pass < 64; ++pass) {
        for (int entry = 255; entry >= 1; --entry) {
            outportb(0x3C7, static_cast<uint8_t>(entry));
            uint8_t rgb[3];
            for (auto& c : rgb) c = inportb(0x3C9);
            for (auto& c : rgb)
                if (c > 0) --c;
            outportb(0x3C8, static_cast<uint8_t>(entry));
            for (auto c : rgb) outportb(0x3C9, c);
        }
        sync();
    }
}

void fade_up() { fade_up_complete(spare_pal1); }
void fade_up2() { fade_up_step(spare_pal2, 56, 255); }
void fade_up_gou() { fade_up_step(spare_pal1, 0, 255); }
void fade_up_pic() { fade_up_complete(spare_pal1); }
void fade_up_pic2() { fade_up_complete(spare_pal1); }
