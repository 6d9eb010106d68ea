// Where the picture goes in the live window: the VGA's 4:3 screen, as large as fits,
// centred with black bars, scaled sharp (whole-pixel nearest neighbour, then a smooth
// last step to the exact size).
#pragma once

namespace zox::live {

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const Rect&) const = default;
};

// The largest 4:3 rectangle inside an output of `w` x `h` pixels, centred.
Rect fit_4_3(int w, int h);

// Whole-number scale factors per axis that take a `src_w` x `src_h` picture as close to
// `dest` as possible without passing it (at least 1).
struct IntegerScale {
    int x = 1, y = 1;
    bool operator==(const IntegerScale&) const = default;
};
IntegerScale integer_prescale(int src_w, int src_h, const Rect& dest);

// The window's first size: the largest 4:3 size that fits 80 % of a desktop of
// `desk_w` x `desk_h`, never below 320x240.
Rect initial_window(int desk_w, int desk_h);

}  // namespace zox::live
