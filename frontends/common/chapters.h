// The show's scenes as a recording's chapters: the container's own chapter marks (.mp4,
// .mkv) and a video description's chapter list ("0:00 intro", "0:43 fire_cube", ...).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/machine.h"

namespace zox {

struct Chapter {
    std::string name;
    int64_t start_ns = 0;  // on the recording's own clock: 0 is its first frame
    int64_t end_ns = 0;
};

// The scenes that a recording of the show's time [origin_ns, end_ns) holds, in order, on
// the recording's clock: the scene playing at origin_ns starts at 0, each later one at its
// announcement, each ends where the next starts and the last at the recording's end.
// Scenes announced at or after end_ns are not in it, nor those over by origin_ns, nor one
// that lasts no time (another scene announced at once after it).
std::vector<Chapter> recording_chapters(const std::vector<SceneMark>& scenes, int64_t origin_ns, int64_t end_ns);

// Shortest chapter video sites take, by the times their list gives.
constexpr int64_t kShortestListedChapterS = 10;

// A video description's chapter list: one "m:ss name" line per chapter (h:mm:ss from an
// hour on), the time its start in whole seconds, cut, the first at 0:00. A chapter that
// would last less than kShortestListedChapterS by the listed times joins the one before it
// (the show's credits, a few seconds at the end, join the end scroller's); a short first
// chapter joins the one after it, which then starts at 0:00. Empty for no chapters.
std::string chapter_list(const std::vector<Chapter>& chapters);

}  // namespace zox
