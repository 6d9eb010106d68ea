/*
 * Helpers shared by the scene tests and the frame renderer: they reset the modules' state before a
 * run, read the DAC and screen back through the emulated hardware, and track the range of
 * projected points.
 */
#include "scenes_b/scene_support.h"

#include <algorithm>
#include <unistd.h>

#include <atomic>

#include "demo/midas2.h"
#include "display/modex_0.h"
#include "platform/dos.h"
#include "platform/machine.h"
#include "render/gour_inc.h"
#include "render/tex_inc.h"
#include "render/transform.h"
#include "scenes/gouradec.h"
#include "scenes/scroll.h"
#include "scenes/viewpic.h"
#include "scenes/viewpic2.h"
#include "scenes/web_cude.h"

namespace scenes_b {

// Only widens the range, so repeated calls gather the extremes over many frames.
void Extent::take(const int16_t* sx, const int16_t* sy, const int16_t* sz, int points) {
    for (int i = 0; i < points; i++) {
        sx_min = std::min<int>(sx_min, sx[i]);
        sx_max = std::max<int>(sx_max, sx[i]);
        sy_min = std::min<int>(sy_min, sy[i]);
        sy_max = std::max<int>(sy_max, sy[i]);
        sz_min = std::min<int>(sz_min, sz[i]);
        sz_max = std::max<int>(sz_max, sz[i]);
    }
}


std::vector<uint8_t> dac_palette(const zoxfile::Picture& picture) {
    std::vector<uint8_t> out(768);
    // Picture components have 8 bits, the DAC's 6: 255 becomes 63 and 3 becomes 0.
    for (int i = 0; i < 768; i++) out[i] = static_cast<uint8_t>(picture.palette[i] >> 2);
    return out;
}

void fresh_state() {
    reset_modex_0();
    reset_tex_inc();
    reset_gour_inc();
    reset_transform();
    reset_viewpic();
    reset_viewpic2();
    reset_web_cude();
    reset_gouradec();
    reset_scroll();
}

std::vector<uint8_t> read_dac() {
    std::vector<uint8_t> out(768);
    // Setting the read index once is enough: the DAC moves to the next entry after three component
    // reads, so 768 reads cover all 256 entries.
    outportb(0x3C7, 0);
    for (int i = 0; i < 768; i++) out[i] = inportb(0x3C9);
    return out;
}

std::vector<uint8_t> read_screen() {
    std::vector<uint8_t> out(64000);
    // The bound of 64000 fits in 16 bits, so o reaches it without wrapping.
    for (uint16_t o = 0; o < 64000; o++) out[o] = peek_a000(o);
    return out;
}

int64_t frames_now() { return zox::current_machine().frames_scanned(); }

}  // namespace scenes_b
