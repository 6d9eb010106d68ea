// The VGA layer: BIOS mode changes, the unchained 320x200 mode with four pages, the display
// start address, the retrace wait, single pixels in the unchained mode, the DAC, and the six
// off-screen buffers that the scenes share.
#pragma once

#include <cstdint>

// The spare pages are 64,001 bytes as the scenes see them, but 65,536 in memory, so that
// no 16-bit offset can leave them.
constexpr uint32_t spare_page_size = 64001;
constexpr uint32_t spare_page_memory = 65536;

extern uint16_t display_addr;
extern uint16_t active_addr;

extern uint8_t spare_page0[spare_page_memory];
extern uint8_t spare_page1[spare_page_memory];
extern uint8_t spare_page2[spare_page_memory];
extern uint8_t spare_pal0[768];
extern uint8_t spare_pal1[768];
extern uint8_t spare_pal2[768];

void set_modex_0();
void set_textmode();
void set_display(uint16_t page);
void screen_swap();
// The retrace wait. POSIX declares a sync() of its own in <unistd.h>, which nearly every
// host header pulls in; the demo's takes its place under the same C name and signature, so
// that every file of the program means the same function by it.
extern "C" void sync() noexcept;
void clear(uint8_t clear_c);
void plot(uint16_t x, uint16_t y, uint8_t c, uint16_t acti);
void set_rgb_reg(uint8_t color, uint8_t red, uint8_t green, uint8_t blue);

// Back to the state at program start: addresses 0, buffers and palettes all zero.
void reset_modex_0();
