// Times of the show: as a viewer writes them, seconds ("95.5"), minutes and seconds ("1:35",
// "1:35.5") or a scene's name ("web_cube"); and as the programs write them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "frontends/common/show_scenes.h"

namespace zox {

struct ShowTime {
    int64_t ns = 0;     // emulated time, when `scene` is empty
    std::string scene;  // a scene's name, to be looked up in the show's scene table
};

// Parses `text`. Seconds may carry up to nine decimals and go up to 1,000,000; in m:ss the
// seconds are two digits below 60. A name is lower case letters, digits and underscores,
// starting with a letter. On failure returns nothing and says why in `error`.
std::optional<ShowTime> parse_show_time(std::string_view text, std::string& error);

// The emulated time `time` stands for in `table`: its own, or its scene's start. Nothing,
// with the reason (and the scenes there are) in `error`, for a scene the table lacks.
std::optional<int64_t> resolve_show_time(const ShowTime& time, const SceneTable& table, std::string& error);

// A time as the programs write it, truncated, a negative time as zero:
// "95.500", seconds with three decimals (the capture's messages and its list of scenes);
std::string format_seconds(int64_t ns);
// "1:35" in minutes and seconds, or "1:35.5" with the tenths (the on-screen display, the
// capture's progress line).
std::string clock_text(int64_t ns, bool tenths = false);

}  // namespace zox
