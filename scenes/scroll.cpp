#include "scenes/scroll.h"

#include <cstdint>

#include "demo/midas2.h"
#include "display/modex_0.h"
#include "pictures/pcxload2.h"
#include "platform/dos.h"
#include "platform/midas.h"
#include "scenes/scenes.h"

// The four pages of the unchained memory form one strip of 800 rows: black, the first
// picture, the second picture, black.
void end_scroll() {
    set_modex_0();
    set_display(0);

    for (uint16_t y = 0; y < 200; y++)
        for (uint16_t x = 0; x < 320; x++) plot(x, y, 0, 0);
    for (uint16_t y = 0; y < 200; y++)
        for (uint16_t x = 0; x < 320; x++) plot(x, y, 0, 48000);

    load_pcx("MULBA007.ZOX", spare_page0, spare_pal0, 0, 0, 320, 200);
    set_ppal(spare_pal0, 0, 255);
    for (uint16_t y = 0; y < 200; y++)
        for (uint16_t x = 0; x < 320; x++) plot(x, y, spare_page0[320 * y + x], 16000);

    // Both pictures are shown in the first one's colours.
    load_pcx("MULBA008.ZOX", spare_page0, spare_pal0, 0, 0, 320, 200);
    for (uint16_t y = 0; y < 200; y++)
        for (uint16_t x = 0; x < 320; x++) plot(x, y, spare_page0[320 * y + x], 32000);

    // One pixel row a frame: each set_display returns at the start of a retrace.
    for (uint16_t line = 0; line < 600; line++) set_display(uint16_t(80 * line));

    // The kit counts anything above 64 as full volume, so the fade is heard only in the
    // last 64 steps. Volume 0 is never set: the music plays on, very quietly.
    for (uint16_t volume = 255; volume >= 1; volume--) {
        MP->SetMasterVolume(volume);
        sync();
    }
}

void reset_scroll() {}
