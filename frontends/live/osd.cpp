/*
 * Draws the control bar and the timeline's preview, and tells which part of the bar lies under the
 * pointer. osd_layout is the one source of positions, in units: render_osd paints by it and
 * osd_hit, timeline_time, timeline_column and timeline_row measure by it, so a button moved there
 * moves for the eye and the pointer alike. place_band supplies the whole factor and the corner
 * that turn units into window pixels. No state is kept between calls; everything comes from the
 * OsdState, BandPlace or Canvas passed in.
 */
#include "frontends/live/osd.h"

#include <algorithm>
#include <array>

#include "frontends/common/show_time.h"
#include "frontends/live/screen.h"
#include "platform/textmode.h"

namespace zox::live {

namespace {

// The top byte is the opacity: 0xB0 is 176 of 255, so the picture shows through the band, while
// the other colours are opaque.
constexpr uint32_t kBackground = 0xB0000000;
constexpr uint32_t kText = 0xFFFFFFFF;
constexpr uint32_t kPausedText = 0xFFFFD040;
constexpr uint32_t kTrack = 0xFF505050;
constexpr uint32_t kDone = 0xFFE0E0E0;
constexpr uint32_t kKnob = 0xFFFF9020;
constexpr uint32_t kIcon = 0xFFFFFFFF;

constexpr int kMargin = 8;
constexpr int64_t kShortestChapter = 2'000'000'000;

// Covers x0 up to but not including x1, and y likewise, clipped to the image, so callers may pass
// edges outside it. It replaces pixels instead of blending them, which lets render_osd cut the
// track by painting the background colour over it.
void fill(OsdImage& img, int x0, int y0, int x1, int y1, uint32_t colour) {
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, img.width);
    y1 = std::min(y1, img.height);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) img.argb[static_cast<size_t>(y) * img.width + x] = colour;
}

void fill(OsdImage& img, const Rect& r, uint32_t colour) { fill(img, r.x, r.y, r.x + r.w, r.y + r.h, colour); }

// Code page 437 text from column x, clipped at `limit`.
void text(OsdImage& img, int x, int y, const std::string& s, uint32_t colour, int limit) {
    // Read as unsigned, because codes above 127 would otherwise become negative indices into the
    // font.
    for (unsigned char c : s) {
        // Only whole glyphs are drawn. There is no check for a negative x or y, so callers must
        // start inside the image.
        if (x + 8 > limit || y + 16 > img.height) return;
        for (int r = 0; r < 16; ++r) {
            const uint8_t bits = font437[c][r];
            for (int b = 0; b < 8; ++b)
                if (bits & (0x80 >> b)) img.argb[static_cast<size_t>(y + r) * img.width + x + b] = colour;
        }
        x += 8;
    }
}

// The buttons' pictures, in a 16x16 box.
void play_icon(OsdImage& img, const Rect& r) {  // a triangle pointing right
    for (int y = 2; y < 14; ++y) {
        // The rows grow by two pixels down to the middle and shrink again: row 2 is empty, rows 7
        // and 8 are 10 pixels wide, row 13 is empty.
        const int reach = 3 + (y < 8 ? (y - 2) * 2 : (13 - y) * 2);
        fill(img, r.x + 3, r.y + y, r.x + reach, r.y + y + 1, kIcon);
    }
}

void pause_icon(OsdImage& img, const Rect& r) {  // two bars
    fill(img, r.x + 3, r.y + 2, r.x + 7, r.y + 14, kIcon);
    fill(img, r.x + 9, r.y + 2, r.x + 13, r.y + 14, kIcon);
}

