// The VGA layer, programmed through the machine's ports and video memory.
#include "display/modex_0.h"

#include <cstring>

#include "platform/dos.h"

uint16_t display_addr = 0;
uint16_t active_addr = 0;

uint8_t spare_page0[spare_page_memory];
uint8_t spare_page1[spare_page_memory];
uint8_t spare_page2[spare_page_memory];
uint8_t spare_pal0[768];
uint8_t spare_pal1[768];
uint8_t spare_pal2[768];

namespace {

void sequencer(uint8_t index, uint8_t value) {
    outportb(0x3C4, index);
    outportb(0x3C5, value);
}

void crtc(uint8_t index, uint8_t value) {
    outportb(0x3D4, index);
    outportb(0x3D5, value);
}

}  // namespace

void reset_modex_0() {
    display_addr = 0;
    active_addr = 0;
    std::memset(spare_page0, 0, sizeof spare_page0);
    std::memset(spare_page1, 0, sizeof spare_page1);
    std::memset(spare_page2, 0, sizeof spare_page2);
    std::memset(spare_pal0, 0, sizeof spare_pal0);
    std::memset(spare_pal1, 0, sizeof spare_pal1);
    std::memset(spare_pal2, 0, sizeof spare_pal2);
}

void set_modex_0() {
    bios_set_mode(0x13);
    sequencer(0x04, 0x06);  // chain-4 off, odd/even off, extended memory
    crtc(0x14, 0x00);       // doubleword addressing off
    crtc(0x17, 0xE3);       // byte addressing
    crtc(0x13, 0x28);       // 80 bytes per line
    sequencer(0x02, 0x0F);  // all four planes
    // 32,766 words: the last 4 bytes of each plane keep what they held.
    fill_a000(0, 0, 32766u * 2);
    active_addr = 0;
    display_addr = 16000;
}

void set_textmode() {
    crtc(0x17, 0xA3);
    crtc(0x14, 0x40);
    sequencer(0x04, 0x0E);
    sequencer(0x02, 0x0F);
    bios_set_mode(0x03);
}

void set_display(uint16_t page) {
    outportb(0x3D4, 0x0C);
    while (inportb(0x3DA) & 8) {
    }
    outportb(0x3D5, static_cast<uint8_t>(page >> 8));
    outportb(0x3D4, 0x0D);
    outportb(0x3D5, static_cast<uint8_t>(page & 0xFF));
    while (!(inportb(0x3DA) & 8)) {
    }
    display_addr = page;
}

void screen_swap() {
    if (active_addr == 0) {
        set_display(0);
        active_addr = 16000;
    } else {
        set_display(16000);
        active_addr = 0;
    }
}

// A stop of the machine during the wait (power-off, time limit) cannot be thrown from
// here; the reads then return 0, the wait ends, and the next touch of the machine stops
// the program.
extern "C" void sync() noexcept {
    while (inportb_quietly(0x3DA) & 8) {
    }
    while (!(inportb_quietly(0x3DA) & 8)) {
        if (dos_stop_pending()) return;
    }
}

void clear(uint8_t clear_c) {
    sequencer(0x02, 0x0F);
    fill_a000(active_addr, clear_c, 16000);
}

void plot(uint16_t x, uint16_t y, uint8_t c, uint16_t acti) {
    sequencer(0x02, static_cast<uint8_t>(1u << (x & 3)));
    const uint16_t linear = static_cast<uint16_t>(320u * y + x);
    poke_a000(static_cast<uint16_t>(acti + linear / 4), c);
}

void set_rgb_reg(uint8_t color, uint8_t red, uint8_t green, uint8_t blue) {
    outportb(0x3C8, color);
    outportb(0x3C9, red);
    outportb(0x3C9, green);
    outportb(0x3C9, blue);
}
