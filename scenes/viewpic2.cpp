#include "scenes/viewpic2.h"

#include <cstdint>

#include "demo/midas2.h"
#include "display/fade.h"
#include "display/modex_0.h"
#include "pictures/pcxload2.h"
#include "platform/dos.h"
#include "scenes/scenes.h"

void view_pic2(const char* the_filename) {
    load_pcx(the_filename, spare_page1, spare_pal1, 0, 0, 320, 200);
    for (int i = 0; i < 256; i++) set_rgb_reg(uint8_t(i), 0, 0, 0);
    for (int i = 0; i < 768; i++) spare_pal0[i] = 0;
    // The whole picture goes in at once, so the fade reveals it complete.
    copy_to_a000(0, spare_page1, 64000);
}

void show_another_piccy() {
    view_pic2("MULBA006.ZOX");
    fade_up_pic2();
    wait_for_pos(30);
    fade_down_screen_asm();
}

void reset_viewpic2() {}