void speaker_icon(OsdImage& img, const Rect& r, bool muted) {
    fill(img, r.x + 1, r.y + 6, r.x + 4, r.y + 10, kIcon);
    // The cone widens by a pixel above and below per column, from rows 5 to 10 at column 4 to rows
    // 2 to 13 at column 7.
    for (int x = 4; x < 8; ++x) fill(img, r.x + x, r.y + 9 - x, r.x + x + 1, r.y + 7 + x, kIcon);
    if (muted) {
        for (int i = 0; i < 6; ++i) {
            fill(img, r.x + 9 + i, r.y + 5 + i, r.x + 10 + i, r.y + 6 + i, kIcon);
            fill(img, r.x + 14 - i, r.y + 5 + i, r.x + 15 - i, r.y + 6 + i, kIcon);
        }
    } else {
        fill(img, r.x + 10, r.y + 6, r.x + 11, r.y + 10, kIcon);
        fill(img, r.x + 13, r.y + 3, r.x + 14, r.y + 13, kIcon);
    }
}

// Four corners: at the box's corners to go full screen, drawn in towards the middle to
// leave it.
void fullscreen_icon(OsdImage& img, const Rect& r, bool full) {
    const int in = full ? 4 : 0;
    for (const int sx : {0, 1})
        for (const int sy : {0, 1}) {
            // The corners sit at 1 and 14 of the box, or at 5 and 10 when full screen is on. The
            // strokes are five pixels long including the corner, so both pictures stay within 1 to
            // 14.
            const int cx = sx ? r.x + 14 - in : r.x + 1 + in, cy = sy ? r.y + 14 - in : r.y + 1 + in;
            // The strokes run away from the corner, towards the box's middle; left full
            // screen, towards its edges.
            const bool right = (sx == 0) != full, down = (sy == 0) != full;
            const int hx = right ? cx : cx - 4, vy = down ? cy : cy - 4;
            fill(img, hx, cy, hx + 5, cy + 1, kIcon);
            fill(img, cx, vy, cx + 1, vy + 5, kIcon);
        }
}

bool inside(const Rect& r, int x, int y) { return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h; }

std::string song_text(const SongState& song) {
    if (!song) return "";
    return "pos " + std::to_string(song->first) + " row " + std::to_string(song->second);
}

}  // namespace

std::vector<int64_t> chapter_starts(const SceneTable& table) {
    std::vector<int64_t> out;
    for (size_t i = 0; i < table.scenes.size(); ++i) {
        // The last scene ends with the show. The first scene is kept whatever its length and its
        // chapter is put at 0. With scenes at 0, 10, 10.5 and 20 s in a 30 s show, the one at 10 s
        // lasts 0.5 s and is dropped, which leaves chapters at 0, 10.5 and 20 s.
        const int64_t start = std::max<int64_t>(table.scenes[i].start_ns, 0);
        const int64_t end = i + 1 < table.scenes.size() ? table.scenes[i + 1].start_ns : table.length_ns;
        if (!out.empty() && end - start < kShortestChapter) continue;
        if (out.empty()) out.push_back(0);
        else if (start > out.back()) out.push_back(start);
    }
    return out;
}

std::string osd_line(const OsdState& state) {
    std::string line = clock_text(state.elapsed_ns);
    if (state.total_ns > 0) line += " / " + clock_text(state.total_ns);
    const std::string& after = state.message.empty() ? state.scene : state.message;
    if (!after.empty()) line += "  " + after;
    return line;
}

std::string osd_right(const OsdState& state) {
    std::string right = song_text(state.song);
    std::string volume;
    // Full volume is the normal case and is not mentioned; "muted" takes the place of the number.
    if (state.muted) volume = "muted";
    else if (state.volume < 100) volume = "vol " + std::to_string(state.volume) + "%";
    if (!volume.empty()) right += (right.empty() ? "" : "  ") + volume;
    return right;
}

// Rounds to the nearest multiple of 640: a width of 959 gives 1, 960 gives 2 and 1600 gives 3.
int osd_scale(int picture_width) { return std::max(1, (picture_width + 320) / 640); }

OsdLayout osd_layout(int width) {
    OsdLayout l;
    // The least width keeps the track's length positive, at 48 units. There right_x is 30, left of
    // text_x at 56, so text() draws nothing.
    l.width = std::max(width, 64);
    l.timeline = {kMargin, 6, l.width - 2 * kMargin, 5};
    l.play = {kMargin, 20, 16, 16};
    l.mute = {kMargin + 22, 20, 16, 16};
    l.fullscreen = {l.width - kMargin - 16, 20, 16, 16};
    l.text_x = kMargin + 48;
    l.text_y = 20;
    l.right_x = l.fullscreen.x - 10;
    return l;
}

