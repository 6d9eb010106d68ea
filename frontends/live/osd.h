// The on-screen display of the live window: a band at the foot of the picture with the
// elapsed and total time, the scene, the song's position and row, and a progress bar with
// a tick at each scene's start. It is drawn by the window over the scaled picture and never
// touches the VGA's frame, so screenshots and hashes never hold it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/machine.h"

namespace zox::live {

struct OsdState {
    int64_t elapsed_ns = 0;
    int64_t total_ns = 0;                     // 0 while the show's length is unknown
    std::string scene;                        // empty when unknown
    SongState song;  // position and row, while a song plays
    std::vector<int64_t> scene_starts_ns;     // the ticks on the bar
    bool paused = false;
    int volume = 100;  // the host's volume, 0-100
    bool muted = false;
};

// The band in its own pixels (one unit = one pixel of the 8x16 font), 0xAARRGGBB, not
// premultiplied; the window scales it by a whole factor and blends it over the picture.
struct OsdImage {
    int width = 0, height = 0;
    std::vector<uint32_t> argb;
};

constexpr int kOsdHeight = 40;

// The band for a picture `width` units wide (at least 64).
OsdImage render_osd(const OsdState& state, int width);

// The line of text the band shows.
std::string osd_line(const OsdState& state);

// The whole factor the band is scaled by on a picture `picture_width` pixels wide.
int osd_scale(int picture_width);

}  // namespace zox::live
