/*
 * Turns pointer positions into the state that decides whether the bar shows, and into actions for
 * the caller. Press and release both run motion first, so the hide timer, the hover state and the
 * preview are current before either acts. Only release yields a seek, and only when an earlier
 * press on the timeline set the drag flag.
 */
#include "frontends/live/controls.h"

namespace zox::live {

BarAction BarControls::motion(const BandPlace& place, int x, int y, int64_t total_ns, Clock::time_point now) {
    poke(now);
    x_ = x;
    const OsdPart part = osd_hit(place, x, y);
    over_band_ = part != OsdPart::None;
    if (total_ns > 0 && (dragging_ || part == OsdPart::Timeline))
        preview_ = timeline_time(place, x, total_ns);
    else
        preview_.reset();
    return {};
}

BarAction BarControls::press(const BandPlace& place, int x, int y, int64_t total_ns, Clock::time_point now) {
    motion(place, x, y, total_ns, now);
    switch (osd_hit(place, x, y)) {
    case OsdPart::Timeline:
        if (total_ns > 0) dragging_ = true;
        return {};
    case OsdPart::Play: return {BarAction::Pause};
    case OsdPart::Mute: return {BarAction::Mute};
    case OsdPart::Fullscreen: return {BarAction::Fullscreen};
    default: return {};
    }
}

BarAction BarControls::release(const BandPlace& place, int x, int y, int64_t total_ns, Clock::time_point now) {
    const bool was = dragging_;
    // The drag flag must still be set here, so that the preview follows the pointer even off the
    // band.
    motion(place, x, y, total_ns, now);
    dragging_ = false;
    if (!was || total_ns <= 0) return {};
    // Let go past the ends of the timeline, the drag goes to them.
    BarAction seek{BarAction::Seek, timeline_time(place, x, total_ns)};
    if (osd_hit(place, x, y) != OsdPart::Timeline) preview_.reset();
    return seek;
}

void BarControls::leave() {
    over_band_ = false;
    if (!dragging_) preview_.reset();
}

bool BarControls::shown(Clock::time_point now, bool paused, bool pinned) const {
    if (pinned || paused || over_band_ || dragging_ || now < until_) return true;
    // Until a first lit picture is recorded, no countdown runs.
    return !lit_ || now < *lit_ + kStill;
}

}  // namespace zox::live