OsdImage render_osd(const OsdState& state, int width) {
    const OsdLayout l = osd_layout(width);
    OsdImage img;
    img.width = l.width;
    img.height = kOsdHeight;
    img.argb.assign(static_cast<size_t>(img.width) * img.height, kBackground);

    // The timeline: the track, lit up to the time on screen, cut where chapters start,
    // with a knob at the time.
    const Rect& t = l.timeline;
    fill(img, t, kTrack);
    // While the length is unknown only the bare track is drawn, which also avoids a division by
    // zero.
    if (state.total_ns > 0) {
        auto at = [&](int64_t ns) {
            // Clamped so that a time past the end keeps the knob on the track. On a band 640 units
            // wide the track is 624, and half the show gives 8 + 312 = 320.
            const int64_t c = std::clamp<int64_t>(ns, 0, state.total_ns);
            return t.x + static_cast<int>(c * t.w / state.total_ns);
        };
        const int now = at(state.elapsed_ns);
        fill(img, t.x, t.y, now, t.y + t.h, kDone);
        // The order matters: the cuts go through both the lit and the unlit track, and the knob,
        // drawn last, stays whole on top of them.
        for (int64_t start : state.chapter_starts_ns)
            if (start > 0) {
                const int x = at(start);
                fill(img, x - 1, t.y, x + 1, t.y + t.h, kBackground);
            }
        fill(img, now - 2, t.y - 2, now + 3, t.y + t.h + 2, kKnob);
    }

    if (state.paused) play_icon(img, l.play);
    else pause_icon(img, l.play);
    speaker_icon(img, l.mute, state.muted);
    fullscreen_icon(img, l.fullscreen, state.fullscreen);

    const std::string line = osd_line(state);
    text(img, l.text_x, l.text_y, line, state.paused ? kPausedText : kText, l.right_x);
    // The right-hand text where it fits beside the left one.
    const std::string right = osd_right(state);
    // Glyphs are 8 units wide. The right-hand text is left out altogether unless 16 units remain
    // between it and the left one.
    const int rx = l.right_x - 8 * static_cast<int>(right.size());
    if (!right.empty() && rx >= l.text_x + 8 * static_cast<int>(line.size()) + 16)
        text(img, rx, l.text_y, right, kText, l.right_x);
    return img;
}

BandPlace place_band(const Rect& picture) {
    BandPlace p;
    p.k = osd_scale(picture.w);
    p.width = std::max(picture.w / p.k, 64);
    p.height = std::min(kOsdHeight, picture.h / p.k);
    // The whole factor can leave a few pixels over, which are split between the sides: a picture
    // 1925 wide has k = 3 and 641 units, so 1923 pixels are used and the band starts 1 pixel in.
    p.x = picture.x + (picture.w - p.width * p.k) / 2;
    p.y = picture.y + picture.h - p.height * p.k;
    return p;
}

OsdPart osd_hit(const BandPlace& place, int x, int y) {
    // Tested in pixels before dividing, because integer division rounds towards zero and would
    // count a pixel just left of or above the band as unit 0.
    if (x < place.x || y < place.y || x >= place.x + place.width * place.k || y >= place.y + place.height * place.k)
        return OsdPart::None;
    const int ux = (x - place.x) / place.k, uy = (y - place.y) / place.k;
    const OsdLayout l = osd_layout(place.width);
    // The track answers from the band's top edge down to unit 16, which still ends above the
    // buttons at 20.
    const Rect track{l.timeline.x, 0, l.timeline.w, l.timeline.y + l.timeline.h + 5};
    if (inside(track, ux, uy)) return OsdPart::Timeline;
    if (inside(l.play, ux, uy)) return OsdPart::Play;
    if (inside(l.mute, ux, uy)) return OsdPart::Mute;
    if (inside(l.fullscreen, ux, uy)) return OsdPart::Fullscreen;
    return OsdPart::Band;
}

