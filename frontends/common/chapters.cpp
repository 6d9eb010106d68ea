/*
 * Clips scene announcements to the span of a recording, then renders the resulting chapters as
 * lines of text. The clipping works in nanoseconds and shifts times to the recording's clock; the
 * listing cuts them to whole seconds in a working list of its own. Short entries are merged only
 * in that list, so the chapters passed in stay as they were.
 */
#include "frontends/common/chapters.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

namespace zox {

std::vector<Chapter> recording_chapters(const std::vector<SceneMark>& scenes, int64_t origin_ns, int64_t end_ns) {
    std::vector<Chapter> out;
    for (size_t i = 0; i < scenes.size(); ++i) {
        const int64_t start = std::max(scenes[i].start_ns, origin_ns);
        // Not raised to origin_ns, so a scene already over by then gets an end before its start
        // and is skipped. With origin 5 s, end 20 s and scenes at 0, 3 and 9 s, the first gives 5
        // to 3 and is dropped; the second gives 5 to 9, stored as 0 to 4.
        const int64_t end = i + 1 < scenes.size() ? std::min(scenes[i + 1].start_ns, end_ns) : end_ns;
        if (start >= end_ns || end <= start) continue;
        out.push_back({scenes[i].name, start - origin_ns, end - origin_ns});
    }
    return out;
}

namespace {

// 43 gives "0:43" and 3725 gives "1:02:05"; the leading field is not padded.
std::string clock_text(int64_t seconds) {
    char buf[32];
    if (seconds >= 3600)
        std::snprintf(buf, sizeof buf, "%" PRId64 ":%02" PRId64 ":%02" PRId64, seconds / 3600, seconds / 60 % 60, seconds % 60);
    else
        std::snprintf(buf, sizeof buf, "%" PRId64 ":%02" PRId64, seconds / 60, seconds % 60);
    return buf;
}

}  // namespace

std::string chapter_list(const std::vector<Chapter>& chapters) {
    struct Listed {
        const std::string* name;
        int64_t start_s, end_s;
    };
    std::vector<Listed> list;
    // Cut to seconds before lengths are compared: 9.9 s to 19.0 s counts as 9 to 19, long enough,
    // though it lasts 9.1 s.
    for (const Chapter& c : chapters)
        list.push_back({&c.name, std::max<int64_t>(c.start_ns, 0) / 1'000'000'000, std::max<int64_t>(c.end_ns, 0) / 1'000'000'000});
    if (list.empty()) return {};
    list.front().start_s = 0;
    // Each short chapter in turn joins its neighbour, until none is short or one is left.
    for (;;) {
        // list.size() stands for "none found". A single entry is never tested, so the last one
        // stays however short.
        size_t shortest = list.size();
        for (size_t i = 0; i < list.size() && list.size() > 1; ++i)
            if (list[i].end_s - list[i].start_s < kShortestListedChapterS) {
                shortest = i;
                break;
            }
        if (shortest == list.size()) break;
        if (shortest == 0) {
            list[1].start_s = 0;
            list.erase(list.begin());
        } else {
            list[shortest - 1].end_s = list[shortest].end_s;
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(shortest));
        }
    }
    std::string out;
    for (const Listed& l : list) out += clock_text(l.start_s) + " " + *l.name + "\n";
    return out;
}

}  // namespace zox
