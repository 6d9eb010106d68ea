// The control bar's behaviour: when it shows, what the pointer does on it. It knows the
// band's place in the window (osd.h) and the clock, and nothing of SDL, so that the window's
// loop hands it the pointer's events and acts on what it answers.
//
// The bar (and the pointer with it) shows when the pointer moves or a key is pressed, and
// hides after 3 s of stillness while the show plays; it stays while paused, while the
// pointer rests on it or drags the timeline, while Tab pins it, and while the show starts
// (until 3 s after its first lit picture, so that a dark start shows that it runs).
// Pressing a button acts at once; pressing the timeline starts a drag that seeks where it
// is let go. Over the timeline, or while dragging, the time under the pointer is previewed.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "frontends/live/osd.h"

namespace zox::live {

struct BarAction {
    enum Kind { None, Seek, Pause, Mute, Fullscreen } kind = None;
    int64_t ns = 0;  // Seek: where to
};

class BarControls {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kStill{3000};

    // The pointer at the window's pixel (x, y), on a band placed at `place`, for a show of
    // `total_ns` (0 while unknown: the timeline does nothing).
    BarAction motion(const BandPlace& place, int x, int y, int64_t total_ns, Clock::time_point now);
    BarAction press(const BandPlace& place, int x, int y, int64_t total_ns, Clock::time_point now);
    BarAction release(const BandPlace& place, int x, int y, int64_t total_ns, Clock::time_point now);
    // The pointer left the window.
    void leave();
    // A key, or anything else the viewer should see on the bar: shown for 3 s.
    void poke(Clock::time_point now) { until_ = now + kStill; }
    // The show's first lit picture is on screen: the start's showing of the bar ends 3 s
    // later.
    void lit(Clock::time_point now) {
        if (!lit_) lit_ = now;
    }

    bool shown(Clock::time_point now, bool paused, bool pinned) const;
    // The time under the pointer, while it is over the timeline or drags it.
    std::optional<int64_t> preview_ns() const { return preview_; }
    int preview_x() const { return x_; }
    bool dragging() const { return dragging_; }

private:
    std::optional<Clock::time_point> lit_;
    Clock::time_point until_{};
    bool over_band_ = false, dragging_ = false;
    std::optional<int64_t> preview_;
    int x_ = 0;
};

}  // namespace zox::live