int64_t timeline_time(const BandPlace& place, int x, int64_t total_ns) {
    const OsdLayout l = osd_layout(place.width);
    // The reverse of the mapping in render_osd, but in window pixels. Columns left of the track
    // give 0 and those beyond it give total_ns.
    const int left = place.x + l.timeline.x * place.k, span = l.timeline.w * place.k;
    if (span <= 0 || total_ns <= 0) return 0;
    return std::clamp<int64_t>(static_cast<int64_t>(x - left) * total_ns / span, 0, total_ns);
}

int timeline_column(const BandPlace& place, double fraction) {
    const OsdLayout l = osd_layout(place.width);
    const int span = l.timeline.w * place.k;
    return place.x + l.timeline.x * place.k + static_cast<int>(std::clamp(fraction, 0.0, 1.0) * span + 0.5);
}

int timeline_row(const BandPlace& place) {
    const OsdLayout l = osd_layout(place.width);
    // Twice the middle is worked out first so that the half unit survives: 17 * k / 2 is 17 pixels
    // at k = 2, where halving in units would give 16.
    return place.y + (l.timeline.y * 2 + l.timeline.h) * place.k / 2;
}

void draw_preview(Canvas& canvas, const BandPlace& place, int x, const FrameCopy* frame, const std::string& scene,
                  int64_t ns) {
    const int k = place.k;
    // A 4:3 box of 112x84 units with a line of text under it and a 2-unit border.
    const int bw = 116 * k, bh = 106 * k;
    const Rect pic = canvas.picture;
    // Centred on x but kept within the picture. The inner max keeps the upper bound from falling
    // below the lower one on a picture narrower than the box, which std::clamp does not allow.
    int left = std::clamp(x - bw / 2, pic.x, std::max(pic.x, pic.x + pic.w - bw));
    const int top = std::max(place.y - bh, pic.y);
    canvas.fill({left, top, bw, bh}, 0xD0000000);
    const Rect box{left + 2 * k, top + 2 * k, 112 * k, 84 * k};
    // The pixel count must match the size, as the loops below index by width and height. Without a
    // usable frame the box is plain dark grey.
    if (frame && frame->width > 0 && frame->height > 0 &&
        frame->pixels.size() == static_cast<size_t>(frame->width) * frame->height) {
        // Nearest neighbour: every pixel of the box is a pixel of the frame.
        for (int y = 0; y < box.h; ++y) {
            const int sy = static_cast<int>(static_cast<int64_t>(y) * frame->height / box.h);
            for (int bx = 0; bx < box.w; ++bx) {
                const int sx = static_cast<int>(static_cast<int64_t>(bx) * frame->width / box.w);
                const uint8_t* c = &frame->palette[3 * frame->pixels[static_cast<size_t>(sy) * frame->width + sx]];
                canvas.blend(box.x + bx, box.y + y, 0xFF000000u | c[0] << 16 | c[1] << 8 | c[2]);
            }
        }
    } else {
        canvas.fill(box, 0xFF202020);
    }
    // The scene's name and the time, in units like the band's.
    OsdImage label;
    label.width = 112;
    label.height = 16;
    // Fully transparent, so that only the pixels of the letters are laid over the canvas further
    // down.
    label.argb.assign(static_cast<size_t>(label.width) * label.height, 0);
    std::string s = clock_text(ns);
    if (!scene.empty()) s = scene + " " + s;
    // 14 glyphs of 8 units fill the label's 112 exactly; a longer text loses its front, where the
    // scene's name is.
    if (s.size() > 14) s = s.substr(s.size() - 14);  // the time stays
    text(label, (112 - 8 * static_cast<int>(s.size())) / 2, 0, s, kText, 112);
    const int ly = box.y + box.h + 2 * k;
    for (int y = 0; y < label.height * k; ++y)
        for (int lx = 0; lx < label.width * k; ++lx) {
            // Dividing by k repeats each label pixel as a k by k block.
            const uint32_t v = label.argb[static_cast<size_t>(y / k) * label.width + lx / k];
            if (v) canvas.blend(box.x + lx, ly + y, v);
        }
}

}  // namespace zox::live
