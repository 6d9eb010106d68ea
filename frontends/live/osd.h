// The on-screen display of the live window: the control bar at the foot of the picture. A
// timeline cut into the show's chapters (its scenes) runs along its top; under it are the
// play/pause and mute buttons, the time on screen and the show's length, the scene, the
// song's position and row, the host's volume and the full-screen button. Over the
// timeline a preview shows the frame, scene and time under the pointer. It is drawn by
// the window over the scaled picture and never touches the VGA's frame, so screenshots and
// hashes never hold it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "frontends/common/frame_copy.h"
#include "frontends/common/show_scenes.h"
#include "frontends/live/geometry.h"
#include "platform/machine.h"

namespace zox::live {

struct OsdState {
    int64_t elapsed_ns = 0;
    int64_t total_ns = 0;                // 0 while the show's length is unknown
    std::string scene;                   // empty when unknown
    SongState song;                      // position and row, while a song plays
    std::vector<int64_t> chapter_starts_ns;  // where the timeline is cut, the first at 0
    bool paused = false;
    int volume = 100;  // the host's volume, 0-100
    bool muted = false;
    bool fullscreen = false;
    std::string message;  // a passing note ("saved zoxmulb-0001.png") in place of the scene
};

// The chapters of the timeline: the scenes' starts, except that a scene of less than 2 s
// (the credits, which last a frame or two) joins the one before it.
std::vector<int64_t> chapter_starts(const SceneTable& table);

// The band in its own pixels (one unit = one pixel of the 8x16 font), 0xAARRGGBB, not
// premultiplied; the window scales it by a whole factor and blends it over the picture.
struct OsdImage {
    int width = 0, height = 0;
    std::vector<uint32_t> argb;
};

constexpr int kOsdHeight = 44;

// Where the band's parts lie, in units from its top left corner.
struct OsdLayout {
    int width = 0;
    Rect timeline;               // the track; it answers the pointer a little above and below
    Rect play, mute, fullscreen;  // the buttons
    int text_x = 0, text_y = 0;  // the time, the scene (or a message)
    int right_x = 0;             // the song and the volume end here
};
OsdLayout osd_layout(int width);

// The band for a picture `width` units wide (at least 64).
OsdImage render_osd(const OsdState& state, int width);

// The texts the band shows: on the left the time, the length and the scene (or the
// message); on the right the song's position and row and the volume.
std::string osd_line(const OsdState& state);
std::string osd_right(const OsdState& state);

// The whole factor the band is scaled by on a picture `picture_width` pixels wide.
int osd_scale(int picture_width);

// The band on the window's picture, in the window's pixels.
struct BandPlace {
    int x = 0, y = 0;  // its top left corner
    int k = 1;         // pixels per unit
    int width = 0;     // in units
    int height = 0;    // in units (less than kOsdHeight on a tiny picture)
    bool operator==(const BandPlace&) const = default;
};
BandPlace place_band(const Rect& picture);

enum class OsdPart { None, Band, Timeline, Play, Mute, Fullscreen };
// What is under the window's pixel (x, y).
OsdPart osd_hit(const BandPlace& place, int x, int y);
// The emulated time at the window's column x of the timeline, for a show of `total_ns`.
int64_t timeline_time(const BandPlace& place, int x, int64_t total_ns);
// The column of the timeline at the share `fraction` (0-1) of it, and its middle row.
int timeline_column(const BandPlace& place, double fraction);
int timeline_row(const BandPlace& place);

// The preview over the timeline at the window's column x: the frame `frame` (if any)
// scaled to a 4:3 box, with the scene's name and the time under it, laid over `canvas`.
struct Canvas;
void draw_preview(Canvas& canvas, const BandPlace& place, int x, const FrameCopy* frame, const std::string& scene,
                  int64_t ns);

}  // namespace zox::live
