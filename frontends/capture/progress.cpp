/*
 * Builds the text of one progress line from the figures it is given and keeps no state. The bar
 * and the ETA need an expected length above zero, the speed and the ETA also some time on both
 * clocks.
 */
#include "frontends/capture/progress.h"

#include <algorithm>
#include <cstdio>

#include "frontends/common/show_time.h"

namespace zox::capture {

std::string progress_line(int64_t emulated_ns, SongState song, double host_seconds, std::optional<int64_t> expected_ns) {
    const bool known = expected_ns && *expected_ns > 0;
    std::string line;
    if (known) {
        // A bar of fixed width first, so that the figures after it do not push it about.
        constexpr int kBar = 24;
        // The clamp keeps `filled` within 0 to 24, so the count of dots cannot go negative when a
        // show outlasts its expected length. 83.4 s of 241 s gives 0.346, and 8.8 is cut to 8
        // marks.
        const double done = std::clamp(static_cast<double>(emulated_ns) / static_cast<double>(*expected_ns), 0.0, 1.0);
        const int filled = static_cast<int>(done * kBar + 0.5);
        line = "[" + std::string(filled, '#') + std::string(kBar - filled, '.') + "] ";
    } else {
        line = "  ";
    }
    line += clock_text(emulated_ns, true);
    if (known) line += " of ~" + clock_text(*expected_ns, false);
    char buf[64];
    if (song)
        std::snprintf(buf, sizeof buf, "  pos %u row %u", unsigned{song->first}, unsigned{song->second});
    else
        std::snprintf(buf, sizeof buf, "  no song");
    line += buf;
    const double emulated_s = emulated_ns / 1e9;
    const double speed = host_seconds > 0 ? emulated_s / host_seconds : 0;
    if (speed > 0) {
        std::snprintf(buf, sizeof buf, "  %.0fx", speed);
        line += buf;
        if (known) {
            const double left = std::max(0.0, (*expected_ns / 1e9 - emulated_s) / speed);
            line += "  ETA " + clock_text(static_cast<int64_t>(left * 1e9), false);
        }
    }
    // Stays below 80 columns, as a carriage return could not redraw a line that has wrapped.
    if (line.size() > 79) line.resize(79);
    return line;
}

}  // namespace zox::capture
